#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/SettingsStore.h"

// Where a key line's parts sit. A line holds a key when its first non-blank character is a
// letter; the key is the run of letters and digits from there. After blanks and "=", blanks
// are skipped and the value runs to its last non-blank character. A ";" after a blank ends
// the value: what follows is the user's comment and stays untouched. Without "=" the value
// is empty and starts after the key and its blanks.
struct SettingsKeyLine {
  std::size_t keyColumn = 0;
  std::size_t keyLength = 0;
  std::size_t valueColumn = 0;
  std::size_t valueLength = 0;
  bool hasEquals = false;
};
std::optional<SettingsKeyLine> ParseSettingsLine(std::string_view line);

// The settings file held as its lines, so that everything the tool does not know (comments,
// blank lines, foreign keys, text behind a value) is written back as it was read.
// Used on the user-interface thread only.
class CSettingsFile : public CSettingsStore {
 public:
  enum class LoadResult {
    FileRead,
    TemplateFileMissing,
    // The file exists but could not be read. Save() then refuses to replace it, so that a
    // file the user cannot read (wrong owner, I/O error) is never overwritten by defaults.
    TemplateFileUnreadable,
  };

  // Reads the file (LF or CR LF lines, any length; a UTF-8 byte order mark is skipped);
  // without a readable file the built-in template takes its place. Remembers the path for
  // Save().
  LoadResult Load(const std::filesystem::path& path);
  // Takes the lines of a file's content; the path stays as it was.
  void LoadText(std::string_view content);

  // Writes every line ending in CR LF to a sibling temporary file and renames it over the
  // file, so the old file stays whole when anything fails. False on failure, LastError()
  // tells why.
  bool Save();
  const std::error_code& LastError() const { return m_lastError; }
  const std::filesystem::path& Path() const { return m_path; }

  const std::vector<std::string>& Lines() const { return m_lines; }

  // The value of the first line with this key, letter case ignored; empty when the line
  // has no value.
  std::optional<std::string> GetValue(std::string_view key) const override;
  // Replaces the value of the key's first line in place, keeping everything behind it; a key
  // not yet in the file gets the line "key = text" at the end. Line breaks in the text become
  // blanks. False when the key is not a letter followed by letters and digits.
  bool SetValue(std::string_view key, std::string_view text) override;


 private:
  struct KeyEntry {
    std::string key;
    std::size_t line = 0;
    SettingsKeyLine parts;
  };

  void AddLine(std::string line);
  void ReplaceLines(std::vector<std::string> lines);
  void UseTemplate();
  KeyEntry* FindKey(std::string_view key);
  const KeyEntry* FindKey(std::string_view key) const;
  void ReplaceValue(KeyEntry& entry, std::string_view text);

  std::filesystem::path m_path;
  std::vector<std::string> m_lines;
  std::vector<KeyEntry> m_keys;
  LoadResult m_loadResult = LoadResult::TemplateFileMissing;
  // Written back when the file had one, so an editor's choice of encoding mark survives.
  bool m_hasByteOrderMark = false;
  std::error_code m_lastError;
};

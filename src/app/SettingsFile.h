#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

enum class ExchangeDirection { Load, Save };

// Decides whether an integer read from the file is taken; a rejected value is ignored.
using IntValidator = bool (*)(int);

// The settings file held as its lines, so that everything the tool does not know (comments,
// blank lines, foreign keys, text behind a value) is written back as it was read.
// Used on the user-interface thread only.
class CSettingsFile {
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
  std::optional<std::string> GetValue(std::string_view key) const;
  // Replaces the value of the key's first line in place, keeping everything behind it; a key
  // not yet in the file gets the line "key = text" at the end. Line breaks in the text become
  // blanks. False when the key is not a letter followed by letters and digits.
  bool SetValue(std::string_view key, std::string_view text);

  // Load takes a present, non-empty value (integers also past the validator); otherwise the
  // setting keeps its value. Save writes the setting's text form.
  void ExchangeInt(ExchangeDirection direction, std::string_view key, int& value,
                   IntValidator validator = nullptr);
  void ExchangeFlag(ExchangeDirection direction, std::string_view key, bool& value);
  void ExchangeNumber(ExchangeDirection direction, std::string_view key, double& value);
  void ExchangeText(ExchangeDirection direction, std::string_view key, std::string& value);
  // Colours are 0x00BBGGRR.
  void ExchangeColour(ExchangeDirection direction, std::string_view key, std::uint32_t& colour);
  // The keys baseName001 ... baseName999. Load reads up to the first missing index and takes
  // each positive value that passes the validator, sorted and without repeats; when
  // baseName001 is missing the list keeps its value. Save writes the list in ascending order
  // from 001 and empties every later index that has a value, so a shorter list never lets
  // stale entries come back.
  void ExchangePDIDList(ExchangeDirection direction, std::string_view baseName, std::vector<int>& pdids,
                        IntValidator validator = nullptr);

  static constexpr int kMaxListEntries = 999;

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
  std::optional<std::string> ReadableValue(std::string_view key) const;
  void LoadPDIDList(std::string_view baseName, std::vector<int>& pdids, IntValidator validator) const;
  void SavePDIDList(std::string_view baseName, const std::vector<int>& pdids);

  std::filesystem::path m_path;
  std::vector<std::string> m_lines;
  std::vector<KeyEntry> m_keys;
  LoadResult m_loadResult = LoadResult::TemplateFileMissing;
  // Written back when the file had one, so an editor's choice of encoding mark survives.
  bool m_hasByteOrderMark = false;
  std::error_code m_lastError;
};

/*
 * Parses the settings file into its lines plus an index of the key lines, and writes values by
 * splicing them into the stored line so comments and foreign text survive. Load reads the file or
 * falls back to the template. LoadText splits on LF and drops a trailing CR. ReplaceLines rebuilds
 * m_lines and m_keys through AddLine, which indexes every line ParseSettingsLine accepts. GetValue
 * and SetValue look keys up in m_keys ignoring case, and the first match wins; ReplaceValue edits
 * the line and parses it again. Save joins the lines with CR LF, after checks that refuse to
 * overwrite an unreadable or read-only file.
 */
#include "app/SettingsFile.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/AtomicFile.h"
#include "app/SettingsTemplate.h"
#include "base/SettingsValues.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsLetterOrDigit(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold, so "CommPort" matches "COMMPORT". std::ranges::equal also requires
// equal lengths.
bool KeysEqual(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The same shape ParseSettingsLine accepts as a key, so a key set here is found again after a
// reload.
bool IsKeyName(std::string_view key) {
  return !key.empty() && IsLetter(key.front()) && std::ranges::all_of(key, IsLetterOrDigit);
}

std::size_t SkipBlanks(std::string_view line, std::size_t from) {
  while (from < line.size() && IsBlank(line[from])) ++from;
  return from;
}

std::size_t EndWithoutBlanks(std::string_view line, std::size_t begin, std::size_t end) {
  while (end > begin && IsBlank(line[end - 1])) --end;
  return end;
}

// A ";" after a blank starts a comment; one glued to the value ("a;b") belongs to it.
std::size_t CommentStart(std::string_view line, std::size_t afterEquals) {
  // The scan starts one past "=", so p - 1 is always valid. A ";" right after "=" does not start a
  // comment: "Key=;x" keeps ";x" as its value, while "Key= ;x" has an empty value.
  for (std::size_t p = afterEquals + 1; p < line.size(); ++p)
    if (line[p] == ';' && IsBlank(line[p - 1])) return p;
  return line.size();
}

// A value must stay on its line: a line break would split it and could plant a foreign key.
std::string OnOneLine(std::string_view text) {
  std::string value(text);
  std::ranges::replace_if(value, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return value;
}

// A key line without "=" has no value to replace: it gets one, and what followed the key is
// kept as a comment rather than being glued to the key or the new value.
std::string WithEqualsAndValue(std::string_view line, const SettingsKeyLine& parts, std::string_view value) {
  const std::size_t keyEnd = parts.keyColumn + parts.keyLength;
  std::string rewritten(line.substr(0, keyEnd));
  rewritten += " = ";
  rewritten += value;
  const std::string_view rest = line.substr(parts.valueColumn, EndWithoutBlanks(line, parts.valueColumn, line.size()) - parts.valueColumn);
  // For "Flag ; note", rest is "; note" and the line becomes "Flag = 1 ; note". For "Flag junk",
  // the result is "Flag = 1 ; junk".
  if (!rest.empty()) {
    rewritten += rest.front() == ';' ? " " : " ; ";
    rewritten += rest;
  }
  return rewritten;
}

}  // namespace

// Returns nullopt for blank lines and for lines that start with a non-letter. For "  Port = 3 ;
// com" it gives keyColumn 2, keyLength 4, valueColumn 9 and valueLength 1. A key line without "="
// still returns parts, with hasEquals false and valueLength 0.
std::optional<SettingsKeyLine> ParseSettingsLine(std::string_view line) {
  SettingsKeyLine parts;
  parts.keyColumn = SkipBlanks(line, 0);
  if (parts.keyColumn == line.size() || !IsLetter(line[parts.keyColumn])) return std::nullopt;
  std::size_t keyEnd = parts.keyColumn;
  while (keyEnd < line.size() && IsLetterOrDigit(line[keyEnd])) ++keyEnd;
  parts.keyLength = keyEnd - parts.keyColumn;

  const std::size_t afterKey = SkipBlanks(line, keyEnd);
  parts.valueColumn = afterKey;
  if (afterKey == line.size() || line[afterKey] != '=') return parts;

  parts.hasEquals = true;
  const std::size_t afterEquals = afterKey + 1;
  parts.valueColumn = SkipBlanks(line, afterEquals);
  const std::size_t valueEnd = EndWithoutBlanks(line, parts.valueColumn, CommentStart(line, afterEquals));
  parts.valueLength = valueEnd - parts.valueColumn;
  return parts;
}

CSettingsFile::LoadResult CSettingsFile::Load(const std::filesystem::path& path) {
  // Set before reading, so Save targets this path even when the template stands in.
  m_path = path;
  m_lastError.clear();
  std::string content;
  const std::error_code ec = ReadWholeFile(path, content);
  if (!ec) {
    LoadText(content);
    m_loadResult = LoadResult::FileRead;
  } else if (ec == std::errc::no_such_file_or_directory) {
    UseTemplate();
    m_loadResult = LoadResult::TemplateFileMissing;
  } else {
    UseTemplate();
    m_lastError = ec;
    m_loadResult = LoadResult::TemplateFileUnreadable;
  }
  return m_loadResult;
}

void CSettingsFile::LoadText(std::string_view content) {
  m_hasByteOrderMark = content.starts_with(kUtf8ByteOrderMark);
  if (m_hasByteOrderMark) content.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string> lines;
  // A last line without a newline is kept. A file ending in "\n" yields no empty last line, so
  // Save's CR LF after every line reproduces it.
  while (!content.empty()) {
    const std::size_t newline = content.find('\n');
    std::string_view line = content.substr(0, newline);
    content.remove_prefix(newline == std::string_view::npos ? content.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  ReplaceLines(std::move(lines));
}

void CSettingsFile::UseTemplate() {
  m_hasByteOrderMark = false;
  const auto templateLines = SettingsTemplateLines();
  ReplaceLines(std::vector<std::string>(templateLines.begin(), templateLines.end()));
}

// Both vectors are cleared together because m_keys holds indexes into m_lines.
void CSettingsFile::ReplaceLines(std::vector<std::string> lines) {
  m_lines.clear();
  m_keys.clear();
  for (auto& line : lines) AddLine(std::move(line));
}

void CSettingsFile::AddLine(std::string line) {
  if (const auto parts = ParseSettingsLine(line))
    m_keys.push_back({line.substr(parts->keyColumn, parts->keyLength), m_lines.size(), *parts});
  m_lines.push_back(std::move(line));
}

namespace {

// A file the user made read-only (no write bit, even for root, who passes every permission
// check) or may not write is the user's choice: it is never replaced behind their back.
bool MayReplace(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return true;  // not there yet
  const bool hasWriteBit = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return hasWriteBit && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

bool CSettingsFile::Save() {
  m_lastError.clear();
  if (m_path.empty()) {
    m_lastError = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  std::error_code ec;
  // A file that existed but could not be read is not overwritten with template lines. Once it no
  // longer exists, saving goes ahead.
  if (m_loadResult == LoadResult::TemplateFileUnreadable && std::filesystem::exists(m_path, ec)) {
    m_lastError = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  if (!MayReplace(m_path)) {
    m_lastError = std::make_error_code(std::errc::read_only_file_system);
    return false;
  }
  // The mark goes back only when the loaded text had it; the template never sets it.
  std::string content(m_hasByteOrderMark ? kUtf8ByteOrderMark : std::string_view{});
  for (const auto& line : m_lines) {
    content += line;
    content += kLineEnd;
  }
  // An empty error_code means the replacement succeeded.
  m_lastError = ReplaceFileAtomically(m_path, content);
  return !m_lastError;
}

// A linear scan in file order, so with duplicate keys the first line wins for both reads and
// writes.
const CSettingsFile::KeyEntry* CSettingsFile::FindKey(std::string_view key) const {
  const auto it = std::ranges::find_if(m_keys, [key](const KeyEntry& entry) { return KeysEqual(entry.key, key); });
  return it == m_keys.end() ? nullptr : &*it;
}

CSettingsFile::KeyEntry* CSettingsFile::FindKey(std::string_view key) {
  // The non-const overload reuses the const search. Casting back is allowed because the object
  // itself is not const here.
  return const_cast<KeyEntry*>(std::as_const(*this).FindKey(key));
}

std::optional<std::string> CSettingsFile::GetValue(std::string_view key) const {
  const KeyEntry* entry = FindKey(key);
  if (!entry) return std::nullopt;
  // The value span excludes the blanks around it and any trailing comment: "Port = 3 ; com" gives
  // "3".
  return m_lines[entry->line].substr(entry->parts.valueColumn, entry->parts.valueLength);
}

bool CSettingsFile::SetValue(std::string_view key, std::string_view text) {
  // A rejected key leaves the file unchanged.
  if (!IsKeyName(key)) return false;
  const std::string value = OnOneLine(text);
  if (KeyEntry* entry = FindKey(key))
    ReplaceValue(*entry, value);
  else
    AddLine(std::string(key) + " = " + value);
  return true;
}

void CSettingsFile::ReplaceValue(KeyEntry& entry, std::string_view value) {
  std::string& line = m_lines[entry.line];
  if (!entry.parts.hasEquals) {
    line = WithEqualsAndValue(line, entry.parts, value);
  } else {
    // For "Key = ; note" the value sits at the ";" with length 0. Setting "5" gives "Key = 5;
    // note", and the blank inserted below makes it "Key = 5 ; note"; without it, a reload would
    // read "5; note" as the value.
    line.replace(entry.parts.valueColumn, entry.parts.valueLength, value);
    // An empty value before a comment sits on the ";"; keep a blank between them.
    const std::size_t after = entry.parts.valueColumn + value.size();
    if (!value.empty() && !IsBlank(value.back()) && after < line.size() && line[after] == ';')
      line.insert(after, 1, ' ');
  }
  // Index the line as a reload would see it, so GetValue always agrees with the file.
  entry.parts = ParseSettingsLine(line).value_or(entry.parts);
}


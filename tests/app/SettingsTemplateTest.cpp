/*
 * Tests for the built-in settings template. They check its line and key counts and that each key
 * line is a bare "key = " with no value. They check the banner and section-rule layout, and that
 * the template holds every key the main settings write. They also check that a first save with no
 * file on disk writes the template lines in order, fills in the values, and appends keys the
 * template lacks. Keys are cut out of lines with the column and length offsets from
 * ParseSettingsLine, and saved bytes are split on CR LF before they are compared line by line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainSettings.h"
#include "app/SettingsFile.h"
#include "app/SettingsTemplate.h"
#include "app/TempFolder.h"

namespace {

// Keys are compared without regard to case by lowering both sides. Taking unsigned char keeps
// std::tolower defined for bytes above 127.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Keys come back as spelled in the template and in template order. Lines for which
// ParseSettingsLine yields nothing add no key.
std::vector<std::string> TemplateKeys() {
  std::vector<std::string> keys;
  for (const auto line : SettingsTemplateLines())
    if (const auto parts = ParseSettingsLine(line)) keys.emplace_back(line.substr(parts->keyColumn, parts->keyLength));
  return keys;
}

// Every line, the last included, must end in CR LF. A trailing fragment without one is reported as
// a test failure and dropped. For example, "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string> SplitCrLfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "last line does not end with CR LF: " << bytes;
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    // The 2 skips both the CR and the LF byte.
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

// The duplicate check runs on lowered keys, so "CommPort" and "commport" would count as a repeat.
TEST(SettingsTemplate, Has332LinesAnd176DistinctKeys) {
  EXPECT_EQ(SettingsTemplateLines().size(), 332u);
  const auto keys = TemplateKeys();
  EXPECT_EQ(keys.size(), 176u);
  std::set<std::string> distinct;
  for (const auto& key : keys) EXPECT_TRUE(distinct.insert(Lower(key)).second) << "repeated key " << key;
}

// A key line is the key at column 0 plus three more characters, with the value column just past
// them. For "CommPort" (8 characters), both valueColumn and the line length are 11. The save
// test's key + " = " + value check shows those three characters are " = ".
TEST(SettingsTemplate, KeyLinesHaveEmptyValuesAtTheAppendColumn) {
  for (const auto line : SettingsTemplateLines()) {
    const auto parts = ParseSettingsLine(line);
    if (!parts) continue;
    EXPECT_EQ(parts->keyColumn, 0u) << line;
    EXPECT_EQ(parts->valueLength, 0u) << line;
    EXPECT_EQ(parts->valueColumn, parts->keyLength + 3) << line;
    EXPECT_EQ(line.size(), parts->keyLength + 3) << line;
  }
}

// The first four lines are a banner: an 81-character rule, the title, the rule again, and a blank
// line. After that, each line must be blank, a ';' comment or a parseable key line, no blank may
// follow another, and the file may not end blank.
TEST(SettingsTemplate, LayoutIsBannerThenGroupsSeparatedBySingleEmptyLines) {
  const auto lines = SettingsTemplateLines();
  const std::string bannerRule = ";" + std::string(80, '-');
  const std::string sectionRule = ";" + std::string(82, '-');
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], bannerRule);
  EXPECT_EQ(lines[1], "; INI file used by the Z520 Option Card Tool version 3");
  EXPECT_EQ(lines[2], bannerRule);
  EXPECT_EQ(lines[3], "");
  EXPECT_FALSE(lines.back().empty());
  int rules = 0;
  for (std::size_t i = 4; i < lines.size(); ++i) {
    const auto line = lines[i];
    EXPECT_TRUE(line.empty() || line.starts_with(';') || ParseSettingsLine(line)) << i << ": " << line;
    if (line.empty()) {
      EXPECT_FALSE(lines[i - 1].empty()) << "two empty lines before line " << i;
    }
    // The section rule is 83 characters and the banner rule 81, so the banner rules are never
    // counted here.
    if (line == sectionRule) ++rules;
  }
  // Fourteen section headings, each framed above and below.
  EXPECT_EQ(rules, 28);
}

// Main settings with their default values are exchanged into an empty loaded file. Every line that
// exchange produces must be a key line whose lowered key is also in the template.
TEST(SettingsTemplate, HoldsEveryKeyTheMainWindowWrites) {
  CSettingsFile file;
  file.LoadText("");
  CMainSettings settings;
  settings.ExchangeMainSettings(file, true, false);
  std::set<std::string> templateKeys;
  for (const auto& key : TemplateKeys()) templateKeys.insert(Lower(key));
  for (const auto& line : file.Lines()) {
    const auto parts = ParseSettingsLine(line);
    // The ASSERT stops the test at the first non-key line, before the empty optional is
    // dereferenced below.
    ASSERT_TRUE(parts);
    EXPECT_TRUE(templateKeys.contains(Lower(line.substr(parts->keyColumn, parts->keyLength)))) << line;
  }
}

TEST(SettingsTemplate, FirstSaveWithoutAFileWritesTheTemplateWithValuesAndAppendsNewKeys) {
  TempFolder folder;
  const auto path = folder / "z520octools.INI";
  CSettingsFile file;
  // Loading a missing file reports TemplateFileMissing, yet the object still accepts exchanges and
  // a later Save to the same path.
  ASSERT_EQ(file.Load(path), CSettingsFile::LoadResult::TemplateFileMissing);

  CMainSettings settings;
  settings.commPort = 5;
  settings.baudRate = 38400;
  settings.openDirectory = "/home/me/cns";
  settings.extraPDIDs = {1000};
  settings.ExchangeMainSettings(file, true, false);
  int scanX = 12, scanY = -3;
  bool noFailureRecords = true;
  file.ExchangeInt(ExchangeDirection::Save, "PortScanX", scanX);
  file.ExchangeInt(ExchangeDirection::Save, "PortScanY", scanY);
  file.ExchangeFlag(ExchangeDirection::Save, "DoNotAutomateFailureRecording", noFailureRecords);
  ASSERT_TRUE(file.Save()) << file.LastError().message();

  const auto written = SplitCrLfLines(ReadFileBytes(path));
  const auto templateLines = SettingsTemplateLines();
  // The three keys exchanged by name after the main settings land after the whole template, in the
  // order they were exchanged.
  ASSERT_EQ(written.size(), templateLines.size() + 3);

  // These are the expected texts: flags read True or False, doubles have six decimals, unset
  // strings and the unused second ExtraPDIDs slot stay empty, and the extra ID list is numbered
  // from 001.
  const std::map<std::string, std::string> filled = {
      {"MainWindowX", "-1"},
      {"CommPort", "5"},
      {"BaudRate", "38400"},
      {"ModbusAddress", "0"},
      {"LineEcho", "False"},
      {"OpenDirectory", "/home/me/cns"},
      {"SaveDirectory", ""},
      {"ShowHistory", "False"},
      {"SaveNVDuration", "53.000000"},
      {"RestoreFactoryDefaultsDuration", "5.000000"},
      {"ExtraPDIDs001", "1000"},
      {"ExtraPDIDs002", ""},
      {"UseFastDriveUpload", "True"},
      {"DownloadFWRequestDelay", "20000"},
      {"ScopePlot1Color", ""},  // not a main window key: untouched
  };
  std::size_t filledSeen = 0;
  for (std::size_t i = 0; i < templateLines.size(); ++i) {
    const auto parts = ParseSettingsLine(templateLines[i]);
    if (!parts) {
      // Comment, rule and blank lines are copied unchanged.
      EXPECT_EQ(written[i], templateLines[i]) << "line " << i;
      continue;
    }
    const std::string key(templateLines[i].substr(0, parts->keyLength));
    // Each key line keeps the template line as its prefix, so the key spelling and the " = "
    // survive the save.
    EXPECT_TRUE(written[i].starts_with(std::string(templateLines[i]))) << written[i];
    if (const auto it = filled.find(key); it != filled.end()) {
      EXPECT_EQ(written[i], key + " = " + it->second);
      ++filledSeen;
    }
  }
  // This proves every expected key was actually met in the template, not only that the keys that
  // were met matched.
  EXPECT_EQ(filledSeen, filled.size());
  // 12 and -3 are written in plain decimal, with the sign kept.
  EXPECT_EQ(written[templateLines.size()], "PortScanX = 12");
  EXPECT_EQ(written[templateLines.size() + 1], "PortScanY = -3");
  EXPECT_EQ(written[templateLines.size() + 2], "DoNotAutomateFailureRecording = True");
}

}  // namespace

/*
 * Checks CSettingsFile, which keeps a settings file as its original lines and changes only the
 * value text of key lines. It covers how a line is parsed: keys in any case, spaces or tabs around
 * "=", and ";" starting a comment only after whitespace. It also covers how SetValue rewrites or
 * appends lines, which keys it refuses, and how loading and saving handle line ends, a byte order
 * mark, missing or unreadable files, permissions, symbolic links and failed writes. GetValue and
 * SetValue both act on the first line holding the key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFile.h"
#include "app/SettingsFile.h"
#include "app/SettingsTemplate.h"
#include "app/TempFolder.h"
#include "common/CaseName.h"

namespace {

// No path is recorded, so Save on such a file fails.
CSettingsFile FromText(std::string_view content) {
  CSettingsFile file;
  file.LoadText(content);
  return file;
}

// --- Reading key lines -------------------------------------------------------------------

struct ReadCase {
  std::string_view line;
  std::string_view key;
  std::optional<std::string_view> value;  // nullopt: the line holds no such key
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.line << "\" key " << c.key; }

class ReadKeyLine : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadKeyLine, FindsTheValueOfTheKey) {
  const auto& c = GetParam();
  // Loaded without a trailing newline, so every case also reads a last line that has no end.
  const auto file = FromText(c.line);
  const auto value = file.GetValue(c.key);
  // Presence is checked first, so a missing value is never dereferenced.
  ASSERT_EQ(value.has_value(), c.value.has_value()) << c.line;
  if (c.value) {
    EXPECT_EQ(*value, *c.value) << c.line;
  }
}

// The key must match as a whole word in any case ("Port" does not find "Port2"). Only the first
// "=" separates key from value ("Key==x" gives "=x"), and trailing blanks are trimmed. Lines
// starting with ";", a digit or "[" hold no key.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadKeyLine,
    testing::Values(ReadCase{"CommPort = 7", "CommPort", "7"},
                    ReadCase{"commport=7 ; my port", "CommPort", "7"},
                    ReadCase{"  \tCommPort\t=\t7\t; tabs", "COMMPORT", "7"},
                    ReadCase{"CommPort = ", "CommPort", ""},
                    ReadCase{"CommPort = ; no value yet", "CommPort", ""},
                    ReadCase{"OpenDirectory = /home/me/My Files   ", "OpenDirectory", "/home/me/My Files"},
                    ReadCase{"Text = a;b", "Text", "a;b"},  // a ";" glued to the value is part of it
                    ReadCase{"Text = a ; b ; c", "Text", "a"},
                    ReadCase{"Text =;x", "Text", ";x"},
                    ReadCase{"Key==x", "Key", "=x"},
                    ReadCase{"CommPort", "CommPort", ""},    // a key without "=" has an empty value
                    ReadCase{"CommPort 7", "CommPort", ""},  // and what follows is no value
                    ReadCase{"Port2 = 5", "Port2", "5"},
                    ReadCase{"Port2 = 5", "Port", std::nullopt},
                    ReadCase{"; CommPort = 7", "CommPort", std::nullopt},
                    ReadCase{"1CommPort = 7", "CommPort", std::nullopt},
                    ReadCase{"[CommPort] = 7", "CommPort", std::nullopt},
                    ReadCase{"", "CommPort", std::nullopt}),
    [](const auto& info) { return CaseName(info.param.line) + "_key_" + CaseName(info.param.key); });

TEST(SettingsFile, FirstOfTwoLinesWithTheSameKeyIsReadAndWritten) {
  // Lines that differ only in the key's case count as the same key; only the first is rewritten.
  auto file = FromText("CommPort = 3\nBaudRate = 9600\nCOMMPORT = 5\n");
  EXPECT_EQ(file.GetValue("commport"), "3");
  ASSERT_TRUE(file.SetValue("CommPort", "9"));
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"CommPort = 9", "BaudRate = 9600", "COMMPORT = 5"}));
}

// --- Writing values ------------------------------------------------------------------------

struct WriteCase {
  std::string_view line;
  std::string_view text;
  std::string_view expectedLine;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << '"' << c.line << "\" <- \"" << c.text << '"'; }

class WriteKeyLine : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteKeyLine, ReplacesOnlyTheValue) {
  const auto& c = GetParam();
  auto file = FromText(c.line);
  ASSERT_TRUE(file.SetValue("Key", c.text));
  ASSERT_EQ(file.Lines().size(), 1u);
  EXPECT_EQ(file.Lines()[0], c.expectedLine);
  // The store must agree with what a reload of the written line sees.
  EXPECT_EQ(file.GetValue("Key"), FromText(file.Lines()[0]).GetValue("Key"));
}

// An empty text leaves two spaces before the comment. A line without "=" gets " = " inserted, and
// whatever followed the key becomes a comment ("Key 7" gives "Key = 5 ; 7").
INSTANTIATE_TEST_SUITE_P(
    Lines, WriteKeyLine,
    testing::Values(WriteCase{"key=7 ; my port", "8", "key=8 ; my port"},
                    WriteCase{"Key = 7", "12345", "Key = 12345"},
                    WriteCase{"Key = long old value ; note", "v", "Key = v ; note"},
                    WriteCase{"Key = ", "x", "Key = x"},
                    WriteCase{"Key = ; note", "5", "Key = 5 ; note"},
                    WriteCase{"  Key\t=\t1\t; c", "22", "  Key\t=\t22\t; c"},
                    WriteCase{"Key = 7 ; note", "", "Key =  ; note"},
                    WriteCase{"Key", "5", "Key = 5"},
                    WriteCase{"Key 7", "5", "Key = 5 ; 7"},
                    WriteCase{"Key ; old note", "5", "Key = 5 ; old note"}),
    [](const auto& info) { return CaseName(info.param.line) + "_to_" + CaseName(info.param.text); });

TEST(SettingsFile, WrittenValueReadsBackThroughTheStoreAndTheFile) {
  // GetValue must return the new text straight from the store, without a reload.
  auto file = FromText("; comment\nKey = old ; note\n");
  ASSERT_TRUE(file.SetValue("Key", "new value"));
  EXPECT_EQ(file.GetValue("Key"), "new value");
  ASSERT_TRUE(file.SetValue("Key", "x"));  // the recorded length must follow each write
  EXPECT_EQ(file.Lines()[1], "Key = x ; note");
}

TEST(SettingsFile, UnknownKeyIsAppendedAndThenReplacedInPlace) {
  // Unknown keys are appended as "Key = value" in call order; later writes in any case replace
  // them in place without duplicating them.
  auto file = FromText("CommPort = 1\n");
  ASSERT_TRUE(file.SetValue("PortScanX", "12"));
  ASSERT_TRUE(file.SetValue("PortScanY", ""));
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"CommPort = 1", "PortScanX = 12", "PortScanY = "}));
  ASSERT_TRUE(file.SetValue("portscanx", "345"));
  ASSERT_TRUE(file.SetValue("PortScanY", "6"));
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"CommPort = 1", "PortScanX = 345", "PortScanY = 6"}));
}

TEST(SettingsFile, RejectsKeysThatCouldNotBeReadBack) {
  auto file = FromText("CommPort = 1\n");
  // Refused keys include the empty one, one starting with a digit, and those holding a space, "=",
  // ";" or "-"; nothing is appended for them.
  for (const std::string_view key : {"", "1abc", "Key Name", "Key=", "Key;", "K-ey"})
    EXPECT_FALSE(file.SetValue(key, "1")) << key;
  EXPECT_EQ(file.Lines().size(), 1u);
}

TEST(SettingsFile, LineBreaksInATextCannotPlantAnotherKey) {
  auto file = FromText("OpenDirectory = \nCommPort = 1\n");
  // Each CR and LF becomes a space, so "\r\n" gives two spaces. The file stays at two lines, and a
  // reload still reads CommPort as 1.
  ASSERT_TRUE(file.SetValue("OpenDirectory", "/tmp\nCommPort = 40\r\nx"));
  EXPECT_EQ(file.Lines().size(), 2u);
  EXPECT_EQ(file.GetValue("OpenDirectory"), "/tmp CommPort = 40  x");
  EXPECT_EQ(FromText(file.Lines()[0] + "\n" + file.Lines()[1]).GetValue("CommPort"), "1");
}

// --- Loading ---------------------------------------------------------------------------------

TEST(SettingsFileText, AcceptsLfAndCrLfAndALastLineWithoutEnd) {
  // "\n\r\n" yields one empty line, and the last line is kept although it has no end.
  const auto file = FromText("A = 1\r\nB = 2\n\r\n; c\nC = 3");
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"A = 1", "B = 2", "", "; c", "C = 3"}));
  EXPECT_EQ(file.GetValue("B"), "2");
  EXPECT_EQ(file.GetValue("C"), "3");
}

TEST(SettingsFileText, ReadsTheFirstKeyBehindAByteOrderMark) {
  // The byte order mark is not taken as part of the first key.
  const auto file = FromText("\xEF\xBB\xBF" "CommPort = 4\r\n");
  EXPECT_EQ(file.GetValue("CommPort"), "4");
}

class SettingsFileOnDisk : public testing::Test {
 protected:
  TempFolder m_folder;
  std::filesystem::path m_path = m_folder / "z520octools.INI";
};

TEST_F(SettingsFileOnDisk, MissingFileGivesTheTemplateAndBecomesTheFileAtSave) {
  CSettingsFile file;
  // A missing file yields the template lines, and the first Save creates the file with them.
  EXPECT_EQ(file.Load(m_path), CSettingsFile::LoadResult::TemplateFileMissing);
  const auto templateLines = SettingsTemplateLines();
  ASSERT_EQ(file.Lines().size(), templateLines.size());
  EXPECT_TRUE(std::equal(templateLines.begin(), templateLines.end(), file.Lines().begin()));
  ASSERT_TRUE(file.Save()) << file.LastError().message();
  CSettingsFile reloaded;
  EXPECT_EQ(reloaded.Load(m_path), CSettingsFile::LoadResult::FileRead);
  EXPECT_EQ(reloaded.Lines(), file.Lines());
}

TEST_F(SettingsFileOnDisk, UnchangedCrLfFileIsWrittenBackByteForByteWhateverItsLineLengths) {
  // 5000- and 3000-character lines, a blank line, an indented key and a line without "=" must all
  // survive an unchanged save byte for byte.
  const std::string longComment = "; " + std::string(5000, 'c');
  const std::string longValue(3000, 'v');
  const std::string content = "\xEF\xBB\xBF; hand edited\r\n\r\n  commport=7 ; my port\r\n" + longComment +
                              "\r\nOpenDirectory = " + longValue + "\r\nForeign key without meaning\r\n";
  WriteFileBytes(m_path, content);
  CSettingsFile file;
  ASSERT_EQ(file.Load(m_path), CSettingsFile::LoadResult::FileRead);
  EXPECT_EQ(file.Lines()[3], longComment);
  EXPECT_EQ(file.GetValue("OpenDirectory"), longValue);
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadFileBytes(m_path), content);
}

TEST_F(SettingsFileOnDisk, SaveEndsEveryLineWithCrLf) {
  // Every line, including the last one that had no end, is written with CRLF, whatever the input
  // used.
  WriteFileBytes(m_path, "A = 1\nB = 2");
  CSettingsFile file;
  file.Load(m_path);
  file.SetValue("C", "3");
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadFileBytes(m_path), "A = 1\r\nB = 2\r\nC = 3\r\n");
}

TEST_F(SettingsFileOnDisk, SaveLeavesNoTemporaryFileAndKeepsPermissions) {
  // After saving, the folder holds only the settings file, which still has mode 0640.
  WriteFileBytes(m_path, "A = 1\n");
  ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
  CSettingsFile file;
  file.Load(m_path);
  file.SetValue("A", "2");
  ASSERT_TRUE(file.Save());
  std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(m_folder.Path()), {});
  EXPECT_EQ(entries, std::vector<std::filesystem::path>{m_path});
  EXPECT_EQ(std::filesystem::status(m_path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST_F(SettingsFileOnDisk, SaveThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
  // Saving writes the link's target, and the path stays a symbolic link.
  const auto target = m_folder / "real.INI";
  WriteFileBytes(target, "A = 1\r\n");
  std::filesystem::create_symlink(target, m_path);
  CSettingsFile file;
  file.Load(m_path);
  file.SetValue("A", "2");
  ASSERT_TRUE(file.Save()) << file.LastError().message();
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(m_path)));
  EXPECT_EQ(ReadFileBytes(target), "A = 2\r\n");
}

TEST_F(SettingsFileOnDisk, FailedSaveKeepsTheOldFileAndReportsTheFailure) {
  const std::string original = "CommPort = 3\r\n; my notes\r\n";
  WriteFileBytes(m_path, original);
  CSettingsFile file;
  file.Load(m_path);
  file.SetValue("CommPort", "5");
  // The temporary file cannot be created where a folder of its name stands, even for root.
  const auto blocker = TemporarySiblingPath(m_path);
  // A folder at the temporary sibling path makes Save fail. The old file stays intact and the
  // folder is not removed, and once it is gone the same object saves its held change.
  ASSERT_TRUE(std::filesystem::create_directory(blocker));
  EXPECT_FALSE(file.Save());
  EXPECT_TRUE(file.LastError());
  EXPECT_EQ(ReadFileBytes(m_path), original);
  EXPECT_TRUE(std::filesystem::is_directory(blocker));

  std::filesystem::remove(blocker);
  EXPECT_TRUE(file.Save()) << file.LastError().message();
  EXPECT_EQ(ReadFileBytes(m_path), "CommPort = 5\r\n; my notes\r\n");
}

TEST_F(SettingsFileOnDisk, SaveIntoAMissingFolderFails) {
  CSettingsFile file;
  // A missing file in a missing folder still loads the template, but Save does not create the
  // folder and fails with ENOENT.
  file.Load(m_folder / "gone" / "z520octools.INI");
  EXPECT_FALSE(file.Save());
  EXPECT_EQ(file.LastError(), std::errc::no_such_file_or_directory);
}

TEST(SettingsFile, SaveWithoutAPathFails) {
  CSettingsFile file;
  file.LoadText("A = 1\n");
  EXPECT_FALSE(file.Save());
  EXPECT_TRUE(file.LastError());
}

TEST_F(SettingsFileOnDisk, UnreadablePathGivesTheTemplateAndIsNeverReplaced) {
  std::filesystem::create_directory(m_path);  // a folder cannot be read as a file, even by root
  CSettingsFile file;
  // The template is loaded, but Save refuses to write over a path that could not be read.
  EXPECT_EQ(file.Load(m_path), CSettingsFile::LoadResult::TemplateFileUnreadable);
  EXPECT_EQ(file.Lines().size(), SettingsTemplateLines().size());
  EXPECT_FALSE(file.Save());
  EXPECT_TRUE(std::filesystem::is_directory(m_path));
}

TEST_F(SettingsFileOnDisk, FileTheUserCannotReadIsNotOverwrittenWithDefaults) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads files whatever their permissions";
  const std::string original = "CommPort = 3\r\n";
  WriteFileBytes(m_path, original);
  // Mode 0 makes the file unreadable, so the template loaded in its place must never overwrite it;
  // the mode is restored only to read the file back.
  ASSERT_EQ(::chmod(m_path.c_str(), 0), 0);
  CSettingsFile file;
  EXPECT_EQ(file.Load(m_path), CSettingsFile::LoadResult::TemplateFileUnreadable);
  file.SetValue("CommPort", "5");
  EXPECT_FALSE(file.Save());
  ASSERT_EQ(::chmod(m_path.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(m_path), original);
}

TEST_F(SettingsFileOnDisk, ReadOnlyFileIsLeftAlone) {
  const std::string original = "CommPort = 3\r\n";
  WriteFileBytes(m_path, original);
  // Reading succeeds but Save fails. After the mode is restored, the same object saves, so a
  // failed Save does not block later ones.
  ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
  CSettingsFile file;
  ASSERT_EQ(file.Load(m_path), CSettingsFile::LoadResult::FileRead);
  file.SetValue("CommPort", "5");
  EXPECT_FALSE(file.Save());
  EXPECT_TRUE(file.LastError());
  ASSERT_EQ(::chmod(m_path.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(m_path), original);
  EXPECT_TRUE(file.Save()) << "a writable file is saved again";
}

}  // namespace

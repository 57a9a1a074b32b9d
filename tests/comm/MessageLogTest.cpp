// The message log file and the message reporter.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/TempFolder.h"
#include "comm/MessageLog.h"
#include "comm/Trace.h"

namespace {

// Builds a time point from local wall-clock fields through mktime. tm_year counts from 1900 and
// tm_mon from 0, so (2024, 3, 5) is stored as 124 and 2. tm_isdst = -1 lets mktime work out
// daylight saving itself, so the hour given is the hour the stamp shows in any season.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Each call of the returned clock gives the same local moment, so every stamp a test writes equals
// kStamp.
CMessageLog::Clock FixedClock() {
  return [] { return LocalTime(2024, 3, 5, 9, 8, 7); };
}

// The stamp TimeStamp makes for FixedClock's moment: two digits per field, then a trailing space
// that separates it from the message.
constexpr std::string_view kStamp = "24-03-05 09:08:07 ";

// Splits on CR LF and drops the terminators. Bytes left after the last CR LF leave start short of
// content.size() and fail the check. For example, "a\r\nb" yields {"a"}, with start 3 against size
// 4.
std::vector<std::string> CrLfLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(content.substr(start, end - start));
  EXPECT_EQ(start, content.size()) << "every line ends in CR LF";
  return lines;
}

// Each test gets a fresh TempFolder, and LogPath is wherever CMessageLog::PathIn puts the log
// inside it.
class MessageLogTest : public testing::Test {
 protected:
  std::filesystem::path LogPath() const { return CMessageLog::PathIn(folder.Path()); }
  TempFolder folder;
};

TEST_F(MessageLogTest, StampsEachMessageAfterTheLinesOfEarlierRuns) {
  // The earlier run's text mixes LF and CR LF endings and ends mid-line. The expected file shows
  // every old line ending in CR LF, including the unfinished one, before the first new stamp.
  WriteFileBytes(LogPath(), "old LF line\nold CR LF line\r\nunfinished");
  CMessageLog log(LogPath(), FixedClock());
  ASSERT_TRUE(log.Append("Drive not found")) << log.LastError().message();
  ASSERT_TRUE(log.Append("")) << "an empty message still leaves its stamp";
  EXPECT_EQ(ReadFileBytes(LogPath()), "old LF line\r\nold CR LF line\r\nunfinished\r\n" + std::string(kStamp) +
                                          "Drive not found\r\n" + std::string(kStamp) + "\r\n");
}

TEST_F(MessageLogTest, MessageOfSeveralLinesStampsOnlyTheFirst) {
  CMessageLog log(LogPath(), FixedClock());
  // Both the bare LF and the CR LF inside the message become CR LF. The trailing CR LF adds no
  // empty fourth line.
  ASSERT_TRUE(log.Append("No faults\r\nNo warnings\nlast\r\n"));
  EXPECT_EQ(CrLfLines(ReadFileBytes(LogPath())),
            (std::vector<std::string>{std::string(kStamp) + "No faults", "No warnings", "last"}));
}

TEST_F(MessageLogTest, KeepsTheMostRecentThousandLines) {
  std::string existing;
  for (int i = 0; i < 1000; ++i) existing += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes(LogPath(), existing);
  CMessageLog log(LogPath(), FixedClock());

  ASSERT_TRUE(log.Append("new"));
  auto lines = CrLfLines(ReadFileBytes(LogPath()));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), std::string(kStamp) + "new");

  ASSERT_TRUE(log.Append("a\nb\nc"));  // three lines push out three
  lines = CrLfLines(ReadFileBytes(LogPath()));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 4");
  EXPECT_EQ(lines.back(), "c");

  // The next run reads the same thousand lines back.
  CMessageLog nextRun(LogPath(), FixedClock());
  ASSERT_TRUE(nextRun.Append("again"));
  lines = CrLfLines(ReadFileBytes(LogPath()));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 5");
}

TEST_F(MessageLogTest, FailedRewriteKeepsTheLinesForTheNextOne) {
  // The folder "later" does not exist yet, so the first rewrite cannot create the file.
  const auto path = folder / "later" / CMessageLog::kFileName;
  CMessageLog log(path, FixedClock());
  EXPECT_FALSE(log.Append("first"));
  EXPECT_TRUE(log.LastError());

  std::filesystem::create_directory(folder / "later");
  // The failed "first" was kept in memory and is written ahead of "second". Both carry the same
  // stamp because the clock is fixed.
  ASSERT_TRUE(log.Append("second"));
  EXPECT_EQ(CrLfLines(ReadFileBytes(path)),
            (std::vector<std::string>{std::string(kStamp) + "first", std::string(kStamp) + "second"}));
}

TEST_F(MessageLogTest, UnreadableLogIsNeverReplacedByTheNewLinesAlone) {
  // Root ignores permission bits, so the log would stay readable and the test would check nothing.
  if (RunningAsRoot()) GTEST_SKIP() << "permission bits do not stop root";
  WriteFileBytes(LogPath(), "older message\r\n");
  std::filesystem::permissions(LogPath(), std::filesystem::perms::none);
  CMessageLog log(LogPath(), FixedClock());
  EXPECT_FALSE(log.Append("while unreadable"));
  EXPECT_EQ(log.LastError(), std::errc::permission_denied);

  std::filesystem::permissions(LogPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Permissions are restored first so the file can be read. Its content shows the failed Append
  // left it untouched rather than replacing it with only the new line.
  EXPECT_EQ(ReadFileBytes(LogPath()), "older message\r\n");
  ASSERT_TRUE(log.Append("readable again"));
  EXPECT_EQ(CrLfLines(ReadFileBytes(LogPath())),
            (std::vector<std::string>{"older message", std::string(kStamp) + "while unreadable",
                                      std::string(kStamp) + "readable again"}));
}

// The year is cut to its last two digits and every field is zero-padded. For example, 2031-01-02
// 00:00:00 becomes "31-01-02 00:00:00 ".
TEST(MessageLogStamp, TwoDigitFieldsOfTheLocalTime) {
  EXPECT_EQ(CMessageLog::TimeStamp(LocalTime(2009, 12, 31, 23, 59, 58)), "09-12-31 23:59:58 ");
  EXPECT_EQ(CMessageLog::TimeStamp(LocalTime(2031, 1, 2, 0, 0, 0)), "31-01-02 00:00:00 ");
}

TEST_F(MessageLogTest, ReportMessageLogsThenShowsWithItsCaption) {
  CTrace trace(4);
  trace.SetMessageLog(std::make_unique<CMessageLog>(LogPath(), FixedClock()));
  std::vector<std::pair<std::string, std::string>> shown;
  // The sink looks the message up in the file at the moment it is called. This proves
  // ReportMessage writes the log before it shows the message.
  trace.SetMessageSink([&](std::string_view message, std::string_view caption) {
    EXPECT_NE(ReadFileBytes(LogPath()).find(message), std::string::npos) << "logged before it is shown";
    shown.emplace_back(message, caption);
  });

  EXPECT_TRUE(trace.ReportMessage("Unable to open file", "Open File"));
  // Without a caption, the sink receives the default caption listed below.
  EXPECT_TRUE(trace.ReportMessage("Drive not found"));
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"Unable to open file", "Open File"},
                                                                     {"Drive not found", "Z520 OC Tools"}}));
  EXPECT_EQ(CrLfLines(ReadFileBytes(LogPath())),
            (std::vector<std::string>{std::string(kStamp) + "Unable to open file",
                                      std::string(kStamp) + "Drive not found"}));
}

TEST_F(MessageLogTest, ReportedMessageIsShownEvenWhenTheLogCannotBeWritten) {
  CTrace trace(4);
  trace.SetMessageLog(std::make_unique<CMessageLog>(folder / "missing" / "log.txt", FixedClock()));
  int shown = 0;
  trace.SetMessageSink([&](std::string_view, std::string_view) { ++shown; });
  // ReportMessage returns false because the log file cannot be created, yet the sink is still
  // called exactly once.
  EXPECT_FALSE(trace.ReportMessage("CNS download failed", "Download CNS"));
  EXPECT_EQ(shown, 1);
}

}  // namespace

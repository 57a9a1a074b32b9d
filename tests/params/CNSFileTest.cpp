/*
 * Tests how CCNSFile reads and writes CNS text, how single values are turned into text and back,
 * and the PDID lists behind the download and upload. Most tests read a text through ReadText and
 * then check the stored values and tasks, the Messages text and the Problems list. Messages end
 * each line with CRLF, and for unused lines they give the file name and the one-based line number.
 * The round-trip tests write with WriteText and read the result back, two of them under a
 * comma-decimal locale to show the text does not depend on it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "common/ScopedLocale.h"
#include "params/CNSFile.h"
#include "params/CNSTransfer.h"
#include "params/Parameter.h"
#include "params/TransferLists.h"

namespace {

// The task table header exactly as WriteText emits it, with 17-character columns. Rows are only
// taken as tasks after a header (see TaskBeforeHeader), so reading tests put it first. Reading
// does not need this spacing or case: the lowercase, single-spaced header in
// HeadersTasksAndLaterValuesWin is also accepted.
const std::string kTaskHeader =
    "Task             Distance         Velocity         Accel            Decel            Control Word     Next Task        Delay";

// Every text is read under the name test.cns, which is why the expected messages read "Unknown
// line in test.cns(n)".
CCNSFile ReadText(const std::string& text) {
  CCNSFile file;
  file.Read(text, "test.cns");
  return file;
}

// Fixed acceleration 1000, deceleration 2000 and dwell 15 make the written rows predictable; the
// default control word 0x2000 appears in the row as the decimal 8192.
CMotionTask Task(uint16_t number, int64_t position, uint32_t velocity, uint32_t controlWord = 0x2000) {
  CMotionTask task;
  task.number = number;
  task.position = position;
  task.velocity = velocity;
  task.acceleration = 1000;
  task.deceleration = 2000;
  task.controlWord = controlWord;
  task.nextTask = 0;
  task.dwell = 15;
  return task;
}

// Header lines come first, then parameter lines, then the task header and rows, each ended by
// CRLF. Each task value fills a 17-character column, e.g. "-5000" plus 12 blanks.
TEST(CNSFileGrammar, WritesTheLayoutOfTheGrammarWithCrLf) {
  CCNSFile file;
  file.SetMotorModel("RKX11B");
  file.SetDriveModel("Q50360-CNS");
  file.SetFirmwareVersion("3");
  // The table gives DPoles the unit Polepairs, so the unit is written behind the value.
  file.SetValue(1017, "4");
  file.SetValue(1999, "660");  // no unit: the value ends the line
  // A negative distance is written with its sign.
  file.AppendTask(Task(1, -5000, 3000));
  const std::string expected =
      "Z520OptionCard\r\n"
      "Motor Model:  RKX11B\r\n"
      "Drive Model:  Q50360-CNS\r\n"
      "Firmware Version:  3\r\n"
      "1017         DPoles                   = 4             Polepairs\r\n"
      "1999         QuantityOfIndices        = 660\r\n" +
      kTaskHeader + "\r\n" +
      "1                -5000            3000             1000             2000             8192             0                15\r\n";
  EXPECT_EQ(file.WriteText(), expected);
}

// Text behind the value is dropped, so the unit that WriteText adds never becomes part of the
// value. Single blanks between the fields are enough.
TEST(CNSFileGrammar, UnitBehindTheValueIsIgnored) {
  const auto file = ReadText("1017 DPoles = 4 Polepairs\n");
  EXPECT_EQ(file.ValueOf(1017), "4");
  EXPECT_EQ(file.Messages(), "");
}

// name becomes the test suffix; message is the whole Messages text expected for that input.
struct UnusedLineCase {
  const char* name;
  std::string text;
  std::string message;
};

class CNSFileUnusedLines : public testing::TestWithParam<UnusedLineCase> {};

// Every unused line must give both a message and at least one problem.
TEST_P(CNSFileUnusedLines, BecomeMessagesAndProblems) {
  const auto& c = GetParam();
  const auto file = ReadText(c.text);
  EXPECT_EQ(file.Messages(), c.message);
  EXPECT_FALSE(file.Problems().empty());
}

// NumberOutsideTable has a leading empty line, and its message names neither the file nor the
// line. In TaskFieldTooWide, 99999999999 in the velocity column exceeds what a uint32_t can hold.
// Task 190 has no slot, as DriveSettingsTest also shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CNSFileUnusedLines,
    testing::Values(
        UnusedLineCase{"NoEquals", "1017 DPoles 4\n", "Unknown line in test.cns(1):\r\n1017 DPoles 4\r\n"},
        UnusedLineCase{"TaskBeforeHeader", "1 100 3000 1000 2000 8192 0 15\n",
                       "Unknown line in test.cns(1):\r\n1 100 3000 1000 2000 8192 0 15\r\n"},
        UnusedLineCase{"NumberOutsideTable", "\n3000 X = 1\r\n", "Invalid parameter number in CNS file: 3000\r\n"},
        UnusedLineCase{"TaskFieldTooWide", kTaskHeader + "\n1 0 99999999999 1000 2000 8192 0 15\n",
                       "Unknown line in test.cns(2):\r\n1 0 99999999999 1000 2000 8192 0 15\r\n"},
        UnusedLineCase{"TaskNumberNoSlot", kTaskHeader + "\n190 0 100 1000 2000 8192 0 15\n",
                       "Unknown line in test.cns(2):\r\n190 0 100 1000 2000 8192 0 15\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CNSFileGrammar, UnknownNumberInsideTheTableIsStoredAndReported) {
  const auto file = ReadText("1999 X = 1\n1998 Y = 5\n");
  EXPECT_EQ(file.ValueOf(1999), "1");
  EXPECT_EQ(file.ValueOf(1998), "5");
  EXPECT_EQ(file.Messages(), "Invalid parameter number in CNS file: 1998\r\n");
  ASSERT_EQ(file.Problems().size(), 1u);
  EXPECT_EQ(file.Problems()[0].line, 2);
}

TEST(CNSFileGrammar, HeadersTasksAndLaterValuesWin) {
  const auto file = ReadText(
      "z520optioncard\n"
      "MOTOR model:\n"
      "Drive Model:  Q50360-CNS extra\n"
      "firmware VERSION: 3.2\n"
      "290 VLIMP = 3000 RPM\n"
      "290 VLIMP = 2500 RPM\n"
      "task distance velocity accel decel control word next task delay\n"
      "0 0 0 0 0 0 0 0\n"
      "201 -7 100 10 20 8192 0 0\n"
      "5 1 100 10 20 8192 0 0\n"
      "201 9 100 10 20 8192 0 0\n");
  // Header keywords match in any case.
  EXPECT_TRUE(file.HeaderSeen());
  EXPECT_TRUE(file.TaskHeaderSeen());
  // "MOTOR model:" with nothing behind it gives an empty model and no message.
  EXPECT_EQ(file.MotorModel(), "");
  // Only the first word after the keyword is kept, so "extra" is dropped.
  EXPECT_EQ(file.DriveModel(), "Q50360-CNS");
  EXPECT_EQ(file.FirmwareVersion(), "3.2");
  // The later line for 290 replaces the earlier one, and LineOf reports that later line, 6.
  EXPECT_EQ(file.ValueOf(290), "2500");
  EXPECT_EQ(file.LineOf(290), 6);
  EXPECT_EQ(file.Tasks().size(), 3u);  // eight zeros dropped silently
  EXPECT_EQ(file.Messages(), "");
  EXPECT_EQ(file.TaskNumbers(), (std::vector<int>{5, 201}));  // in the order of the lines that count
  EXPECT_EQ(file.TaskOf(201).position, 9);
  // Tasks() keeps all three rows although only two numbers count; the two counts add up to those
  // three rows.
  EXPECT_EQ(file.EepromTaskCount(), 1);
  EXPECT_EQ(file.RamTaskCount(), 2);
  // ContentsText lists name = value for the winning values, without number or unit.
  EXPECT_EQ(file.ContentsText(), "VLIMP = 2500\r\n");
}

TEST(CNSFileGrammar, LongLineIsReportedWholeNotSplit) {
  const std::string longValue(5000, '7');
  const auto file = ReadText("290 VLIMP = 1\n291 VLIMN = " + longValue + "\n295 VOSPD = 2");
  EXPECT_EQ(file.ValueOf(290), "1");
  EXPECT_EQ(file.ValueOf(291), "");
  EXPECT_EQ(file.ValueOf(295), "2");  // a last line without a line end still counts
  ASSERT_EQ(file.Problems().size(), 1u);
  EXPECT_EQ(file.Problems()[0].line, 2);
  EXPECT_NE(file.Problems()[0].reason.find("longer than 4095"), std::string::npos);
  // A line of exactly 4095 characters is still read.
  const std::string edge = "290 VLIMP = 5 " + std::string(4095 - 14, 'x');
  ASSERT_EQ(edge.size(), 4095u);
  // The CRLF ending is not counted in the length limit.
  EXPECT_EQ(ReadText(edge + "\r\n").ValueOf(290), "5");
}

// Values are written and read under a comma-decimal locale, yet texts such as "0.05" must come
// back unchanged.
TEST(CNSFileRoundTrip, WrittenFileReadsBackTheSameUnderACommaLocale) {
  ScopedLocale german("de_DE.UTF-8");
  CCNSFile file;
  file.SetMotorModel("RKX 11B");  // a blank: only the first word comes back
  file.SetDriveModel("Q50360-CNS");
  file.SetFirmwareVersion("12");
  file.SetValue(1009, "0.05");
  file.SetValue(1017, "4");
  file.SetValue(290, "3000");
  file.SetValue(1, "-12");
  // -9000000000 does not fit in 32 bits, so this checks that the whole 64-bit distance survives.
  file.AppendTask(Task(1, -9000000000LL, 3000));
  // A control word one below all ones and a velocity of 1 must also come back unchanged.
  file.AppendTask(Task(300, 42, 1, 0xFFFFFFFE));
  file.AppendTask(CMotionTask::Empty(7));  // undefined: not written
  const auto back = ReadText(file.WriteText());
  EXPECT_EQ(back.Messages(), "");
  EXPECT_EQ(back.MotorModel(), "RKX");
  EXPECT_EQ(back.DriveModel(), "Q50360-CNS");
  EXPECT_EQ(back.FirmwareVersion(), "12");
  // Value numbers come back in the same order as written.
  EXPECT_EQ(back.ValueNumbers(), file.ValueNumbers());
  for (int pdid : file.ValueNumbers()) EXPECT_EQ(back.ValueOf(pdid), file.ValueOf(pdid)) << pdid;
  ASSERT_EQ(back.Tasks().size(), 2u);
  EXPECT_EQ(back.Tasks()[0], file.Tasks()[0]);
  EXPECT_EQ(back.Tasks()[1], file.Tasks()[1]);
  // Text written from a file that was read back stays the same when it is read and written again.
  EXPECT_EQ(back.WriteText(), ReadText(back.WriteText()).WriteText());
}

// An offline drive knows no drive model or firmware version: its file must read back clean.
TEST(CNSFileRoundTrip, EmptyHeaderTextsReadBackWithoutMessages) {
  CCNSFile file;
  file.SetValue(1017, "4");
  // No header text is set, so the header lines are written with empty texts.
  const auto back = ReadText(file.WriteText());
  EXPECT_EQ(back.Messages(), "");
  EXPECT_TRUE(back.Problems().empty());
  EXPECT_EQ(back.DriveModel(), "");
  EXPECT_EQ(back.FirmwareVersion(), "");
}

TEST(CNSFileRoundTrip, LineBreakInADriveTextCannotAddALine) {
  CCNSFile file;
  // The CRLF inside the model text must not let "290 VLIMP = 1" become a line of its own. Only "M"
  // comes back.
  file.SetMotorModel("M\r\n290 VLIMP = 1");
  const auto back = ReadText(file.WriteText());
  EXPECT_EQ(back.MotorModel(), "M");
  EXPECT_FALSE(back.HasValue(290));
}

// Each float goes to text and back as PDID 1009, and the 32-bit pattern must match, also for 0 and
// for values near the float range limits.
TEST(CNSValues, FloatTextsRestoreEveryBit) {
  ScopedLocale german("de_DE.UTF-8");
  for (float f : {0.05f, 1.2345678e-5f, 443.077f, -3.0e20f, 0.0f}) {
    const auto value = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(f));
    std::string reason;
    const auto back = CnsValueOf(1009, CnsTextOf(value), reason);  // KVP is a float
    ASSERT_TRUE(back) << reason;
    EXPECT_EQ(back->Long(), value.Long()) << CnsTextOf(value);
  }
  // 0.05f is not exactly 0.05, yet the shortest text that restores its bits, "0.05", is what is
  // written.
  EXPECT_EQ(CnsTextOf(CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(0.05f))), "0.05");
}

// Values are checked against the table type of their number. 1017 takes "4" but refuses 256, -1, a
// trailing letter and empty text. 1009 takes only a dot decimal whatever the locale, and refuses
// nan and 1e39, which lies beyond the float range. A fraction is refused for 1.
TEST(CNSValues, ParsedStrictlyByTheTablesType) {
  struct Case {
    int pdid;
    const char* text;
    bool ok;
  };
  const Case cases[] = {{1017, "4", true},   {1017, "256", false}, {1017, "-1", false}, {1017, "4x", false},
                        {1017, "", false},   {1009, "0.05", true}, {1009, "0,05", false}, {1009, "nan", false},
                        {1009, "1e39", false}, {1999, "12", true}, {1, "1.5", false}};
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(CnsValueOf(c.pdid, c.text, reason).has_value(), c.ok) << c.pdid << " " << c.text << " " << reason;
  }
}

// The list sizes are fixed counts. Each named number must be in the standard list, and its name is
// compared only where the table knows the number.
TEST(CNSLists, ListsHoldTheNamesOfTheTable) {
  EXPECT_EQ(StandardConfigurationPdids().size(), 242u);
  EXPECT_EQ(CnsCommandPdids().size(), 47u);
  EXPECT_EQ(ExtraPdidCandidates().size(), 390u);
  const std::pair<int, const char*> named[] = {{1, "ACC"},       {290, "VLIMP"},  {548, "IN20TRIG"},
                                              {596, "O18TRIG"}, {1017, "DPoles"}, {1933, "Encoder.Method"},
                                              {1682, "Inp1Polarity(BU)"}};
  for (const auto& [pdid, name] : named) {
    EXPECT_TRUE(IsStandardConfigurationPdid(pdid)) << name;
    const auto known = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
    if (!known.empty()) {
      EXPECT_EQ(known, name);
    }
  }
  EXPECT_TRUE(IsCnsCommandPdid(1819));
  EXPECT_FALSE(IsCnsCommandPdid(1460));
  // Exclusion names match as written: lowercase "zit" is not matched, while CNSTasksTest treats
  // ZIT as excluded.
  EXPECT_TRUE(IsOfflineExclusionName("\\"));
  EXPECT_TRUE(IsOfflineExclusionName("O18TRIG"));
  EXPECT_FALSE(IsOfflineExclusionName("O3TRIG"));
  EXPECT_FALSE(IsOfflineExclusionName("zit"));
  EXPECT_TRUE(IsExtraPdidCandidate(1999));
  // Each name must be known to the table and flagged as never downloaded. The download test relies
  // on this when it skips GV and PBALMAX.
  for (const char* name : {"GV", "GVTN", "GP", "GPFFV", "GPFFT", "I2TTrip(BU)", "PBALMAX"}) {
    const int pdid = CParameter::NumberFromName(name);
    ASSERT_GT(pdid, 0) << name;
    EXPECT_TRUE(IsNeverDownloaded(pdid)) << name;
  }
}

}  // namespace

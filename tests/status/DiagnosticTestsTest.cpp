// The diagnostics tests against a drive of stored values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "status/DiagnosticTests.h"
#include "status/FakeDrive.h"

namespace {

// The bus tests use these two codes to select the supply limit: 50 V passes with the first code
// and fails with the second.
constexpr uint32_t kLowVoltageModel = 0x0101000E;   // Q50330-CNS, 90 Vdc
constexpr uint32_t kHighVoltageModel = 0x0101001F;  // Q50360-CNS, 240 Vac

// A drive every test is happy with, in position mode (all checks run).
class DiagnosticsTest : public testing::Test {
 protected:
  // Every value sits clear of its failing threshold, so each check prints its OK line. OPMODE 8 is
  // one of the modes in which KVP, KPP and PEMAX are all checked.
  void SetUp() override {
    drive.Set("Motor.Configured", 1);
    drive.Set("OPMODE", 8);
    drive.Set("KIP(BU)", 68.57);
    drive.Set("KVP", 0.055);
    drive.Set("KPP", 15);
    drive.Set("ILmtMinus", 100);
    drive.Set("ILmtPlus", 100);
    drive.Set("ACC", 10000);
    drive.Set("DEC", 10000);
    // In the threshold cases, VLIM, PVMAX, PVMAXP and MSPEED fail at or below 80. 3000 keeps the
    // whole group passing.
    for (const char* name : {"VLIM", "VLIMN", "VLIMP", "PVMAX", "PVMAXN", "PVMAXP"}) drive.Set(name, 3000);
    drive.Set("MSPEED", 6000);
    drive.Set("PEMAX", 65536);
    drive.Set("Drive.Model", kHighVoltageModel);
    drive.Set("VBus(BU)", 320.5);
    drive.Set("Warning.Code", 0);
  }

  // Each call runs a fresh CDiagnosticTests against the fixture's drive. The status callback
  // copies the fixture's status and returns statusAnswers, so a test sets faults or a failed
  // status read before calling. Messages are split at each line feed, and drive.reads keeps
  // growing across calls until a test clears it.
  std::vector<std::string> Run() {
    CDiagnosticTests tests(drive, [this](StatusVariables& v) {
      v = status;
      return statusAnswers;
    }, mailbox);
    tests.RunAll();
    failures = tests.Failures();
    std::vector<std::string> lines;
    const std::string text = mailbox.TakeMessages();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every message ends with a line feed";
    EXPECT_EQ(drive.unlockedReads, 0) << "every exchange is made under the drive's lock";
    EXPECT_FALSE(drive.IsLocked());
    return lines;
  }

  // Has needs an exact line, while Mentions accepts a substring of any line. Mentions lets a check
  // ignore the value printed after OK, or match a name alone.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static bool Mentions(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(piece) != std::string::npos; });
  }

  CFakeDrive drive;
  CWorkerThread mailbox;
  StatusVariables status;
  bool statusAnswers = true;
  // This stays -1 until Run sets it, and no completed run gives that value.
  int failures = -1;
};

// There is one OK line per check, in the order the checks run, each with the value read. An empty
// line and then the summary close the report.
TEST_F(DiagnosticsTest, HealthyPositionDriveWritesEveryOkLineAndPasses) {
  const std::vector<std::string> expected = {
      "   ... drive shows no faults or warnings",
      "   ... drive configured",
      "   ... KIP(BU) OK   .........   68.57",
      "   ... KVP OK   .........   0.055",
      "   ... KPP OK   .........   15",
      "   ... ILmtMinus OK   .........   100",
      "   ... ILmtPlus OK   .........   100",
      "   ... ACC OK   .........   10000",
      "   ... DEC OK   .........   10000",
      "   ... VLIM OK   .........   3000",
      "   ... VLIMN OK   .........   3000",
      "   ... VLIMP OK   .........   3000",
      "   ... PVMAX OK   .........   3000",
      "   ... PVMAXN OK   .........   3000",
      "   ... PVMAXP OK   .........   3000",
      "   ... MSPEED OK   .........   6000",
      "   ... PEMAX OK   .........   65536",
      "   ... VBus(BU) OK   .........   320.5",
      "   ... Warning.Code OK",
      "",
      "All diagnostic tests passed.",
  };
  EXPECT_EQ(Run(), expected);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mailbox.Progress(), 999) << "the thread's end alone shows 1000";
}

// OPMODE 0 and 1 check KVP only, 2 and 3 check neither KVP nor KPP, and 4 and 8 check both as well
// as PEMAX. KIP is checked in every mode. PEMAX is tested by counting its reads, since outside 4
// and 8 it is not read at all.
TEST_F(DiagnosticsTest, LoopClassDecidesWhichGainsAndLimitsAreChecked) {
  struct Case {
    int opmode;
    bool kvp;
    bool kpp;
    bool pemax;
  };
  for (const Case c : {Case{0, true, false, false}, Case{1, true, false, false}, Case{2, false, false, false},
                       Case{3, false, false, false}, Case{4, true, true, true}, Case{8, true, true, true}}) {
    SCOPED_TRACE(c.opmode);
    drive.Set("OPMODE", c.opmode);
    // The read log would otherwise carry over from earlier modes in this loop and inflate the
    // PEMAX count.
    drive.reads.clear();
    const auto lines = Run();
    EXPECT_TRUE(Mentions(lines, "KIP(BU) OK"));
    EXPECT_EQ(Mentions(lines, "KVP OK"), c.kvp);
    EXPECT_EQ(Mentions(lines, "KPP OK"), c.kpp);
    EXPECT_EQ(std::count(drive.reads.begin(), drive.reads.end(), "PEMAX"), c.pemax ? 1 : 0);
  }
}

// An unreadable OPMODE counts as one failure. The run then goes on as it does for OPMODE 0 and 1:
// KVP is checked and KPP is not.
TEST_F(DiagnosticsTest, FailedOpmodeReadCountsAndChecksLikeVelocityMode) {
  drive.Fail("OPMODE");
  const auto lines = Run();
  EXPECT_TRUE(Has(lines, "Failed to read OpMode"));
  EXPECT_TRUE(Mentions(lines, "KVP OK"));
  EXPECT_FALSE(Mentions(lines, "KPP"));
  EXPECT_TRUE(Has(lines, "Some tests (1) failed."));
}

// failureLines lists the exact consecutive lines that a failing check prints.
struct ThresholdCase {
  const char* label;
  const char* name;
  double value;
  std::vector<std::string> failureLines;  // empty: passes
};

class DiagnosticsThresholdTest : public DiagnosticsTest, public testing::WithParamInterface<ThresholdCase> {};

// Only one value changes from the healthy fixture, so at most that check fails. Its lines appear
// in order, followed by an empty line, and the summary counts one failure.
TEST_P(DiagnosticsThresholdTest, FailsAtOrBelowItsThreshold) {
  const ThresholdCase& c = GetParam();
  drive.Set(c.name, c.value);
  const auto lines = Run();
  if (c.failureLines.empty()) {
    EXPECT_TRUE(Mentions(lines, std::string("   ... ") + c.name + " OK"));
    EXPECT_EQ(failures, 0);
    return;
  }
  auto at = std::find(lines.begin(), lines.end(), c.failureLines.front());
  ASSERT_NE(at, lines.end()) << c.failureLines.front();
  for (const auto& expected : c.failureLines) EXPECT_EQ(*at++, expected);
  EXPECT_EQ(*at, "") << "an empty line follows a failed test's lines";
  EXPECT_FALSE(Mentions(lines, std::string("   ... ") + c.name + " OK"));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(lines.back(), "Some tests (1) failed.");
}

// Pairs such as ILmtPlus 10 and 10.5, or PVMAX 80 and 81, pin each threshold as inclusive. ACC
// fails at 10 while DEC passes at 11. The messages quote the threshold, not the value read:
// ILmtMinus 5 prints 10.000000 and PVMAXP -5 prints 80.000000.
INSTANTIATE_TEST_SUITE_P(
    Limits, DiagnosticsThresholdTest,
    testing::Values(
        ThresholdCase{"KipZero", "KIP(BU)", 0.0,
                      {"The current loop gain (Kip) is equal to 0.", "This will prevent current from flowing to the motor",
                       "and prevent the motor from moving at all."}},
        ThresholdCase{"KvpZero", "KVP", 0.0,
                      {"The velocity loop gain (KVP) is equal to 0.", "This will prevent controlled velocity of the motor."}},
        ThresholdCase{"ILmtPlusTen", "ILmtPlus", 10.0,
                      {"The positive current limit (ILmtPlus) is less than or equal to 10.000000",
                       "This will prevent current having a positive polarity from flowing to the motor."}},
        ThresholdCase{"ILmtPlusTenAndAHalf", "ILmtPlus", 10.5, {}},
        ThresholdCase{"ILmtMinusFive", "ILmtMinus", 5.0,
                      {"The negative current limit (ILmtMinus) is less than or equal to 10.000000",
                       "This will prevent current having a negative polarity from flowing to the motor."}},
        ThresholdCase{"AccTen", "ACC", 10, {"Acceleration Limit (ACC) is less than or equal to 10"}},
        ThresholdCase{"DecEleven", "DEC", 11, {}},
        ThresholdCase{"VlimEighty", "VLIM", 80.0, {"Velocity Loop Limit (VLIM) is less than or equal to 80.000000"}},
        ThresholdCase{"PvmaxEighty", "PVMAX", 80,
                      {"Velocity Clamp within the Position Loop (PVMAX) is less than or equal to 80.000000"}},
        ThresholdCase{"PvmaxEightyOne", "PVMAX", 81, {}},
        ThresholdCase{"PvmaxpNegative", "PVMAXP", -5,
                      {"Velocity Clamp within the Position Loop (PVMAXP) is less than or equal to 80.000000"}},
        ThresholdCase{"MspeedEighty", "MSPEED", 80,
                      {"Maximum Motor Velocity Limit (MSPEED) is less than or equal to 80.000000"}},
        ThresholdCase{"PemaxTen", "PEMAX", 10, {"Position Error Maximum (PEMAX) is less than or equal to 10.000000"}}),
    [](const auto& info) { return std::string(info.param.label); });

// When modelAnswers is false, the Drive.Model read fails even though a code is stored.
struct BusCase {
  const char* label;
  uint32_t model;
  bool modelAnswers;
  double volts;
  bool fails;
};

class DiagnosticsBusTest : public DiagnosticsTest, public testing::WithParamInterface<BusCase> {};

// At 50 V the result depends on the model: it passes on the low-voltage code and fails on the
// high-voltage one. When the model cannot be read, it passes, just as in the low-voltage case.
TEST_P(DiagnosticsBusTest, LimitFollowsTheModelsSupply) {
  const BusCase& c = GetParam();
  drive.Set("Drive.Model", c.model);
  if (!c.modelAnswers) drive.Fail("Drive.Model");
  drive.Set("VBus(BU)", c.volts);
  const auto lines = Run();
  EXPECT_EQ(Has(lines, "The bus voltage is abnormally low."), c.fails);
  if (c.fails) {
    // The failure names the measured voltage, printed with six decimals.
    EXPECT_TRUE(Has(lines, "The present value is 50.000000 volts"));
  }
  EXPECT_EQ(failures, c.fails ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Bus, DiagnosticsBusTest,
                         testing::Values(BusCase{"FiftyOnLowVoltage", kLowVoltageModel, true, 50.0, false},
                                         BusCase{"FiftyOnHighVoltage", kHighVoltageModel, true, 50.0, true},
                                         BusCase{"FiftyOnUnreadModel", kHighVoltageModel, false, 50.0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// 50 V passes on this model but 17 V fails, so the low-voltage model's limit lies above 17 and at
// or below 50.
TEST_F(DiagnosticsTest, SeventeenVoltsOnALowVoltageDriveFails) {
  drive.Set("Drive.Model", kLowVoltageModel);
  drive.Set("VBus(BU)", 17.0);
  const auto lines = Run();
  EXPECT_TRUE(Has(lines, "The present value is 17.000000 volts"));
}

// The low byte 0x0E is high voltage under 0x0102 but not under 0x0101, so the whole code decides
// the result, not its low byte. Neighbouring codes and 0 are not high voltage.
TEST_F(DiagnosticsTest, HighVoltageModelsAreExactlyTheMainsModels) {
  for (uint32_t code : {0x0101001Au, 0x0101001Fu, 0x0102000Eu, 0x0102001Au, 0x0102001Fu}) EXPECT_TRUE(IsHighVoltageModel(code)) << std::hex << code;
  for (uint32_t code : {0x0101000Eu, 0x0101000Fu, 0x0102000Fu, 0x01010019u, 0x01020020u, 0u}) EXPECT_FALSE(IsHighVoltageModel(code)) << std::hex << code;
}

TEST_F(DiagnosticsTest, LimitSwitchWarningsAreReportedButDoNotFail) {
  // Warning.Code 0x600 yields both limit switch messages, each followed by an empty line. The
  // Warning.Code OK line and any homing text are left out, yet the run still passes.
  drive.Set("Warning.Code", 0x600);
  const auto lines = Run();
  const std::vector<std::string> block = {"Positive stop limit switch activated", "",
                                          "Negative stop limit switch activated", ""};
  auto at = std::search(lines.begin(), lines.end(), block.begin(), block.end());
  EXPECT_NE(at, lines.end());
  EXPECT_FALSE(Mentions(lines, "Warning.Code OK"));
  EXPECT_FALSE(Mentions(lines, "homed"));
  EXPECT_EQ(lines.back(), "All diagnostic tests passed.");
}

TEST_F(DiagnosticsTest, FaultsAndReadFailuresAreCounted) {
  // A fault bit in status word 8 and KPP at 0 each add one failure.
  status.words[8] = 0x8;  // a fault word bit
  drive.Set("KPP", 0.0);
  auto lines = Run();
  EXPECT_TRUE(Has(lines, "Drive is currently faulted or in a warning state."));
  EXPECT_TRUE(Has(lines, "The position loop gain (KPP) is equal to 0."));
  EXPECT_EQ(lines.back(), "Some tests (2) failed.");

  // status and KPP are reset so the second run counts only its own four failures: the status
  // callback and three reads. A failed Motor.Configured read is reported as 'Failed to read
  // configuration'.
  status = {};
  drive.Set("KPP", 15);
  statusAnswers = false;
  drive.Fail("ILmtMinus");
  drive.Fail("Warning.Code");
  drive.Fail("Motor.Configured");
  lines = Run();
  EXPECT_TRUE(Has(lines, "Failed to read status variables."));
  EXPECT_TRUE(Has(lines, "Failed to read configuration"));
  EXPECT_TRUE(Has(lines, "Failed to read ILmtMinus"));
  EXPECT_TRUE(Has(lines, "Failed to read Warning.Code"));
  EXPECT_EQ(lines.back(), "Some tests (4) failed.");
}

// A zero Motor.Configured fails the configuration check and drops its OK line.
TEST_F(DiagnosticsTest, UnconfiguredDriveFails) {
  drive.Set("Motor.Configured", 0);
  const auto lines = Run();
  EXPECT_TRUE(Has(lines, "This drive is not currently configured."));
  EXPECT_FALSE(Has(lines, "   ... drive configured"));
}

// When a stop has already been requested, RunAll returns false before the first test runs. It
// writes no messages, not even a summary, and reads nothing from the drive.
TEST_F(DiagnosticsTest, StopRequestEndsBeforeTheNextTestWithoutSummary) {
  mailbox.RequestStop();
  CDiagnosticTests tests(drive, [](StatusVariables&) { return true; }, mailbox);
  EXPECT_FALSE(tests.RunAll());
  EXPECT_EQ(mailbox.TakeMessages(), "");
  EXPECT_TRUE(drive.reads.empty());
}

// Set fault bits are listed one per line under a Faults header, lowest bit first, each line ending
// in CRLF. Every group with no bits set prints its 'No ...' line, so empty variables give all five
// such lines.
TEST(DiagnosticsReports, StatusVariablesReportListsEachWordOrItsAbsence) {
  StatusVariables v;
  v.words[8] = 0x2 | 0x8;  // faults: over voltage, feedback
  const std::string report = StatusVariablesReport(v);
  EXPECT_EQ(report.rfind("Faults:\r\n   Over voltage fault\r\n   Feedback fault\r\n", 0), 0u) << report;
  EXPECT_NE(report.find("No panics\r\nNo warnings\r\nNo base unit faults\r\nNo option card faults\r\n"), std::string::npos);
  EXPECT_EQ(StatusVariablesReport({}), "No faults\r\nNo panics\r\nNo warnings\r\nNo base unit faults\r\nNo option card faults\r\n");
}

// An unset name reports a failed read, worded by whether the QPX name was asked for. An empty name
// gives 'not defined', and any other name is returned in single quotes.
TEST(DiagnosticsReports, MotorNameReportQuotesOrSaysWhy) {
  CFakeDrive drive;
  EXPECT_EQ(ReadMotorNameReport(drive, false), "The read motor name failed");
  EXPECT_EQ(ReadMotorNameReport(drive, true), "The read QPX motor name failed");
  drive.SetString("Motor.Name", "");
  EXPECT_EQ(ReadMotorNameReport(drive, false), "not defined");
  drive.SetString("QPX.Motor.Name", "RKX11B-XYZ");
  EXPECT_EQ(ReadMotorNameReport(drive, true), "'RKX11B-XYZ'");
  EXPECT_FALSE(drive.IsLocked());
}

}  // namespace

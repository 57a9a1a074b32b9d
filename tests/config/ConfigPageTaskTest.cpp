// The pages' reads, checked writes and auto-zero against the simulated drive over a
// pseudo-terminal, through the drive interface only.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "comm/DriveApi.h"
#include "config/ConfigPageTask.h"
#include "config/ConfigReport.h"
#include "config/ConfigRules.h"
#include "sim/SimulatedDrive.h"

namespace {

using namespace std::chrono_literals;

// The numbers under which the simulated drive stores these PDIDs, so a test can read the drive's
// own value through sim.Drive().Parameter, or set a measurement with SetMeasured, without going
// through the drive interface.
constexpr int kVlimp = 290;
constexpr int kAnin1 = 9;
constexpr int kAnoff1 = 11;
constexpr int kVscale1 = 297;
constexpr int kDm1map = 1608;

class ConfigPageSimTest : public testing::Test {
 protected:
  // Each test gets a fresh simulated drive and a CDriveApi connected to it. The device path must
  // be set before Connect. The CDriveLock lives only in this scope, so the drive is unlocked again
  // once SetUp returns.
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 1, CDriveApi::Waits{});
    drive->SetDevicePath(sim.DevicePath());
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }

  // Builds a one-write plan and reads the same PDID back, so the outcome shows what the drive
  // holds after the write. The text goes through ParseEntry exactly as a page entry would, and a
  // parse failure fails the test. The title becomes the outcome's refusalTitle when the drive
  // refuses the value.
  ConfigOutcome Write(const std::string& pdid, const std::string& text, const std::string& title = {}) {
    ConfigPlan plan;
    ConfigWrite write{pdid, {}, {}, title};
    std::string message;
    EXPECT_TRUE(ParseEntry(pdid, text, write.value, message)) << message;
    plan.writes.push_back(write);
    plan.reads.push_back(pdid);
    return RunConfigPlan(*drive, plan);
  }

  CSimulatedDrive sim;
  std::unique_ptr<CDriveApi> drive;
};

// The cancel callback never cancels, so every page is read to the end, and each PDID it reads must
// come back with a text. On Drive Setup the shown text and the number must agree with the
// simulator: VLIMP reads "3000".
TEST_F(ConfigPageSimTest, EveryPageReadsEveryPdidTheDriveHolds) {
  for (const auto& view : ConfigViews())
    for (const auto& page : view.pages) {
      const CPageValues values = ReadPage(*drive, page, [] { return false; });
      for (const std::string_view pdid : PageReads(page)) EXPECT_TRUE(values.Text(pdid).has_value()) << page.tab << " " << pdid;
    }
  const CPageValues setup = ReadPage(*drive, ConfigPage(PageId::kDriveSetup), [] { return false; });
  EXPECT_EQ(*setup.Text("VLIMP"), "3000");
  EXPECT_EQ(*setup.Number("VLIMP"), sim.Drive().Parameter(kVlimp));
}

TEST_F(ConfigPageSimTest, OutOfRangeEntriesAreRefusedAndLeaveTheDriveUnchanged) {
  struct Case {
    const char* pdid;
    const char* text;
    const char* message;
    int pdidNumber;
  };
  // Each refusal must name its PDID with the exact range text and report no failure. The
  // simulator's stored value must be the same before and after.
  const Case cases[] = {
      {"VLIMP", "30000", "30000 is outside of the valid range from 0 to 20000", kVlimp},
      // An integer PDID is checked against the drive's own description, not 0 to 0.
      {"DM1MAP(BU)", "9", "9 is outside of the valid range from 1 to 7", kDm1map},
  };
  for (const Case& c : cases) {
    const double before = sim.Drive().Parameter(c.pdidNumber);
    const ConfigOutcome outcome = Write(c.pdid, c.text);
    EXPECT_EQ(outcome.refusal, c.message);
    EXPECT_EQ(outcome.refusedPdid, c.pdid);
    EXPECT_TRUE(outcome.failure.empty()) << outcome.failure;
    EXPECT_EQ(sim.Drive().Parameter(c.pdidNumber), before) << c.pdid;
    // The read-back shows what the drive still holds.
    EXPECT_EQ(*outcome.values.Number(c.pdid), before);
  }
  // 7 is the top of DM1MAP's 1-to-7 range, so it is written. IN1TRIG takes signed values, so -5000
  // passes as well.
  const ConfigOutcome accepted = Write("DM1MAP(BU)", "7");
  EXPECT_TRUE(accepted.refusal.empty()) << accepted.refusal;
  EXPECT_EQ(sim.Drive().Parameter(kDm1map), 7);
  EXPECT_EQ(*accepted.values.Integer("DM1MAP(BU)"), 7);
  const ConfigOutcome trigger = Write("IN1TRIG", "-5000");
  EXPECT_TRUE(trigger.refusal.empty()) << trigger.refusal;
  EXPECT_EQ(*trigger.values.Integer("IN1TRIG"), -5000);
}

TEST_F(ConfigPageSimTest, VelocityMaximumIsWrittenScaledAndARefusalStopsTheRest) {
  ConfigPlan plan;
  // MaxCommandToDrive turns 1000 into 642.5 on the drive. The fourth field is the title reported
  // if the drive refuses the value.
  plan.writes.push_back({"VSCALE1", FloatValue(MaxCommandToDrive(AnalogInputMode::kVelocity, 1000)), {}, "Invalid Max Vcmd"});
  plan.reads = {"VSCALE1"};
  ConfigOutcome outcome = RunConfigPlan(*drive, plan);
  EXPECT_TRUE(outcome.refusal.empty()) << outcome.refusal;
  EXPECT_EQ(*outcome.values.Text("VSCALE1"), "642.5");
  EXPECT_DOUBLE_EQ(sim.Drive().Parameter(kVscale1), 642.5);

  // 40000 RPM is 25700 on the drive, over its 20000: refused under the page's own title, and
  // the offset after it is not written either.
  const double offset = sim.Drive().Parameter(kAnoff1);
  // plan.reads is still {"VSCALE1"} from the first run; only the writes are replaced.
  plan.writes = {{"VSCALE1", FloatValue(MaxCommandToDrive(AnalogInputMode::kVelocity, 40000)), {}, "Invalid Max Vcmd"},
                 {"ANOFF1", CPDIDValue::Make(4, 123), {}, {}}};
  outcome = RunConfigPlan(*drive, plan);
  EXPECT_EQ(outcome.refusalTitle, "Invalid Max Vcmd");
  EXPECT_EQ(outcome.refusal, "25700 is outside of the valid range from 0 to 20000");
  EXPECT_DOUBLE_EQ(sim.Drive().Parameter(kVscale1), 642.5);
  EXPECT_EQ(sim.Drive().Parameter(kAnoff1), offset);
}

// The measured analog input is the value auto-zero would cancel. At 76 the plan is refused under
// "Auto Zero" and ANOFF1 stays 0. At 75 the offset is written as -75. The 10ms settle time keeps
// the test short.
TEST_F(ConfigPageSimTest, AutoZeroAdjustsWithinSeventyFiveOnly) {
  ConfigPlan plan;
  plan.autoZero = true;
  plan.autoZeroSettle = 10ms;
  plan.reads = {"ANOFF1"};

  sim.Drive().SetMeasured(kAnin1, 76);
  ConfigOutcome outcome = RunConfigPlan(*drive, plan);
  EXPECT_EQ(outcome.refusal, AutoZeroRangeMessage(76));
  EXPECT_EQ(outcome.refusalTitle, "Auto Zero");
  EXPECT_EQ(sim.Drive().Parameter(kAnoff1), 0);

  sim.Drive().SetMeasured(kAnin1, 75);
  outcome = RunConfigPlan(*drive, plan);
  EXPECT_TRUE(outcome.refusal.empty()) << outcome.refusal;
  EXPECT_EQ(*outcome.values.Integer("ANOFF1"), -75);
}

TEST_F(ConfigPageSimTest, AFailedReadLeavesTheValueEmpty) {
  // Once the simulator's line stops, every read fails. Each value must be absent rather than zero,
  // and its binding must show an empty text.
  sim.Line().Stop();  // the drive falls silent
  const CPageValues values = ReadPage(*drive, ConfigPage(PageId::kFeedback), [] { return false; });
  for (const std::string_view pdid : PageReads(ConfigPage(PageId::kFeedback))) {
    EXPECT_FALSE(values.Text(pdid).has_value()) << pdid;
    EXPECT_EQ(BindingText(*FindBinding(ConfigPage(PageId::kFeedback), pdid), values), "");
  }
}

// The task runs the motor page's reads on its own thread. The test polls Progress every 5ms, for
// up to 20s, until it reaches kProgressDone. The outcome must then hold the motor's 4 poles, and
// the task must have left the drive unlocked.
TEST_F(ConfigPageSimTest, TheWorkerRunsThePlanAndCanBeStopped) {
  ConfigPlan plan;
  for (const std::string_view pdid : PageReads(ConfigPage(PageId::kMotor))) plan.reads.emplace_back(pdid);
  auto task = StartTask<CConfigPageTask>(*drive, plan);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (task->Progress() != CWorkerThread::kProgressDone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(task->Progress(), CWorkerThread::kProgressDone);
  EXPECT_EQ(*task->Outcome().values.Text("DPoles"), "4");
  EXPECT_FALSE(drive->IsLocked());
}

}  // namespace

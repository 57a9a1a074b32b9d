// The long drive operations against the simulated drive: what each leaves in the drive, and
// the status text of each way it can fail.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "comm/StatusTexts.h"
#include "ops/LongOperationTasks.h"
#include "ops/OperationChain.h"
#include "ops/OpsFixture.h"
#include "params/MotionTask.h"

using namespace std::chrono_literals;

namespace {

// Function and command bytes used to pick set-motion-task and cold-start commands out of the
// recorded frames.
constexpr uint8_t kCommandFunction = 0x41;
constexpr uint8_t kSetMotionTaskCommand = 7;
constexpr uint8_t kColdStartCommand = 13;
// An hour keeps a simulated operation from ever finishing within a test.
constexpr auto kForever = std::chrono::hours(1);

// A line that answers the given number of frames and then stops answering.
SimLineOptions DropAfter(int frames) {
  SimLineOptions line;
  line.faults.push_back({SimFaultKind::kDropAfter, frames});
  return line;
}

// Non-zero position, velocity and ramps make the task count as defined, unlike CMotionTask::Empty.
CMotionTask DefinedTask(uint16_t number) {
  CMotionTask task = CMotionTask::Empty(number);
  task.position = 1000;
  task.velocity = 500;
  task.acceleration = task.deceleration = 1000;
  task.controlWord = 0;
  task.nextTask = 0;
  task.dwell = 0;
  return task;
}

}  // namespace

TEST_F(OpsTest, SaveEndsWhenTheDriveClearsSaveParameterAndKeepsTheValues) {
  Connect();
  Write("KVP", "0.05");
  // The durations are large, so the task ends only because the drive clears the flag.
  const std::string status = RunToEnd(StartTask<CSaveNVTask>(*drive, 53.0, 8.0));
  EXPECT_EQ(status, "");
  // The drive's stored copy now equals the live KVP value written before the save.
  EXPECT_EQ(sim->Drive().NonVolatileValue(1009).Data(), Read("KVP").Data());
  EXPECT_FALSE(drive->IsLocked());
}

struct SaveTimeoutCase {
  const char* name;
  int dropAfterFrames;  // 0: the line stays up
  std::string_view expected;
};

class SaveTimeout : public OpsTest, public testing::WithParamInterface<SaveTimeoutCase> {};

// A drive that never clears "Save.Parameter": answered reads tell a busy drive from a silent one.
TEST_P(SaveTimeout, EndsAfterDurationPlusTimeOutWithTheMatchingText) {
  SimDriveOptions options;
  options.saveNv = kForever;
  // A drop count of 0 means no fault on the line.
  Connect(options, GetParam().dropAfterFrames > 0 ? DropAfter(GetParam().dropAfterFrames) : SimLineOptions{});
  const auto task = StartTask<CSaveNVTask>(*drive, 0.3, 0.2);
  ASSERT_TRUE(WaitForEnd(*task));
  // The task's thread is joined before the lock is checked.
  task->Join(true);
  EXPECT_EQ(task->GetStatusText(), GetParam().expected);
  EXPECT_FALSE(drive->IsLocked()) << "the drive's lock is given back";
}

INSTANTIATE_TEST_SUITE_P(
    Ops, SaveTimeout,
    testing::Values(SaveTimeoutCase{"EveryReadAnswered", 0, longop::kSaveNVNotIdle},
                    // The write is answered, then the line is pulled.
                    SaveTimeoutCase{"LinePulledAfterTheWrite", 1, longop::kSaveNVNotResponding}),
    [](const auto& info) { return info.param.name; });

TEST_F(OpsTest, SaveThatCannotBeStartedSaysSo) {
  // Not even the starting write is answered, so the status is the not-started text followed by
  // ErrorText(2).
  Connect({}, DropAfter(0));
  const std::string status = RunToEnd(StartTask<CSaveNVTask>(*drive, 0.3, 0.2));
  EXPECT_EQ(status, std::string(longop::kSaveNVNotStarted) + std::string(ErrorText(2)));
}

TEST_F(OpsTest, LoadBringsBackTheStoredValuesAndForgetsCachedOnes) {
  Connect();
  const CPDIDValue stored = Read("KVP");
  const CPDIDValue opmode = Read("OPMODE");  // a cached PDID
  Write("KVP", "0.05");
  Write("OPMODE", "1");
  ASSERT_NE(Read("KVP").Data(), stored.Data());
  EXPECT_EQ(RunToEnd(StartTask<CLoadNVTask>(*drive, longop::kLoadNVDuration, longop::kLoadNVTimeout)), "");
  EXPECT_EQ(Read("KVP").Data(), stored.Data());
  // OPMODE reads the old value again, so the load also dropped the cached copy.
  EXPECT_EQ(Read("OPMODE").Data(), opmode.Data());
}

TEST_F(OpsTest, LoadThatNeverEndsTimesOut) {
  SimDriveOptions options;
  options.loadNv = kForever;
  Connect(options);
  // With a load that never ends, the 0.2 s duration plus 0.2 s time-out runs out while reads still
  // answer.
  EXPECT_EQ(RunToEnd(StartTask<CLoadNVTask>(*drive, 0.2, 0.2)), longop::kLoadNVNotIdle);
}

TEST_F(OpsTest, FactoryResetThenTheDefaultsReadBack) {
  Connect();
  const CPDIDValue factory = Read("KVP");
  Write("KVP", "0.05");
  ASSERT_NE(Read("KVP").Data(), factory.Data());
  // A 0.5 s duration, whose upper bound is raised to 10 s.
  EXPECT_EQ(RunToEnd(StartTask<CSetFactoryDefaultsTask>(*drive, 0.5)), "");
  EXPECT_EQ(Read("KVP").Data(), factory.Data());
}

struct BoundCase {
  const char* name;
  int dropAfterFrames;
  std::string_view expected;
};

class FactoryResetBound : public OpsTest, public testing::WithParamInterface<BoundCase> {};

// The drive never reports idle: the reset ends at its upper bound instead of waiting for ever.
TEST_P(FactoryResetBound, EndsAtTheUpperBound) {
  SimDriveOptions options;
  options.factoryDefaults = kForever;
  Connect(options, GetParam().dropAfterFrames > 0 ? DropAfter(GetParam().dropAfterFrames) : SimLineOptions{});
  // Answered reads end with the not-idle text, a pulled line with the not-responding text.
  EXPECT_EQ(RunToEnd(StartTask<CSetFactoryDefaultsTask>(*drive, 0.2, 0.6)), GetParam().expected);
  EXPECT_FALSE(drive->IsLocked());
}

INSTANTIATE_TEST_SUITE_P(Ops, FactoryResetBound,
                         testing::Values(BoundCase{"DriveStaysBusy", 0, longop::kFactoryDefaultsNotIdle},
                                         BoundCase{"LinePulled", 1, longop::kFactoryDefaultsNotResponding}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OpsTest, UpperBoundIsThreeTimesTheDurationButNotUnderTenSeconds) {
  // 8 s triples to 24 s; 0.5 s would give 1.5 s and is raised to 10 s.
  EXPECT_DOUBLE_EQ(longop::UpperBound(8.0), 24.0);
  EXPECT_DOUBLE_EQ(longop::UpperBound(0.5), 10.0);
}

TEST_F(OpsTest, ColdStartWaitsUntilTheDriveAnswersAgain) {
  SimDriveOptions options;
  options.coldStart = 800ms;
  Connect(options);
  Write("KVP", "0.05");  // not saved: the restart forgets it
  const CPDIDValue stored = sim->Drive().NonVolatileValue(1009);
  // true makes the task wait for answers, allowing 30 s, while the simulated restart takes 800 ms.
  EXPECT_EQ(RunToEnd(StartTask<CColdStartTask>(*drive, 0.1, true, 30.0)), "");
  EXPECT_FALSE(sim->Drive().IsSilent());
  // Pings went unanswered while the drive was rebooting, and the last one was answered.
  int unanswered = 0;
  // A ping counts as unanswered when its recorded status is not 0.
  for (const auto& frame : history.sent) unanswered += frame.description == "Read Ping" && frame.status != 0;
  EXPECT_GT(unanswered, 0);
  // KVP reads the stored copy taken before the restart, so the unsaved 0.05 is gone.
  EXPECT_EQ(Read("KVP").Data(), stored.Data());
}

TEST_F(OpsTest, ColdStartOfADriveThatNeverAnswersEndsAtTheBoundAndFreesTheDrive) {
  SimDriveOptions options;
  options.coldStart = kForever;
  Connect(options);
  // Waiting is allowed only 0.5 s against a restart that never ends.
  EXPECT_EQ(RunToEnd(StartTask<CColdStartTask>(*drive, 0.1, true, 0.5)), longop::kColdStartNotAnswering);
  EXPECT_FALSE(drive->IsLocked());
}

TEST_F(OpsTest, ColdStartWithoutWaitingEndsAfterItsDuration) {
  SimDriveOptions options;
  options.coldStart = kForever;
  Connect(options);
  EXPECT_EQ(RunToEnd(StartTask<CColdStartTask>(*drive, 0.3, false)), "");
  // The task ends after its 0.3 s while the drive is still silent in its endless restart.
  EXPECT_TRUE(sim->Drive().IsSilent());
}

TEST_F(OpsTest, ClearListTakesOnlyDefinedTasksAbove180InSlotOrder) {
  const std::array<CMotionTask, 4> slots{DefinedTask(5), DefinedTask(201), CMotionTask::Empty(230),
                                         DefinedTask(250)};
  // 5 is not above 180 and 230 is empty, leaving 201 and 250 in slot order.
  EXPECT_EQ(longop::ClearListFromSnapshot(slots), (std::vector<int>{201, 250}));
}

class EraseMotionTasks : public OpsTest {
 protected:
  void DefineTasks() {
    CDriveLock lock(*drive);
    for (const uint16_t number : {5, 201, 250})
      ASSERT_TRUE(drive->SetMotionTask(DefinedTask(number), nullptr, nullptr)) << number;
  }
  bool Defined(int number) { return sim->Drive().MotionTask(number).has_value(); }
  // "Set motion task" frames carry the task number in bytes 5-6, least significant first.
  std::vector<int> ClearedNumbers() const {
    std::vector<int> numbers;
    for (const auto& f : history.WithFunction(kCommandFunction))
      if (f.bytes.size() > 6 && f.bytes[2] == kSetMotionTaskCommand) numbers.push_back(f.bytes[5] | f.bytes[6] << 8);
    return numbers;
  }
};

TEST_F(EraseMotionTasks, ErasesTheDriveThenSendsEmptyTasksForTheListOnly) {
  Connect();
  DefineTasks();
  // Clearing the history keeps DefineTasks' own set frames out of ClearedNumbers.
  history.sent.clear();
  EXPECT_EQ(RunToEnd(StartTask<CEraseAllMotionTasks>(*drive, 0.3, std::vector<int>{201, 250})), "");
  // Task 5 goes too although it is not in the list: the erase removes every task, and empty tasks
  // are then sent only for the listed numbers.
  EXPECT_FALSE(Defined(5));
  EXPECT_FALSE(Defined(201));
  EXPECT_FALSE(Defined(250));
  EXPECT_EQ(ClearedNumbers(), (std::vector<int>{201, 250}));
}

TEST_F(EraseMotionTasks, WithoutASnapshotTheRamTasksAreReadFromTheDrive) {
  Connect();
  DefineTasks();
  history.sent.clear();
  // With std::nullopt the list is read from the drive, and 5 is left out as not above 180.
  EXPECT_EQ(RunToEnd(StartTask<CEraseMotionTasksTask>(*drive, 0.3, std::nullopt)), "");
  EXPECT_EQ(ClearedNumbers(), (std::vector<int>{201, 250}));
  EXPECT_FALSE(Defined(250));
}

TEST_F(EraseMotionTasks, ARefusedEraseIsReportedAndNothingIsCleared) {
  Connect();
  DefineTasks();
  {
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->EnableDrive());  // the drive refuses to erase while enabled
  }
  history.sent.clear();
  const std::string status = RunToEnd(StartTask<CEraseMotionTasksTask>(*drive, 0.3, std::vector<int>{201}));
  // The status must start with the erase failure text; whatever follows is not checked.
  EXPECT_EQ(status.rfind(longop::kEraseAllFailed, 0), 0u) << status;
  EXPECT_TRUE(ClearedNumbers().empty());
  EXPECT_TRUE(Defined(201));
}

// ---- the step chain of the operation dialogs and commands ----

TEST_F(OpsTest, FactoryDefaultsChainRunsTheResetFirstAndThenTheCheckedSteps) {
  Connect();
  OperationSettings settings;
  settings.saveNVDuration = 0.3;
  settings.coldStartDuration = 0.1;
  // The reset comes first, and two true flags add the save and the cold start after it.
  const auto steps = FactoryDefaultsSteps(*drive, settings, {false, true, true, std::nullopt});
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].caption, opstep::kFactoryDefaults);
  EXPECT_EQ(steps[1].caption, opstep::kSaveNV);
  EXPECT_EQ(steps[2].caption, opstep::kColdStart);
  // With both flags false the cold-start chain has no steps.
  EXPECT_EQ(ColdStartSteps(*drive, settings, false, false).size(), 0u);
}

TEST_F(OpsTest, ChainStopsAtAFailedStepAndKeepsItsText) {
  SimDriveOptions options;
  options.saveNv = kForever;
  Connect(options);
  OperationSettings settings;
  settings.saveNVDuration = 0.2;
  settings.saveNVTimeoutDuration = 0.2;
  COperationChain chain(ColdStartSteps(*drive, settings, true, true));
  chain.Start();
  // After Start the save is already the running step.
  EXPECT_EQ(chain.RunningCaption(), opstep::kSaveNV);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Poll advances the chain; it is called every 10 ms for at most 20 s.
  while (!chain.IsFinished() && std::chrono::steady_clock::now() < deadline) {
    chain.Poll();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(chain.IsFinished());
  // The failed step is index 0, the save, and its status text is kept as FailureText.
  EXPECT_EQ(chain.FailedStep(), std::optional<size_t>(0));
  EXPECT_EQ(chain.FailureText(), longop::kSaveNVNotIdle);
  // The cold start after the failed save never ran: the drive was not restarted.
  for (const auto& f : history.WithFunction(kCommandFunction)) EXPECT_NE(f.bytes[2], kColdStartCommand);
}

TEST_F(OpsTest, ChainWithoutStepsIsFinishedAtOnce) {
  COperationChain chain({});
  chain.Start();
  // An empty chain is finished as soon as it starts, and it has not failed.
  EXPECT_TRUE(chain.IsFinished());
  EXPECT_FALSE(chain.Failed());
}

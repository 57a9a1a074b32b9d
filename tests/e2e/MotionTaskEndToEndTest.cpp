// Motion tasks, the tracking task and jogging against the simulated drive on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/WorkerThread.h"
#include "comm/DriveApi.h"
#include "ops/Jog.h"
#include "ops/MotionTaskEditing.h"
#include "ops/TrackingTask.h"
#include "params/PdidTypes.h"
#include "sim/SimulatedDrive.h"

namespace {

using namespace std::chrono_literals;

// Each test gets a new simulator and a connected CDriveApi; the lock in SetUp ends with it, so
// each helper takes its own lock for each call.
class MotionTaskEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, SimLineOptions{});
    ASSERT_TRUE(sim->Start());
    // The baud rate comes from the default line options, so the client and the simulator agree.
    drive = std::make_unique<CDriveApi>(1, SimLineOptions{}.baudRate, 1, 3, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }
  // A failed read flags the test but still returns the Long() of an unfilled value, cut to 32
  // bits.
  int32_t Read(std::string_view name) {
    CDriveLock lock(*drive);
    CPDIDValue value;
    EXPECT_TRUE(drive->ReadPDIDByName(name, value)) << name;
    return static_cast<int32_t>(value.Long());
  }
  // Waits until the named variable differs from `from`; false after two seconds.
  bool ChangesFrom(std::string_view name, int32_t from) {
    // It polls every 20 ms for up to two seconds, so at most about a hundred reads.
    for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
      if (Read(name) != from) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so drive goes before the simulator it is connected to.
  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
};

// Starts from the texts NewTaskTexts gives and changes only the position; a refused edit flags the
// test with its message but still returns the task.
CMotionTask Task(int number, int64_t distance) {
  MotionTaskEditTexts texts = NewTaskTexts(65536.0);
  texts.position = std::to_string(distance);
  CMotionTask task;
  std::string message;
  EXPECT_TRUE(TakeEditTexts(number, texts, false, task, message)) << message;
  return task;
}

TEST_F(MotionTaskEndToEnd, SavedTasksReadBackAndAStartedTaskMovesTheMotor) {
  CMotionTaskTable reference;
  ASSERT_TRUE(ReadMotionTaskTable(*drive, reference, nullptr));
  // Both edited and reference begin as copies of the table read from the drive, so the plan sees
  // only the two tasks set below as changes.
  MotionTaskTables tables{reference, reference, nullptr};
  tables.edited.Set(Task(3, 65536));
  tables.edited.Set(Task(250, -4096));
  const auto plan = PlanMotionTaskSave(tables.edited, tables.reference, 2, 2, true);
  CWorkerThread worker;
  EXPECT_EQ(SaveMotionTasks(*drive, worker, tables, plan.disableFirst), 2);
  // A successful save brings reference up to date with what was written.
  EXPECT_TRUE(tables.edited.Equals(tables.reference));

  CMotionTaskTable fromDrive;
  ASSERT_TRUE(ReadMotionTaskTable(*drive, fromDrive, nullptr));
  // Only the two saved tasks come back, 3 before 250.
  EXPECT_EQ(fromDrive.DefinedNumbers(), (std::vector<int>{3, 250}));
  EXPECT_EQ(fromDrive.Get(250), Task(250, -4096));

  {
    CDriveLock lock(*drive);
    // The drive is enabled before any motion; the block ends the lock before Read takes its own.
    ASSERT_TRUE(drive->EnableDrive());
  }
  const int32_t before = Read("PFB");
  EXPECT_EQ(StartMotionTask(*drive, 250).result, StartMotionResult::kStarted);
  EXPECT_TRUE(ChangesFrom("PFB", before)) << "the started task moves the simulated motor";
  // Bit 0 of TRJSTAT is set while the task runs and clear after StopMotion.
  EXPECT_EQ(Read("TRJSTAT") & 1, 1);
  EXPECT_TRUE(StopMotion(*drive));
  EXPECT_EQ(Read("TRJSTAT") & 1, 0);

  // With opmode 0, the same start is refused: StartMotionTask depends on the operating mode.
  ASSERT_TRUE(WriteOpmode(*drive, 0));
  EXPECT_EQ(StartMotionTask(*drive, 250).result, StartMotionResult::kWrongMode);
}

TEST_F(MotionTaskEndToEnd, TrackingFollowsAJog) {
  {
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->EnableDrive());
  }
  auto tracking = StartTask<CTrackingTask>(*drive, true);
  tracking->AddTracked(1, "PFB", 100ms);
  ASSERT_TRUE(StartJog(*drive, 100, -1));
  std::optional<int32_t> first, last;
  for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
    // Each pass drains every queued value, so first stays the earliest and last the latest; the
    // loop ends as soon as the position has fallen, or after three seconds.
    while (auto value = tracking->TakeTracked(1)) {
      if (!first) first = static_cast<int32_t>(value->Long());
      last = static_cast<int32_t>(value->Long());
    }
    if (first && last && *last < *first) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(StopJog(*drive));
  // This is checked after StopJog, so the jog is stopped even when no value arrived.
  ASSERT_TRUE(first && last);
  EXPECT_LT(*last, *first) << "a CCW jog lowers the position feedback";
}

}  // namespace

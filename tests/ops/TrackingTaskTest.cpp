/*
 * Checks CTrackingTask's interval polling with its thread left idle, so each Pass is called by
 * hand at a chosen time and the reads it makes can be counted on CFakeDrive.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ops/FakeDrive.h"
#include "ops/TrackingTask.h"

namespace {

using namespace std::chrono_literals;

// The task's thread is not started: passes are run by hand at chosen times.
class IdleTracking : public CTrackingTask {
 public:
  using CTrackingTask::CTrackingTask;

 protected:
  // An empty Run keeps the background loop from polling, so only the test's Pass calls read the
  // drive.
  void Run() override {}
};

// Trace: at t0 both slots are read. At +100 ms MOVE is due again but PFB is not. At +150 ms PFB is
// due, while MOVE, read 50 ms earlier, is not. That makes four single reads, and TakeTracked hands
// out each slot's values oldest first, then nothing. Slot 6 is rejected, so nothing is tracked
// there.
TEST(TrackingTask, ReadsEachSlotWhenItsIntervalHasPassed) {
  CFakeDrive drive;
  drive.SetInt("MOVE", 3);
  drive.SetInt("PFB", 100);
  IdleTracking tracking(drive, false);
  tracking.AddTracked(1, "MOVE", 100ms);
  tracking.AddTracked(2, "PFB", 150ms);
  tracking.AddTracked(6, "PFB", 10ms);  // out of range: ignored
  const auto t0 = std::chrono::steady_clock::now();
  tracking.Pass(t0);
  drive.SetInt("PFB", 200);
  tracking.Pass(t0 + 100ms);  // PFB not yet due
  tracking.Pass(t0 + 150ms);
  EXPECT_EQ(tracking.TakeTracked(1)->Word(), 3);
  EXPECT_EQ(tracking.TakeTracked(1)->Word(), 3);
  EXPECT_FALSE(tracking.TakeTracked(1));
  EXPECT_EQ(tracking.TakeTracked(2)->Long(), 100u);
  EXPECT_EQ(tracking.TakeTracked(2)->Long(), 200u);
  EXPECT_FALSE(tracking.TakeTracked(2));
  EXPECT_FALSE(tracking.TakeTracked(6));
  EXPECT_FALSE(drive.IsLocked());
  EXPECT_EQ(std::count(drive.calls.begin(), drive.calls.end(), "single"), 4) << "every tracked read is one attempt";
}

// A read the drive does not answer stops the pass before the later slots, so PFB in slot 2 is
// never read. Once slot 1 is removed, the next pass reaches it.
TEST(TrackingTask, AFailedReadEndsThePass) {
  CFakeDrive drive;
  drive.SetInt("MOVE", 3);
  drive.SetInt("PFB", 100);
  IdleTracking tracking(drive, false);
  tracking.AddTracked(1, "TRJSTAT", 100ms);  // the drive does not answer it
  tracking.AddTracked(2, "PFB", 100ms);
  tracking.Pass(std::chrono::steady_clock::now());
  EXPECT_FALSE(tracking.TakeTracked(1));
  EXPECT_FALSE(tracking.TakeTracked(2));
  EXPECT_EQ(std::count(drive.calls.begin(), drive.calls.end(), "read PFB"), 0);
  tracking.RemoveTracked(1);
  tracking.Pass(std::chrono::steady_clock::now());
  EXPECT_TRUE(tracking.TakeTracked(2));
}

}  // namespace

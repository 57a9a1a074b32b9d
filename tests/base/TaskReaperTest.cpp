#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Mutex.h"
#include "base/TaskReaper.h"
#include "base/WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the drive: it outlives every window and the reaper.
struct FakeDrive {
  CMutex lock;
  std::vector<int> writes;  // under lock
};

struct StepProbe {
  std::latch started{1};
  std::binary_semaphore gate{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> sawStop{false};
  std::atomic<bool> destroyed{false};
};

// One step of a long operation: holds the drive's lock for its whole run, waits for the test
// to let it go on, then writes to the drive and leaves a result in its own members.
class StepTask : public CWorkerTask {
 public:
  StepTask(FakeDrive& drive, StepProbe& probe, int value)
      : m_drive(drive), m_probe(probe), m_value(value) {}
  ~StepTask() override { m_probe.destroyed = true; }
  StepTask(const StepTask&) = delete;
  StepTask& operator=(const StepTask&) = delete;

 protected:
  void Run() override {
    CMutexLock driveLock(m_drive.lock);
    m_probe.started.count_down();
    m_probe.gate.acquire();
    m_drive.writes.push_back(m_value);
    m_result.assign(1000, static_cast<char>('0' + m_value));
    m_probe.sawStop = IsStopRequested();
    m_probe.finished = true;
  }

 private:
  FakeDrive& m_drive;
  StepProbe& m_probe;
  int m_value;
  std::string m_result;
};

// An operation dialog: cancelled, it neither stops nor waits for its running step but hands
// it to the reaper as it goes.
class OperationWindow {
 public:
  OperationWindow(CTaskReaper& reaper, FakeDrive& drive, StepProbe& probe, int value)
      : m_reaper(reaper), m_step(StartTask<StepTask>(drive, probe, value)) {}
  ~OperationWindow() { m_reaper.Adopt(std::move(m_step)); }
  OperationWindow(const OperationWindow&) = delete;
  OperationWindow& operator=(const OperationWindow&) = delete;

 private:
  CTaskReaper& m_reaper;
  std::unique_ptr<CWorkerThread> m_step;
};

void ReapUntilDestroyed(CTaskReaper& reaper, const StepProbe& probe) {
  while (!probe.destroyed) {
    reaper.ReapFinished();
    std::this_thread::yield();
  }
}

TEST(TaskReaperTest, StepLeftRunningByAClosedWindowFinishesAndIsJoined) {
  FakeDrive drive;
  StepProbe probe;
  {
    CTaskReaper reaper;
    {
      OperationWindow window(reaper, drive, probe, 7);
      probe.started.wait();
    }
    EXPECT_EQ(reaper.Count(), 1u);
    EXPECT_FALSE(probe.finished);
    EXPECT_FALSE(probe.destroyed);
    probe.gate.release();
  }
  EXPECT_TRUE(probe.finished);
  EXPECT_FALSE(probe.sawStop) << "a cancelled step runs to its own end";
  EXPECT_TRUE(probe.destroyed);
  EXPECT_FALSE(drive.lock.IsHeld());
  EXPECT_EQ(drive.writes, std::vector<int>{7});
}

TEST(TaskReaperTest, ReapsOnlyTheTasksThatHaveEnded) {
  FakeDrive drive;
  StepProbe first;
  StepProbe second;
  CTaskReaper reaper;
  reaper.Adopt(StartTask<StepTask>(drive, first, 1));
  first.started.wait();
  first.gate.release();  // the first step ends and releases the drive ...
  reaper.Adopt(StartTask<StepTask>(drive, second, 2));
  second.started.wait();  // ... so the second could take it
  ReapUntilDestroyed(reaper, first);
  EXPECT_FALSE(second.destroyed);
  EXPECT_EQ(reaper.Count(), 1u);
  second.gate.release();
  reaper.JoinAll(false);
  EXPECT_TRUE(second.destroyed);
  EXPECT_EQ(reaper.Count(), 0u);
  EXPECT_EQ(drive.writes, (std::vector<int>{1, 2}));
}

TEST(TaskReaperTest, AdoptingAnEndedTaskDestroysItAtOnce) {
  FakeDrive drive;
  StepProbe probe;
  CTaskReaper reaper;
  reaper.Adopt(nullptr);
  auto task = StartTask<StepTask>(drive, probe, 3);
  probe.gate.release();
  while (task->IsRunning()) std::this_thread::yield();
  reaper.Adopt(std::move(task));
  EXPECT_TRUE(probe.destroyed);
  EXPECT_EQ(reaper.Count(), 0u);
}

TEST(TaskReaperTest, JoinAllWithStopEndsTasksThatRunUntilStopped) {
  constexpr int kWorkers = 3;
  std::atomic<int> stopped{0};
  std::latch started(kWorkers);
  CTaskReaper reaper;
  for (int i = 0; i < kWorkers; ++i) {
    // Plain workers: the reaper must join them itself before destroying them.
    auto worker = std::make_unique<CWorkerThread>();
    CWorkerThread& self = *worker;
    ASSERT_TRUE(worker->Start([&self, &started, &stopped] {
      started.count_down();
      while (!self.SleepUnlessStopped(1h)) {
      }
      ++stopped;
    }));
    reaper.Adopt(std::move(worker));
  }
  started.wait();
  EXPECT_EQ(reaper.Count(), static_cast<std::size_t>(kWorkers));
  reaper.JoinAll(true);
  EXPECT_EQ(stopped, kWorkers);
  EXPECT_EQ(reaper.Count(), 0u);
}

}  // namespace

/*
 * Checks CWorkerThread and CWorkerTask. CWorkerThread runs one function on a thread and shares a
 * mailbox with the watching side: progress, status text, messages and a changed flag. CWorkerTask
 * is a subclass started through StartTask whose Run is the thread body. Progress runs from 0 to
 * 1000, and 1000 is shown once the thread has ended. SetProgressRange opens a window of the whole,
 * and SetProgressFraction places progress inside it. Start launches the thread, and Join waits for
 * it (optionally after requesting a stop) and releases it. RunWithProgress pairs a run with a
 * display function.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <limits>
#include <ostream>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// Nonsense fractions fed to SetProgressFraction; the cases require them to stay within 0..999.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sleeps until stopped; the long sleep shows that a stop request cuts it short.
void WaitForStop(CWorkerThread& worker) {
  // Loops because a false return means the sleep ran out without a stop request.
  while (!worker.SleepUnlessStopped(1h)) {
  }
}

// Busy-waits with yields; IsRunning turning false is the only signal that the thread body has
// returned.
void WaitUntilThreadEnded(const CWorkerThread& worker) {
  while (worker.IsRunning()) std::this_thread::yield();
}

// ---- Progress windows ------------------------------------------------------------------

struct ProgressStep {
  enum Kind { Range, Fraction } kind;
  double value;  // percent for Range, fraction for Fraction
  int expected;  // progress afterwards
};

struct ProgressCase {
  const char* name;
  std::vector<ProgressStep> steps;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

constexpr auto R = ProgressStep::Range;
constexpr auto F = ProgressStep::Fraction;

// The cases fix the window arithmetic. SetProgressRange(p) sets progress to the end of the
// previous window and opens a new window of p percent, where 0 means the rest up to 1000. A
// fraction lands at start + fraction × width, truncated and kept within 0..999. Trace of the
// second case: 30 opens 0..300, 0.5 gives 150, 0 opens 300..1000 and shows 300, 0.5 gives 300 +
// 350 = 650, and 1.0 would reach 1000 but shows 999.
const ProgressCase kProgressCases[] = {
    {"WholeWindowShowsAtMost999", {{R, 100, 0}, {F, 0.5, 500}, {F, 1.0, 999}, {F, 2.0, 999}}},
    {"RangeZeroSpansTheRestFromThePreviousEnd",
     {{R, 30, 0}, {F, 0.5, 150}, {R, 0, 300}, {F, 0.5, 650}, {F, 1.0, 999}}},
    {"RangeZeroOnAFreshWorkerSpansEverything", {{R, 0, 0}, {F, 0.25, 250}}},
    {"WindowsFollowOneAnother",
     {{R, 25, 0}, {F, 1.0, 250}, {R, 25, 250}, {F, 0.5, 375}, {R, 50, 500}, {F, 0.9, 950}}},
    {"NextWindowStartsAtThePreviousEndNotAtTheProgress", {{R, 40, 0}, {F, 0.1, 40}, {R, 60, 400}}},
    {"FractionIsTruncated", {{R, 100, 0}, {F, 0.1237, 123}, {R, 0, 999}}},
    {"FractionBeforeAnyRangeStaysAtZero", {{F, 0.7, 0}}},
    {"WindowsBeyondTheWholeNeverShowTheEnd",
     {{R, 50, 0}, {R, 50, 500}, {R, 0, 999}, {F, 0.5, 999}}},
    {"NonsenseFractionsStayInRange",
     {{R, 100, 0}, {F, -0.5, 0}, {F, kNaN, 0}, {F, kInfinity, 999}, {F, -kInfinity, 0}}},
    {"HugePercentStaysInRange",
     {{R, 2'000'000'000, 0}, {F, 0.5, 999}, {R, 2'000'000'000, 999}, {F, 1.0, 999}}},
};

class ProgressWindowTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressWindowTest, ProgressAfterEachStep) {
  CWorkerThread worker;
  int index = 0;
  for (const ProgressStep& step : GetParam().steps) {
    if (step.kind == ProgressStep::Range) {
      // The cast truncates the percent to int; the huge case still fits, since 2,000,000,000 is
      // below the int maximum.
      worker.SetProgressRange(static_cast<int>(step.value));
    } else {
      worker.SetProgressFraction(step.value);
    }
    EXPECT_EQ(worker.Progress(), step.expected) << "after step " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressWindowTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerThreadTest, SetProgressIsClampedToTheWhole) {
  CWorkerThread worker;
  worker.SetProgress(1500);
  // Unlike the windows, SetProgress may reach 1000 itself; only values outside 0..1000 are
  // clamped.
  EXPECT_EQ(worker.Progress(), 1000);
  worker.SetProgress(-3);
  EXPECT_EQ(worker.Progress(), 0);
}

// ---- Mailbox ---------------------------------------------------------------------------

TEST(WorkerThreadTest, FreshWorkerHasAnEmptyMailbox) {
  CWorkerThread worker;
  EXPECT_EQ(worker.Progress(), 0);
  EXPECT_FALSE(worker.TakeChanged());
  EXPECT_FALSE(worker.IsStopRequested());
  EXPECT_FALSE(worker.HoldsThread());
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.GetStatusText(), "");
  EXPECT_EQ(worker.TakeMessages(), "");
}

TEST(WorkerThreadTest, MessagesAreLinesTakenOnce) {
  CWorkerThread worker;
  worker.AppendMessage(std::string("Saved 12 parameters."));
  worker.AppendMessage("Drive restarted.");
  // Each AppendMessage adds a line ending in a newline, and TakeMessages hands back all pending
  // text and empties it.
  EXPECT_EQ(worker.TakeMessages(), "Saved 12 parameters.\nDrive restarted.\n");
  EXPECT_EQ(worker.TakeMessages(), "");
  worker.AppendMessage("dropped");
  worker.SetMessage("replaced");
  // SetMessage replaces the pending text, including the appended line, and adds no newline.
  EXPECT_EQ(worker.TakeMessages(), "replaced");
}

class TakeChangedTest : public ::testing::TestWithParam<int> {};

TEST_P(TakeChangedTest, IsTrueOnceAfterAnyNumberOfMarks) {
  CWorkerThread worker;
  const int marks = GetParam();
  for (int i = 0; i < marks; ++i) worker.MarkChanged();
  // Marks are not counted: any number of them gives one true, then false until the next mark.
  EXPECT_EQ(worker.TakeChanged(), marks > 0);
  EXPECT_FALSE(worker.TakeChanged());
}

INSTANTIATE_TEST_SUITE_P(Marks, TakeChangedTest, ::testing::Values(0, 1, 5),
                         [](const auto& info) { return "Marked" + std::to_string(info.param) + "Times"; });

TEST(WorkerThreadTest, ChangesMarkedByTheThreadAreTakenOnce) {
  CWorkerThread worker;
  std::latch marked(1);
  std::binary_semaphore markAgain(0);
  ASSERT_TRUE(worker.Start([&] {
    worker.MarkChanged();
    worker.MarkChanged();
    marked.count_down();
    markAgain.acquire();
    worker.MarkChanged();
  }));
  marked.wait();
  EXPECT_TRUE(worker.TakeChanged());
  EXPECT_FALSE(worker.TakeChanged());
  markAgain.release();
  worker.Join(false);
  // The mark made after the first take is still pending after Join, so it is reported once more.
  EXPECT_TRUE(worker.TakeChanged());
  EXPECT_FALSE(worker.TakeChanged());
}

// ---- Start and Join --------------------------------------------------------------------

class JoinWithoutThreadTest : public ::testing::TestWithParam<bool> {};

TEST_P(JoinWithoutThreadTest, ReturnsAtOnceAndLeavesProgress) {
  const bool requestStop = GetParam();
  CWorkerThread worker;
  worker.SetProgressRange(100);
  worker.SetProgressFraction(0.5);
  // With no thread to wait for, Join leaves progress at 500 rather than showing the end, but it
  // still records the stop request when asked.
  worker.Join(requestStop);
  EXPECT_EQ(worker.Progress(), 500);
  EXPECT_FALSE(worker.HoldsThread());
  EXPECT_EQ(worker.IsStopRequested(), requestStop);
}

INSTANTIATE_TEST_SUITE_P(StopRequest, JoinWithoutThreadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StopRequested" : "NoStopRequested"; });

TEST(WorkerThreadTest, JoinWithoutStopOnAnEndedThreadReleasesItAndShowsTheEnd) {
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start([&] {
    worker.SetProgressRange(100);
    worker.SetProgressFraction(0.5);
  }));
  WaitUntilThreadEnded(worker);
  // An ended thread is still held until Join releases it.
  EXPECT_TRUE(worker.HoldsThread());
  worker.Join(false);
  EXPECT_FALSE(worker.HoldsThread());
  EXPECT_EQ(worker.Progress(), 1000);
  EXPECT_FALSE(worker.IsStopRequested());
}

TEST(WorkerThreadTest, JoinWithoutStopWaitsForTheWorkToEnd) {
  CWorkerThread worker;
  std::binary_semaphore gate(0);
  std::atomic<bool> sawStop{true};
  ASSERT_TRUE(worker.Start([&] {
    gate.acquire();
    sawStop = worker.IsStopRequested();
    worker.SetStatusText("Done");
  }));
  // The gate is opened from another thread, so Join may already be waiting when the work
  // continues; either order must end the same way.
  std::thread opener([&] { gate.release(); });
  worker.Join(false);
  EXPECT_EQ(worker.GetStatusText(), "Done");
  // Join(false) never requests a stop, so the body saw none.
  EXPECT_FALSE(sawStop);
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.Progress(), 1000);
  opener.join();
}

TEST(WorkerThreadTest, JoinWithStopEndsAThreadThatRunsUntilStopped) {
  CWorkerThread worker;
  std::latch started(1);
  std::atomic<bool> sawStop{false};
  ASSERT_TRUE(worker.Start([&] {
    worker.SetProgressRange(100);
    worker.SetProgressFraction(0.3);
    started.count_down();
    WaitForStop(worker);
    sawStop = true;
  }));
  started.wait();
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_EQ(worker.Progress(), 300);
  // Join(true) requests the stop, which wakes WaitForStop, and then waits for the body to return.
  worker.Join(true);
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(worker.HoldsThread());
  EXPECT_EQ(worker.Progress(), 1000);
}

TEST(WorkerThreadTest, ThreadEndShowsTheEndWithoutAJoin) {
  CWorkerThread worker;
  // Returns early, as on a stop or a failure, without setting 1000 itself.
  ASSERT_TRUE(worker.Start([&] {
    worker.SetProgressRange(100);
    worker.SetProgressFraction(0.4);
  }));
  WaitUntilThreadEnded(worker);
  // The end shows 1000 as soon as the thread has returned, with no Join, even though the body left
  // progress at 400.
  EXPECT_EQ(worker.Progress(), 1000);
  worker.Join(true);
}

TEST(WorkerThreadTest, JoinFromItsOwnThreadOnlyRequestsTheStop) {
  CWorkerThread worker;
  std::atomic<bool> sawStop{false};
  ASSERT_TRUE(worker.Start([&] {
    // Joining from inside its own thread cannot wait for itself; it only requests the stop, and
    // the outer Join(false) then releases the thread.
    worker.Join(true);
    sawStop = worker.IsStopRequested();
  }));
  worker.Join(false);
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(worker.HoldsThread());
}

TEST(WorkerThreadTest, StartIsRefusedUntilTheHeldThreadIsJoinedAndThenClearsTheStop) {
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start([&] { WaitForStop(worker); }));
  // Refused while the first thread is still held.
  EXPECT_FALSE(worker.Start([] {}));
  worker.Join(true);
  std::atomic<bool> stopSeenByNextRun{true};
  ASSERT_TRUE(worker.Start([&] { stopSeenByNextRun = worker.IsStopRequested(); }));
  worker.Join(false);
  // The next Start clears the stop request left by the previous Join, so the new run sees none.
  EXPECT_FALSE(stopSeenByNextRun);
}

struct ThrowCase {
  const char* name;
  void (*body)();
  const char* expectedInStatus;
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

// A std::exception's what() text must appear in the status, and any other thrown value gives a
// status containing "unknown error". In both cases progress shows the end.
const ThrowCase kThrowCases[] = {
    {"StandardException", [] { throw std::runtime_error("port vanished"); }, "port vanished"},
    {"AnythingElse", [] { throw 42; }, "unknown error"},
};

class ThreadFailureTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ThreadFailureTest, EndsTheWorkWithTheFailureAsStatusText) {
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(GetParam().body));
  WaitUntilThreadEnded(worker);
  EXPECT_EQ(worker.Progress(), 1000);
  worker.Join(false);
  EXPECT_NE(worker.GetStatusText().find(GetParam().expectedInStatus), std::string::npos)
      << worker.GetStatusText();
}

INSTANTIATE_TEST_SUITE_P(Throws, ThreadFailureTest, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RunWithProgress -------------------------------------------------------------------

// What the Task Progress window does on its timer: shows progress until the end, then
// hands back the status text.
std::string WatchUntilDone(CWorkerThread& worker) {
  while (worker.Progress() != CWorkerThread::kProgressDone) std::this_thread::yield();
  return worker.GetStatusText();
}

TEST(WorkerThreadTest, RunWithProgressReturnsTheDisplaysResultAndJoins) {
  CWorkerThread worker;
  const std::string result = worker.RunWithProgress(
      [&] { worker.SetStatusText("Motion tasks could not be erased."); }, WatchUntilDone);
  // RunWithProgress returns what the display function returned, here the status text the body set,
  // and releases the thread before returning.
  EXPECT_EQ(result, "Motion tasks could not be erased.");
  EXPECT_FALSE(worker.HoldsThread());
}

TEST(WorkerThreadTest, RunWithProgressCancelledStopsTheThreadAndReturnsEmpty) {
  CWorkerThread worker;
  std::latch started(1);
  std::atomic<bool> stopped{false};
  const std::string result = worker.RunWithProgress(
      [&] {
        started.count_down();
        WaitForStop(worker);
        stopped = true;
        worker.SetStatusText("Stopped by the operator.");
      },
      [&](CWorkerThread& watched) {
        started.wait();
        watched.Join(true);  // Cancel
        return std::string();
      });
  // The status text set after the stop is not returned, because the display returned an empty
  // string.
  EXPECT_EQ(result, "");
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(worker.HoldsThread());
}

// ---- Tasks -----------------------------------------------------------------------------

struct TaskProbe {
  // started opens once Run has read its value; the other flags record what Run and the member
  // destructors observed.
  std::latch started{1};
  std::atomic<int> sawValue{0};
  std::atomic<bool> membersDestroyed{false};
  std::atomic<bool> membersAliveAtEnd{false};
  std::atomic<bool> sawStop{false};
};

// Tells the probe when the task's members are torn down.
class MemberSentinel {
 public:
  explicit MemberSentinel(TaskProbe& probe) : m_probe(probe) {}
  ~MemberSentinel() { m_probe.membersDestroyed = true; }
  MemberSentinel(const MemberSentinel&) = delete;
  MemberSentinel& operator=(const MemberSentinel&) = delete;

 private:
  TaskProbe& m_probe;
};

// Its Run reads a member set in the constructor's body and writes members until stopped.
class ValueTask : public CWorkerTask {
 public:
  // Assigns m_value in the body rather than the initializer list, so a Run that started before
  // construction finished would see 0.
  ValueTask(TaskProbe& probe, int value) : m_probe(probe) { m_value = value; }

 protected:
  void Run() override {
    m_probe.sawValue = m_value;
    m_probe.started.count_down();
    while (!SleepUnlessStopped(1h)) m_log.push_back(m_value);
    m_probe.sawStop = IsStopRequested();
    m_log.push_back(-1);
    m_probe.membersAliveAtEnd = !m_probe.membersDestroyed;
  }

 private:
  TaskProbe& m_probe;
  int m_value = 0;
  std::vector<int> m_log;
  // Declared last, so it is destroyed first among the members; Run checks it to tell whether the
  // members were already gone.
  MemberSentinel m_sentinel{m_probe};
};

TEST(WorkerTaskTest, RunsOnlyOnceFullyBuiltAndIsJoinedBeforeItsMembersGo) {
  TaskProbe probe;
  {
    const auto task = StartTask<ValueTask>(probe, 42);
    probe.started.wait();
    EXPECT_EQ(probe.sawValue, 42);
    EXPECT_TRUE(task->IsRunning());
  }
  // Leaving the block destroys the task, which must request a stop and wait for Run to return
  // while the members still exist.
  EXPECT_TRUE(probe.sawStop);
  EXPECT_TRUE(probe.membersAliveAtEnd);
  EXPECT_TRUE(probe.membersDestroyed);
}

}  // namespace

#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/Mutex.h"

// The base of every worker: one thread plus a small mailbox that the window polls on its
// timer (progress, a status text, report messages, a changed flag, a stop request).
//
// Progress is in thousandths; 1000 means the work is over and is shown only then, so an
// owner that waits for 1000 always sees the end: the thread sets it when its function
// returns, whatever the function did.
//
// Ownership: a worker is joined before it is destroyed. The base's destructor joins as a
// last resort, but by then a derived object's members are already gone; a class whose thread
// touches its own members is therefore a CWorkerTask created through StartTask, whose
// destruction joins first. A task that must outlive its owner goes to a CTaskReaper.
class CWorkerThread {
 public:
  static constexpr int kProgressDone = 1000;

  CWorkerThread() = default;
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Clears the stop request and leaves the rest of the mailbox as it is. False while a thread
  // is still held (join it first), and when no thread could be made: then the status text
  // says so and progress is 1000, so a polling owner still sees the end.
  bool Start(std::function<void()> threadFunction);

  // Starts the thread and hands this worker to a modal progress display (which polls it and
  // returns its result text: the status text at the end, empty after Cancel). The thread is
  // joined, with a stop request, before the result is returned, so none outlives the call.
  using ProgressDisplay = std::function<std::string(CWorkerThread&)>;
  std::string RunWithProgress(std::function<void()> threadFunction, const ProgressDisplay& display);

  // Waits until the thread has ended, asking it to stop first when requestStop is set; a
  // worker that held a thread then holds none and shows progress 1000. Without a thread it
  // returns at once. Called from the worker's own thread it only records the stop request,
  // since a thread cannot wait for its own end.
  void Join(bool requestStop);

  // True from Start until the thread function has returned.
  bool IsRunning() const;
  bool HoldsThread() const;

  // Asks the thread to stop without waiting for it, for an owner that hands it to a reaper.
  void RequestStop();
  bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
  // Sleeps up to the given time; a stop request ends the sleep early. True when stopped.
  bool SleepUnlessStopped(std::chrono::milliseconds duration);

  int Progress() const { return m_progress.load(std::memory_order_acquire); }
  // Clamped to 0..1000.
  void SetProgress(int progress);
  // Opens the next window: it starts at the previous window's end and spans the percentage
  // of the whole; 0 (or less) spans the rest up to 1000.
  void SetProgressRange(int percent);
  // Places progress inside the current window; only the end of the work shows 1000, so the
  // result is kept within 0..999.
  void SetProgressFraction(double fraction);

  void SetStatusText(std::string_view text);
  std::string GetStatusText() const;

  void AppendMessage(std::string_view text);
  void SetMessage(std::string_view text);
  std::string TakeMessages();

  void MarkChanged();
  bool TakeChanged();

 protected:
  // Guards the mailbox; derived workers may keep their own shared fields under it too.
  // Never hold it while waiting for the drive's lock.
  CMutex& WorkerLock() const { return m_lock; }

 private:
  void RunThread(const std::function<void()>& threadFunction);
  void ReportFailure(std::string_view text);
  bool OnOwnThread() const;
  void WaitUntilThreadEnded() const;

  mutable CMutex m_lock;
  std::thread m_thread;                  // under m_lock
  std::atomic<bool> m_threadEnded{true};
  std::atomic<bool> m_stopRequested{false};
  std::atomic<int> m_progress{0};
  int m_progressStart = 0;               // under m_lock
  int m_progressEnd = 0;                 // under m_lock
  bool m_changed = false;                // under m_lock
  std::string m_statusText;              // under m_lock
  std::string m_messageText;             // under m_lock

  // Lets a stop request cut a SleepUnlessStopped short.
  std::mutex m_stopWakeMutex;
  std::condition_variable m_stopWake;
};

template <typename Task>
class CStartedTask;

// A worker whose work is its Run(). Created only through StartTask: the thread starts once
// the whole object is built, and destroying it joins (with a stop request) before any of its
// members are torn down.
class CWorkerTask : public CWorkerThread {
 protected:
  virtual void Run() = 0;

 private:
  template <typename Task>
  friend class CStartedTask;
};

// The most-derived class of a started task: it has no members of its own, so its constructor
// body is the first point at which the whole task exists and its destructor the last.
template <typename Task>
class CStartedTask final : public Task {
  static_assert(std::is_base_of_v<CWorkerTask, Task>);

 public:
  template <typename... Args>
  explicit CStartedTask(Args&&... args) : Task(std::forward<Args>(args)...) {
    this->Start([this] { static_cast<CWorkerTask&>(*this).Run(); });
  }
  ~CStartedTask() override { this->Join(true); }
  CStartedTask(const CStartedTask&) = delete;
  CStartedTask& operator=(const CStartedTask&) = delete;
};

template <std::derived_from<CWorkerTask> Task, typename... Args>
std::unique_ptr<Task> StartTask(Args&&... args) {
  return std::make_unique<CStartedTask<Task>>(std::forward<Args>(args)...);
}

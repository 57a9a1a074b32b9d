#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/WorkerThread.h"

// Runs a window's drive exchanges in order on one thread, so the window never waits for the
// line. Each action runs on the thread and returns what the window does with its result; the
// window takes those replies on its timer and runs them on its own thread. Destroying the
// queue waits for the action under way and drops the rest, so no reply outlives its window.
class CDriveActionQueue : public CWorkerTask {
 public:
  using Reply = std::function<void()>;
  using Action = std::function<Reply()>;

  void Post(Action action);
  // The replies of the finished actions, oldest first.
  std::vector<Reply> TakeReplies();
  // Actions waiting or under way.
  size_t Pending() const;

 protected:
  void Run() override;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Action> m_actions;  // under m_mutex
  std::vector<Reply> m_replies;  // under m_mutex
  size_t m_running = 0;          // under m_mutex
};

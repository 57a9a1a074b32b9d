/*
 * Post appends an action to a mutex-guarded deque and wakes the worker; Run takes one action at a
 * time, counts it as running, runs it without the lock and keeps any non-empty reply, which
 * TakeReplies hands over and clears. Pending counts the running action too, so a caller sees work
 * until its reply is stored.
 */
#include "ops/DriveActionQueue.h"

#include <chrono>
#include <utility>

void CDriveActionQueue::Post(Action action) {
  {
    std::lock_guard lock(m_mutex);
    m_actions.push_back(std::move(action));
  }
  m_wake.notify_one();
}

std::vector<CDriveActionQueue::Reply> CDriveActionQueue::TakeReplies() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_replies, {});
}

size_t CDriveActionQueue::Pending() const {
  std::lock_guard lock(m_mutex);
  return m_actions.size() + m_running;
}

void CDriveActionQueue::Run() {
  constexpr auto kStopCheck = std::chrono::milliseconds(50);
  while (!IsStopRequested()) {
    Action action;
    {
      std::unique_lock lock(m_mutex);
      // Returns after 50 ms without an action, so a stop request is noticed even when nothing is
      // posted.
      if (!m_wake.wait_for(lock, kStopCheck, [this] { return !m_actions.empty(); })) continue;
      action = std::move(m_actions.front());
      m_actions.pop_front();
      ++m_running;
    }
    Reply reply = action();
    std::lock_guard lock(m_mutex);
    --m_running;
    if (reply) m_replies.push_back(std::move(reply));
  }
}

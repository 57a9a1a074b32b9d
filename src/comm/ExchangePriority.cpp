/*
 * Raise saves the calling thread's scheduling policy and parameters, then moves the thread to the
 * highest SCHED_FIFO priority. Restore reapplies the saved pair to whichever thread calls it, so
 * it must run on the raising thread. Any failed switch disables Raise for the whole process.
 */
#include "comm/ExchangePriority.h"

#include <atomic>

namespace {
// Once refused, the answer will not change for this process.
std::atomic<bool> g_realtimeRefused{false};

int HighestFifoPriority() {
  static const int highest = sched_get_priority_max(SCHED_FIFO);
  return highest;
}
}  // namespace

void CExchangePriority::Raise() {
  if (m_raised || g_realtimeRefused.load(std::memory_order_relaxed)) return;
  const pthread_t self = pthread_self();
  if (pthread_getschedparam(self, &m_savedPolicy, &m_savedParam) != 0) return;
  sched_param rt{};
  rt.sched_priority = HighestFifoPriority();
  if (pthread_setschedparam(self, SCHED_FIFO, &rt) != 0) {
    g_realtimeRefused.store(true, std::memory_order_relaxed);
    return;
  }
  m_raised = true;
}

void CExchangePriority::Restore() {
  if (!m_raised) return;
  pthread_setschedparam(pthread_self(), m_savedPolicy, &m_savedParam);
  m_raised = false;
}

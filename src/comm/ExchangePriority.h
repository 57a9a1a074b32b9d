#pragma once

#include <pthread.h>

// Real-time scheduling for the calling thread while one exchange is on the wire, so the
// answer is gathered without scheduling gaps. Where the system refuses (no CAP_SYS_NICE)
// it stays a no-op and stops asking. Restore is idempotent and also runs on destruction.
class CExchangePriority {
 public:
  CExchangePriority() = default;
  ~CExchangePriority() { Restore(); }
  CExchangePriority(const CExchangePriority&) = delete;
  CExchangePriority& operator=(const CExchangePriority&) = delete;

  void Raise();
  void Restore();
  bool IsRaised() const { return m_raised; }

 private:
  bool m_raised = false;
  int m_savedPolicy = SCHED_OTHER;
  sched_param m_savedParam{};
};

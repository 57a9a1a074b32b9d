#pragma once

#include <atomic>
#include <semaphore>

// The lock of a drive, the history and the windows: a binary semaphore, created free,
// waited for without limit. Not re-entrant: a thread that takes it twice waits for ever,
// so every sequence takes it once.
class CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock() {
    m_semaphore.acquire();
    m_held.store(true, std::memory_order_release);
  }
  void Unlock() {
    m_held.store(false, std::memory_order_release);
    m_semaphore.release();
  }
  bool TryLock() {
    if (!m_semaphore.try_acquire()) return false;
    m_held.store(true, std::memory_order_release);
    return true;
  }
  bool IsHeld() const { return m_held.load(std::memory_order_acquire); }

 private:
  std::binary_semaphore m_semaphore{1};
  std::atomic<bool> m_held{false};
};

// Holds a CMutex for one scope.
class CMutexLock {
 public:
  explicit CMutexLock(CMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CMutexLock() { m_mutex.Unlock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_mutex;
};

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

// Holds anything with Lock/Unlock (a CMutex, a drive) for one scope.
template <typename Lockable>
class CScopedLock {
 public:
  explicit CScopedLock(Lockable& lockable) : m_lockable(lockable) { m_lockable.Lock(); }
  ~CScopedLock() { m_lockable.Unlock(); }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

 private:
  Lockable& m_lockable;
};

using CMutexLock = CScopedLock<CMutex>;

#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/Mutex.h"
#include "base/WorkerThread.h"

// Takes over tasks whose owner goes away while they still run (an operation dialog that is
// cancelled lets its running step finish on its own) and joins and destroys each of them once
// it has ended, so no such thread is leaked or left touching freed memory.
//
// A kept task may still be using the drive: the reaper must be destroyed before the drive,
// i.e. declared after it by their common owner. Its destruction waits for every kept task.
class CTaskReaper {
 public:
  CTaskReaper() = default;
  ~CTaskReaper();
  CTaskReaper(const CTaskReaper&) = delete;
  CTaskReaper& operator=(const CTaskReaper&) = delete;

  // A task whose thread has already ended is joined and destroyed at once; tasks that ended
  // meanwhile are reaped on the way.
  void Adopt(std::unique_ptr<CWorkerThread> task);
  // Joins and destroys the kept tasks that have ended; returns how many. For the owner's timer.
  std::size_t ReapFinished();
  // Waits for every kept task, asking each to stop first when requestStop is set.
  void JoinAll(bool requestStop);
  std::size_t Count() const;

 private:
  using Tasks = std::vector<std::unique_ptr<CWorkerThread>>;
  Tasks TakeFinished();

  mutable CMutex m_lock;
  Tasks m_tasks;  // under m_lock
};

#include "base/TaskReaper.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Destroying a task joins it (CStartedTask does so itself; a plain worker needs the call).
void JoinAndDestroy(std::unique_ptr<CWorkerThread>& task, bool requestStop) {
  task->Join(requestStop);
  task.reset();
}

}  // namespace

// Without a stop request: the owner let these run to their own end, and they still may.
CTaskReaper::~CTaskReaper() { JoinAll(false); }

void CTaskReaper::Adopt(std::unique_ptr<CWorkerThread> task) {
  ReapFinished();
  if (!task) return;
  if (!task->IsRunning()) {
    JoinAndDestroy(task, false);
    return;
  }
  CMutexLock lock(m_lock);
  m_tasks.push_back(std::move(task));
}

// Joins happen outside the reaper's lock, so a task that itself hands work to the reaper
// cannot deadlock against it.
std::size_t CTaskReaper::ReapFinished() {
  Tasks finished = TakeFinished();
  for (auto& task : finished) JoinAndDestroy(task, false);
  return finished.size();
}

CTaskReaper::Tasks CTaskReaper::TakeFinished() {
  CMutexLock lock(m_lock);
  const auto firstFinished = std::stable_partition(
      m_tasks.begin(), m_tasks.end(), [](const auto& task) { return task->IsRunning(); });
  Tasks finished(std::make_move_iterator(firstFinished), std::make_move_iterator(m_tasks.end()));
  m_tasks.erase(firstFinished, m_tasks.end());
  return finished;
}

void CTaskReaper::JoinAll(bool requestStop) {
  Tasks all;
  {
    CMutexLock lock(m_lock);
    all.swap(m_tasks);
  }
  for (auto& task : all) JoinAndDestroy(task, requestStop);
}

std::size_t CTaskReaper::Count() const {
  CMutexLock lock(m_lock);
  return m_tasks.size();
}

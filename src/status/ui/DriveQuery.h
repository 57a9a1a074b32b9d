#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/WorkerThread.h"

// One drive exchange (or a short sequence) off the window's thread: Start runs the function
// on a worker and the window's timer collects its text with Take once it has ended. The
// function must touch only what outlives the worker (the drive), never the window.
class CDriveQuery {
 public:
  ~CDriveQuery() { Stop(); }

  // False while an earlier query still runs.
  bool Start(std::function<std::string()> query);
  bool Running() const { return m_worker && m_worker->Progress() != CWorkerThread::kProgressDone; }
  // The result once the query has ended, or nothing.
  std::optional<std::string> Take();
  void Stop();

 private:
  std::unique_ptr<CWorkerThread> m_worker;
};

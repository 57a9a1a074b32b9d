/*
 * Runs each query on a fresh CWorkerThread and hands back, once, its text or the worker's failure
 * status text.
 */
#include "status/ui/DriveQuery.h"

bool CDriveQuery::Start(std::function<std::string()> query) {
  if (Running()) return false;
  Stop();
  m_worker = std::make_unique<CWorkerThread>();
  CWorkerThread* worker = m_worker.get();
  // Only the worker pointer is captured, so the function's text goes to its own worker's messages.
  return worker->Start([worker, query = std::move(query)] { worker->SetMessage(query()); });
}

std::optional<std::string> CDriveQuery::Take() {
  if (!m_worker || m_worker->Progress() != CWorkerThread::kProgressDone) return std::nullopt;
  m_worker->Join(false);
  std::string text = m_worker->TakeMessages();
  const std::string failure = m_worker->GetStatusText();
  m_worker.reset();
  return failure.empty() ? text : failure;
}

void CDriveQuery::Stop() {
  if (!m_worker) return;
  m_worker->Join(true);
  m_worker.reset();
}

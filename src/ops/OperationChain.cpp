/*
 * Builds the step lists of the long drive operations and runs them one after another. Each step
 * pairs a caption with a lambda that starts a worker task on the drive. COperationChain calls
 * these lambdas in order, moving on in Poll once the running task reports kProgressDone with no
 * status text. The lambdas hold the drive by reference, so it must outlive the chain.
 */
#include "ops/OperationChain.h"

#include "ops/LongOperationTasks.h"

namespace {

OperationStep SaveStep(CDriveApi& drive, const OperationSettings& s) {
  // Durations are copied when the step is built, so a later change to the settings does not reach
  // a built chain.
  return {std::string(opstep::kSaveNV), [&drive, duration = s.saveNVDuration, timeout = s.saveNVTimeoutDuration] {
            return std::unique_ptr<CWorkerThread>(StartTask<CSaveNVTask>(drive, duration, timeout));
          }};
}

OperationStep ColdStartStep(CDriveApi& drive, const OperationSettings& s) {
  return {std::string(opstep::kColdStart), [&drive, duration = s.coldStartDuration] {
            return std::unique_ptr<CWorkerThread>(StartTask<CColdStartTask>(drive, duration, true));
          }};
}

}  // namespace

std::vector<OperationStep> SaveNVSteps(CDriveApi& drive, const OperationSettings& settings) {
  return {SaveStep(drive, settings)};
}

std::vector<OperationStep> LoadNVSteps(CDriveApi& drive) {
  return {{std::string(opstep::kLoadNV), [&drive] {
             return std::unique_ptr<CWorkerThread>(
                 StartTask<CLoadNVTask>(drive, longop::kLoadNVDuration, longop::kLoadNVTimeout));
           }}};
}

std::vector<OperationStep> ColdStartSteps(CDriveApi& drive, const OperationSettings& settings, bool saveNV,
                                          bool coldStart) {
  std::vector<OperationStep> steps;
  // Saving comes before the cold start when both are chosen.
  if (saveNV) steps.push_back(SaveStep(drive, settings));
  if (coldStart) steps.push_back(ColdStartStep(drive, settings));
  return steps;
}

std::vector<OperationStep> FactoryDefaultsSteps(CDriveApi& drive, const OperationSettings& settings,
                                                const FactoryDefaultsChoice& choice) {
  std::vector<OperationStep> steps;
  steps.push_back({std::string(opstep::kFactoryDefaults), [&drive, duration = settings.restoreFactoryDefaultsDuration] {
                     return std::unique_ptr<CWorkerThread>(StartTask<CSetFactoryDefaultsTask>(drive, duration));
                   }});
  if (choice.clearMotionTasks)
    steps.push_back({std::string(opstep::kClearMotionTasks),
                     [&drive, duration = settings.eraseAllMotionTasksDuration, list = choice.clearList] {
                       return std::unique_ptr<CWorkerThread>(StartTask<CEraseMotionTasksTask>(drive, duration, list));
                     }});
  if (choice.saveNV) steps.push_back(SaveStep(drive, settings));
  if (choice.coldStart) steps.push_back(ColdStartStep(drive, settings));
  return steps;
}

void COperationChain::Start() {
  // A second Start does nothing, also after ReleaseRunning.
  if (m_started) return;
  m_started = true;
  if (!m_steps.empty()) StartStep(0);
}

void COperationChain::StartStep(size_t index) {
  m_current = index;
  m_task = m_steps[index].start();
}

void COperationChain::Poll() {
  if (!m_task || m_task->Progress() < CWorkerThread::kProgressDone) return;
  // The task is joined before its status text is read, then dropped.
  m_task->Join(true);
  const std::string status = m_task->GetStatusText();
  m_task.reset();
  // A non-empty status text marks the step failed; with no task left, the chain now reads finished
  // and failed.
  if (!status.empty()) {
    m_failedStep = m_current;
    m_failureText = status;
    return;
  }
  // After the last step no task is started, which finishes the chain.
  if (m_current + 1 < m_steps.size()) StartStep(m_current + 1);
}

std::optional<size_t> COperationChain::RunningStep() const {
  if (!m_task) return std::nullopt;
  return m_current;
}

std::string COperationChain::RunningCaption() const { return m_task ? m_steps[m_current].caption : std::string(); }

int COperationChain::Progress() const { return m_task ? m_task->Progress() : CWorkerThread::kProgressDone; }

std::unique_ptr<CWorkerThread> COperationChain::ReleaseRunning() {
  m_started = true;
  return std::move(m_task);
}

// Stopping sets no failed step, so a stopped chain reads finished, not failed.
void COperationChain::Stop() {
  if (!m_task) return;
  m_task->Join(true);
  m_task.reset();
}

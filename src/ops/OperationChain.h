#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"

class CDriveApi;

// The durations and step choices of the long operations, as the settings keep them (already
// forced into their ranges). Seconds.
struct OperationSettings {
  double saveNVDuration = 53.0;
  double saveNVTimeoutDuration = 8.0;
  double coldStartDuration = 8.0;
  double restoreFactoryDefaultsDuration = 5.0;
  double eraseAllMotionTasksDuration = 10.0;
  bool setFactoryDefaultsAlsoClearsMTs = false;
  bool setFactoryDefaultsAlsoSaveNV = false;
  bool setFactoryDefaultsAlsoColdStart = false;
  bool coldStartAlsoSaveNV = false;
};

// The step captions, which are also the operation dialogs' check boxes.
namespace opstep {
inline constexpr std::string_view kSaveNV = "Save to non-volatile memory";
inline constexpr std::string_view kLoadNV = "Upload from non-volatile memory";
inline constexpr std::string_view kColdStart = "Cold start drive";
inline constexpr std::string_view kFactoryDefaults = "Set to factory defaults";
inline constexpr std::string_view kClearMotionTasks = "Clear all motion tasks";
}  // namespace opstep

// One step: its caption and how its task is started.
struct OperationStep {
  std::string caption;
  std::function<std::unique_ptr<CWorkerThread>()> start;
};

std::vector<OperationStep> SaveNVSteps(CDriveApi& drive, const OperationSettings& settings);
std::vector<OperationStep> LoadNVSteps(CDriveApi& drive);
// Cold start waits until the drive answers again.
std::vector<OperationStep> ColdStartSteps(CDriveApi& drive, const OperationSettings& settings, bool saveNV,
                                          bool coldStart);
struct FactoryDefaultsChoice {
  bool clearMotionTasks = false;
  bool saveNV = false;
  bool coldStart = false;
  // The RAM tasks to clear, from the snapshot of the drive's settings; without a snapshot the
  // erase reads them from the drive.
  std::optional<std::vector<int>> clearList;
};
// The factory reset always comes first, whatever its check box shows.
std::vector<OperationStep> FactoryDefaultsSteps(CDriveApi& drive, const OperationSettings& settings,
                                                const FactoryDefaultsChoice& choice);

// Runs steps one after another, for an operation dialog's timer or a command's loop. A step
// whose task ends with a status text ends the chain there: the later steps (a cold start
// after a failed save, say) would lose or hide what went wrong.
class COperationChain {
 public:
  explicit COperationChain(std::vector<OperationStep> steps) : m_steps(std::move(steps)) {}
  // A task still held is asked to stop and joined.
  ~COperationChain() = default;
  COperationChain(const COperationChain&) = delete;
  COperationChain& operator=(const COperationChain&) = delete;

  // Starts the first step; a chain without steps is finished at once.
  void Start();
  // Ends the running step once its task has reached 1000 and starts the next one.
  void Poll();

  bool IsStarted() const { return m_started; }
  bool IsFinished() const { return m_started && !m_task; }
  bool Failed() const { return m_failedStep.has_value(); }
  // The step now running, if any, and its caption (empty when none runs).
  std::optional<size_t> RunningStep() const;
  std::string RunningCaption() const;
  const std::vector<OperationStep>& Steps() const { return m_steps; }
  // The running task's progress, 1000 once the chain is finished.
  int Progress() const;
  std::optional<size_t> FailedStep() const { return m_failedStep; }
  const std::string& FailureText() const { return m_failureText; }

  // Hands over the running task without stopping it (a cancelled dialog leaves it to finish
  // what it does with the drive); the chain is then finished.
  std::unique_ptr<CWorkerThread> ReleaseRunning();
  // Asks the running task to stop and waits for it.
  void Stop();

 private:
  void StartStep(size_t index);

  std::vector<OperationStep> m_steps;
  bool m_started = false;
  size_t m_current = 0;
  std::unique_ptr<CWorkerThread> m_task;
  std::optional<size_t> m_failedStep;
  std::string m_failureText;
};

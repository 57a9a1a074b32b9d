#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"

class CDriveApi;
class CMotionTask;

// The drive operations that take seconds: save to and load from non-volatile memory, factory
// reset, cold start and the erase of every motion task. Each is a task (StartTask) that ends
// with progress 1000; a failure is its status text, empty on success. Durations are the
// expected lengths in seconds; progress creeps towards 99.9 % over them.
namespace longop {

// The load has no settings of its own.
inline constexpr double kLoadNVDuration = 3.0;
inline constexpr double kLoadNVTimeout = 3.0;
// The menu's erase waits this long, whatever the settings say.
inline constexpr double kEraseAllMotionTasksMenuDuration = 30.0;

// The waits the drive gives no end to (the factory reset until the drive is idle, the cold
// start until it answers) end after three times their expected length, and never before
// this, so a drive that is slower than its setting is not given up too early.
inline constexpr double kUpperBoundFactor = 3.0;
inline constexpr double kMinimumUpperBound = 10.0;
double UpperBound(double duration);

inline constexpr std::string_view kSaveNVNotResponding = "Save NV has timed out. Drive is not responding";
inline constexpr std::string_view kSaveNVNotIdle = "Save NV has timed out. Drive has not changed to idle state";
inline constexpr std::string_view kLoadNVNotIdle = "Load NV has timed out. Drive has not changed to idle state";
inline constexpr std::string_view kSaveNVNotStarted = "Save NV could not be started: ";
inline constexpr std::string_view kFactoryDefaultsNotResponding =
    "Set factory defaults has timed out. Drive is not responding";
inline constexpr std::string_view kFactoryDefaultsNotIdle =
    "Set factory defaults has timed out. Drive has not changed to idle state";
inline constexpr std::string_view kColdStartNotAnswering =
    "Cold start has timed out. Drive has not answered since it was restarted";
inline constexpr std::string_view kEraseAllFailed = "Unable to erase all motion tasks";
inline constexpr std::string_view kEraseTaskFailed = "Unable to clear motion task ";

// The motion tasks that the drive's erase leaves alone and that are cleared one by one: every
// defined one numbered 0 or above 180 (201..300 in practice), in slot order.
std::vector<int> ClearListFromSnapshot(std::span<const CMotionTask> slots);

}  // namespace longop

// Common to the tasks: the drive, the expected duration and the task's own clock.
class CLongOperationTask : public CWorkerTask {
 protected:
  CLongOperationTask(CDriveApi& drive, double duration) : m_drive(drive), m_duration(duration) {}

  void StartClock() { m_start = std::chrono::steady_clock::now(); }
  double Elapsed() const;
  // Elapsed time against the expected duration; the bar stays below 100 % until the end.
  void ShowElapsed() { SetProgressFraction(Elapsed() / m_duration); }
  // Ends the work: progress 1000, and the window sees the change.
  void Finish();

  CDriveApi& m_drive;
  const double m_duration;

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Writes "Save.Parameter" = 1 and waits, holding the drive's lock, until the drive reads it
// back as 0, or until duration + time-out have passed.
class CSaveNVTask : public CLongOperationTask {
 public:
  CSaveNVTask(CDriveApi& drive, double duration, double timeout)
      : CLongOperationTask(drive, duration), m_timeout(timeout) {}

 protected:
  void Run() override;

 private:
  const double m_timeout;
};

// "Load from non-volatile" and then "Command Status" until idle, holding the drive's lock.
class CLoadNVTask : public CLongOperationTask {
 public:
  CLoadNVTask(CDriveApi& drive, double duration, double timeout)
      : CLongOperationTask(drive, duration), m_timeout(timeout) {}

 protected:
  void Run() override;

 private:
  const double m_timeout;
};

// "Set factory defaults" and then "Command Status" until idle; the lock is taken for each
// exchange on its own. Gives up after UpperBound(duration).
class CSetFactoryDefaultsTask : public CLongOperationTask {
 public:
  CSetFactoryDefaultsTask(CDriveApi& drive, double duration)
      : CSetFactoryDefaultsTask(drive, duration, longop::UpperBound(duration)) {}
  CSetFactoryDefaultsTask(CDriveApi& drive, double duration, double upperBound)
      : CLongOperationTask(drive, duration), m_upperBound(upperBound) {}

 protected:
  void Run() override;

 private:
  const double m_upperBound;
};

// "Cold start", holding the drive's lock. With waitForAnswer the task ends once the drive
// answers "Ping" again (at most UpperBound(duration)); without, after the duration, since a
// drive restarting into firmware download mode does not answer.
class CColdStartTask : public CLongOperationTask {
 public:
  CColdStartTask(CDriveApi& drive, double duration, bool waitForAnswer)
      : CColdStartTask(drive, duration, waitForAnswer, longop::UpperBound(duration)) {}
  CColdStartTask(CDriveApi& drive, double duration, bool waitForAnswer, double upperBound)
      : CLongOperationTask(drive, duration), m_waitForAnswer(waitForAnswer), m_upperBound(upperBound) {}

 protected:
  void Run() override;

 private:
  const bool m_waitForAnswer;
  const double m_upperBound;
};

// The erase of every motion task: the drive's erase command for the EEPROM tasks, the full
// duration's wait, then an empty motion task for each number of the clear list. Without a
// list the defined RAM tasks (201..300) are read from the drive first, so none is missed
// when no snapshot of the drive's settings is at hand. A refused erase or clear is the status
// text, in the dialog's chain as in the menu command.
class CEraseMotionTasksTask : public CLongOperationTask {
 public:
  CEraseMotionTasksTask(CDriveApi& drive, double duration, std::optional<std::vector<int>> clearList)
      : CLongOperationTask(drive, duration), m_clearList(std::move(clearList)) {}

 protected:
  void Run() override;

 private:
  bool ReadRamTaskList(std::vector<int>& list);
  std::optional<std::vector<int>> m_clearList;
};

// The menu command's erase (run with "Task Progress"): the same work, counted as a long
// operation while its thread runs.
class CEraseAllMotionTasks : public CEraseMotionTasksTask {
 public:
  CEraseAllMotionTasks(CDriveApi& drive, double duration, std::optional<std::vector<int>> clearList)
      : CEraseMotionTasksTask(drive, duration, std::move(clearList)) {}

 protected:
  void Run() override;
};

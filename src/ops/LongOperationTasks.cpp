/*
 * Runs the drive operations that take seconds as worker tasks. Each one starts the drive's
 * command, then polls or waits while the bar shows elapsed time against the expected duration.
 * Every path that reaches its end calls Finish, which marks the change and sets the done progress;
 * a timeout or refusal stays as the status text. The save, load and cold start hold the drive's
 * lock through their whole wait, while the factory reset takes it only per exchange.
 */
#include "ops/LongOperationTasks.h"

#include <algorithm>

#include "base/LongOperation.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/MotionTask.h"
#include "params/PdidTypes.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPollPause = 100ms;
constexpr auto kColdStartPollPause = 50ms;
constexpr int kFirstRamTask = 201;
constexpr int kLastRamTask = 300;
constexpr int kLastEepromTask = 180;

std::string DriveErrorText(const CDriveApi& drive) { return std::string(ErrorText(drive.LastStatus())); }

// SetMotionTask's wait is never cut short: a task half-sent is worse than a late end.
bool NeverStop(int, int, void*) { return false; }

}  // namespace

namespace longop {

// Three times the duration, but at least 10 s: 2 s gives 10 and 5 s gives 15.
double UpperBound(double duration) { return std::max(duration * kUpperBoundFactor, kMinimumUpperBound); }

std::vector<int> ClearListFromSnapshot(std::span<const CMotionTask> slots) {
  std::vector<int> list;
  for (const auto& task : slots)
    if (task.IsDefined() && (task.number == 0 || task.number > kLastEepromTask)) list.push_back(task.number);
  return list;
}

}  // namespace longop

double CLongOperationTask::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CLongOperationTask::Finish() {
  MarkChanged();
  SetProgress(kProgressDone);
}

void CSaveNVTask::Run() {
  StartClock();
  SetProgressRange(100);
  {
    CDriveLock lock(m_drive);
    if (!m_drive.WritePDIDByName("Save.Parameter", CPDIDValue::Make(kTypeUnsignedByte, 1))) {
      SetStatusText(std::string(longop::kSaveNVNotStarted) + DriveErrorText(m_drive));
    } else {
      // Counts reads that got no answer, so the timeout text can tell a silent drive from one that
      // answers but stays busy.
      int failedReads = 0;
      MarkChanged();
      while (!SleepUnlessStopped(kPollPause)) {
        CPDIDValue value;
        if (!m_drive.ReadPDIDByName("Save.Parameter", value))
          ++failedReads;
        else if (value.Byte() == 0)
          break;
        MarkChanged();
        // The deadline is duration plus timeout counted from StartClock: 5 + 3 gives 8 s.
        if (Elapsed() > m_duration + m_timeout) {
          SetStatusText(failedReads > 0 ? longop::kSaveNVNotResponding : longop::kSaveNVNotIdle);
          break;
        }
        ShowElapsed();
        MarkChanged();
      }
    }
  }
  Finish();
}

void CLoadNVTask::Run() {
  StartClock();
  SetProgressRange(100);
  {
    CDriveLock lock(m_drive);
    // A refusal shows in the status that follows.
    m_drive.LoadNV();
    MarkChanged();
    while (!SleepUnlessStopped(kPollPause)) {
      uint16_t status = 0;
      // Only an answered status of 0 ends the wait; an unanswered query just polls again.
      if (m_drive.GetCommandStatus(status) && status == 0) break;
      MarkChanged();
      if (Elapsed() > m_duration + m_timeout) {
        SetStatusText(longop::kLoadNVNotIdle);
        break;
      }
      ShowElapsed();
      MarkChanged();
    }
    // Every value the drive held may have changed, the cached ones too.
    m_drive.ForgetDriveState();
  }
  Finish();
}

void CSetFactoryDefaultsTask::Run() {
  {
    CDriveLock lock(m_drive);
    // The command is sent before the clock starts, so its own exchange does not count toward the
    // bound.
    m_drive.SetFactoryDefaults();
  }
  StartClock();
  SetProgressRange(100);
  if (IsStopRequested()) return;
  const double bound = m_upperBound;
  int failedQueries = 0;
  for (;;) {
    if (SleepUnlessStopped(kPollPause)) return;
    // Elapsed is taken before the query, so a slow answer is judged by the time it was asked.
    const double elapsed = Elapsed();
    uint16_t status = 0;
    bool answered = false;
    {
      // The lock is taken per query, so other users of the drive can reach it between polls.
      CDriveLock lock(m_drive);
      answered = m_drive.GetCommandStatus(status);
    }
    if (answered && status == 0) break;
    if (!answered) ++failedQueries;
    MarkChanged();
    SetProgressFraction(elapsed / m_duration);
    if (elapsed > bound) {
      // Any unanswered query during the wait selects the not-responding text.
      SetStatusText(failedQueries > 0 ? longop::kFactoryDefaultsNotResponding : longop::kFactoryDefaultsNotIdle);
      break;
    }
    if (IsStopRequested()) return;
  }
  {
    CDriveLock lock(m_drive);
    m_drive.ForgetDriveState();
  }
  Finish();
}

void CColdStartTask::Run() {
  SetProgressRange(100);
  StartClock();
  const double bound = m_upperBound;
  {
    CDriveLock lock(m_drive);
    // Whether the drive acknowledged or not, only its answers afterwards tell.
    m_drive.ColdStart();
    while (!SleepUnlessStopped(kColdStartPollPause)) {
      const double elapsed = Elapsed();
      ShowElapsed();
      if (m_waitForAnswer) {
        // Each Ping is a single try, so a drive that is still restarting costs one attempt per
        // poll, not a series of retries.
        m_drive.SetSingleAttempt();
        CPDIDValue value;
        if (m_drive.ReadPDIDByName("Ping", value)) break;
        if (elapsed > bound) {
          SetStatusText(longop::kColdStartNotAnswering);
          break;
        }
      } else if (elapsed > m_duration) {
        break;
      }
      MarkChanged();
    }
  }
  Finish();
}

bool CEraseMotionTasksTask::ReadRamTaskList(std::vector<int>& list) {
  // A stop request or an unreadable task ends the read with false; for an unreadable task, its
  // number and the drive's error become the status text.
  for (int number = kFirstRamTask; number <= kLastRamTask; ++number) {
    if (IsStopRequested()) return false;
    CMotionTask task;
    if (!m_drive.GetMotionTask(number, task)) {
      SetStatusText("Unable to read motion task " + std::to_string(number) + ": " + DriveErrorText(m_drive));
      return false;
    }
    if (task.IsDefined()) list.push_back(number);
  }
  return true;
}

void CEraseMotionTasksTask::Run() {
  // The lock covers the list read, the erase, the whole wait and every clear.
  CDriveLock lock(m_drive);
  std::vector<int> clearList;
  if (m_clearList) {
    clearList = *m_clearList;
  } else if (!ReadRamTaskList(clearList)) {
    Finish();
    return;
  }
  uint32_t erased = 0;
  if (!m_drive.EraseAllMotionTasks(erased)) {
    SetStatusText(std::string(longop::kEraseAllFailed) + "\n" + DriveErrorText(m_drive));
    Finish();
    return;
  }
  MarkChanged();
  StartClock();
  SetProgressRange(100);
  // The drive gives no sign when its erase is over: the whole duration is waited.
  while (!SleepUnlessStopped(kPollPause)) {
    ShowElapsed();
    if (Elapsed() > m_duration) break;
  }
  if (IsStopRequested()) return;
  std::string refused;
  for (const int number : clearList) {
    if (m_drive.SetMotionTask(CMotionTask::Empty(static_cast<uint16_t>(number)), NeverStop, nullptr)) continue;
    // Refused numbers are joined with commas, giving for example "Unable to clear motion task 203,
    // 250: " followed by the drive's error.
    refused += (refused.empty() ? "" : ", ") + std::to_string(number);
  }
  if (!refused.empty()) SetStatusText(std::string(longop::kEraseTaskFailed) + refused + ": " + DriveErrorText(m_drive));
  Finish();
}

void CEraseAllMotionTasks::Run() {
  // The scope lasts for the whole inherited Run.
  CLongOperationScope longOperation;
  CEraseMotionTasksTask::Run();
}

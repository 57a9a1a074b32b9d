/*
 * Runs a ConfigPlan against a drive: the writes in order, then the optional auto-zero of the
 * analog input, then the reads, gathering results in a ConfigOutcome. Execute does the work with
 * stop and sleep passed in. This lets CConfigPageTask::Run check for a stop request between
 * exchanges, while RunConfigPlan runs the same steps on the calling thread without ever stopping.
 * Each exchange takes its own CDriveLock.
 */
#include "config/ConfigPageTask.h"

#include <functional>
#include <thread>

#include "config/ConfigRules.h"
#include "params/DriveBase.h"
#include "params/PdidTypes.h"

namespace {

using StopFn = std::function<bool()>;
using SleepFn = std::function<bool(std::chrono::milliseconds)>;  // true when stopped

constexpr std::string_view kAutoZeroTitle = "Auto Zero";

// True when written; a refusal or a failure is recorded in the outcome.
bool WriteOne(CDriveBase& drive, const ConfigWrite& write, ConfigOutcome& outcome) {
  CDriveLock lock(drive);
  // String PDIDs skip the range check and are written as text.
  if (TypeOfPdid(write.pdid) == kTypeString) {
    if (drive.WriteStringByName(write.pdid, write.text)) return true;
    outcome.failure = DriveFailureText(drive, "Write " + write.pdid);
    return false;
  }
  std::string message;
  // The range check and the write share this one lock hold.
  if (!CheckEntry(drive, write.pdid, write.value, message)) {
    outcome.refusedPdid = write.pdid;
    outcome.refusal = message;
    outcome.refusalTitle = write.refusalTitle;
    return false;
  }
  if (drive.WritePDIDByName(write.pdid, write.value)) return true;
  outcome.failure = DriveFailureText(drive, "Write " + write.pdid);
  return false;
}

void AutoZero(CDriveBase& drive, const ConfigPlan& plan, ConfigOutcome& outcome, const SleepFn& sleep) {
  BoundValue input;
  {
    CDriveLock lock(drive);
    input = ReadBound(drive, "ANIN1");
    if (!input.ok) {
      outcome.failure = DriveFailureText(drive, "Read ANIN1");
      return;
    }
  }
  outcome.values.Set("ANIN1", input);
  const int32_t value = IntegerOf(input.value);
  // When the value is out of range, the refusal is reported but the ANIN1 value read above stays
  // in the outcome.
  if (!AutoZeroAllowed(value)) {
    outcome.refusedPdid = "ANZERO1";
    outcome.refusal = AutoZeroRangeMessage(value);
    outcome.refusalTitle = kAutoZeroTitle;
    return;
  }
  {
    CDriveLock lock(drive);
    if (!drive.WritePDIDByName("ANZERO1", CPDIDValue::Make(TypeOfPdid("ANZERO1"), 1))) {
      outcome.failure = DriveFailureText(drive, "Write ANZERO1");
      return;
    }
  }
  // The sleep's stopped result is not used; the read loop checks stop itself.
  sleep(plan.autoZeroSettle);
}

ConfigOutcome Execute(CDriveBase& drive, const ConfigPlan& plan, const StopFn& stop, const SleepFn& sleep) {
  ConfigOutcome outcome;
  for (const ConfigWrite& write : plan.writes)
    if (stop() || !WriteOne(drive, write, outcome)) break;
  // Auto-zero runs only when every write succeeded.
  if (plan.autoZero && outcome.refusal.empty() && outcome.failure.empty() && !stop()) AutoZero(drive, plan, outcome, sleep);
  // Read back even after a refusal or failure, so the page shows what the drive holds.
  for (const std::string& pdid : plan.reads) {
    if (stop()) break;
    CDriveLock lock(drive);
    outcome.values.Set(pdid, ReadBound(drive, pdid));
  }
  return outcome;
}

}  // namespace

void CConfigPageTask::Run() {
  ConfigOutcome outcome = Execute(
      m_drive, m_plan, [this] { return IsStopRequested(); },
      [this](std::chrono::milliseconds pause) { return SleepUnlessStopped(pause); });
  {
    CMutexLock lock(WorkerLock());
    // The outcome is stored under the lock before the release store, so a reader that sees IsDone
    // true also sees the full outcome.
    m_outcome = std::move(outcome);
  }
  m_done.store(true, std::memory_order_release);
  // Called after the done flag is set, on the worker's thread.
  if (m_onDone) m_onDone();
}

ConfigOutcome CConfigPageTask::Outcome() const {
  CMutexLock lock(WorkerLock());
  // Returns a copy taken under the lock.
  return m_outcome;
}

ConfigOutcome RunConfigPlan(CDriveBase& drive, const ConfigPlan& plan) {
  return Execute(
      drive, plan, [] { return false; },
      [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
        return false;
      });
}

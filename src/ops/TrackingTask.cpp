/*
 * Keeps per-slot PDID watches for a worker thread. Add, remove and take change the slot array
 * under the worker lock. Each pass picks the due slots under that lock, reads them under the
 * drive's lock alone, then stores the values under the worker lock again. Public slot numbers are
 * 1-based and map to array index slot-1; numbers out of range are ignored.
 */
#include "ops/TrackingTask.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "base/LongOperation.h"
#include "comm/DriveApi.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"

void CTrackingTask::AddTracked(int slot, int pdid, std::chrono::milliseconds interval) {
  if (!ValidSlot(slot)) return;
  CMutexLock lock(WorkerLock());
  // Clearing lastRead makes the slot due on the very next pass, and the previous watch's queued
  // values are dropped.
  m_slots[static_cast<size_t>(slot - 1)] = Slot{pdid, interval, std::nullopt, {}};
}

bool CTrackingTask::AddTracked(int slot, std::string_view name, std::chrono::milliseconds interval) {
  const int pdid = CParameter::NumberFromName(name);
  // A name with no number returns false before touching the slot, so any previous watch in it
  // stays.
  if (pdid <= 0) return false;
  AddTracked(slot, pdid, interval);
  return true;
}

void CTrackingTask::RemoveTracked(int slot) {
  if (!ValidSlot(slot)) return;
  CMutexLock lock(WorkerLock());
  m_slots[static_cast<size_t>(slot - 1)] = Slot{};
}

std::optional<CPDIDValue> CTrackingTask::TakeTracked(int slot) {
  if (!ValidSlot(slot)) return std::nullopt;
  CMutexLock lock(WorkerLock());
  auto& values = m_slots[static_cast<size_t>(slot - 1)].values;
  if (values.empty()) return std::nullopt;
  const CPDIDValue value = values.front();
  values.pop_front();
  return value;
}

// The drive is read without the worker's lock held (a window waiting on that lock must not
// wait for a line time-out); the slots are copied first and the results stored after.
void CTrackingTask::Pass(std::chrono::steady_clock::time_point now) {
  struct Due {
    size_t index;
    int pdid;
  };
  std::vector<Due> due;
  {
    CMutexLock lock(WorkerLock());
    for (size_t i = 0; i < m_slots.size(); ++i) {
      const Slot& s = m_slots[i];
      // A slot is due when it was never read, or when its interval has passed since the pass that
      // last stored it. With 250 ms and passes at 0, 100, 200 and 300 ms, reads happen at 0 and
      // 300.
      if (s.pdid > 0 && (!s.lastRead || now - *s.lastRead >= s.interval)) due.push_back({i, s.pdid});
    }
  }
  if (due.empty()) return;
  std::vector<std::pair<Due, CPDIDValue>> read;
  {
    CDriveLock lock(m_drive);
    for (const Due& d : due) {
      CPDIDValue value;
      m_drive.SetSingleAttempt();
      const std::string description = "Tracking " + std::string(CParameter::NameFromNumber(static_cast<uint32_t>(d.pdid)));
      // After a failed read the rest are skipped; their lastRead stays, so they are due again on
      // the next pass.
      if (!m_drive.ReadPDID(d.pdid, value, description)) break;
      read.emplace_back(d, value);
    }
  }
  CMutexLock lock(WorkerLock());
  for (const auto& [d, value] : read) {
    Slot& s = m_slots[d.index];
    if (s.pdid != d.pdid) continue;  // the window changed the slot meanwhile
    // With 100 values queued, the oldest is dropped before the new one goes in.
    if (s.values.size() >= kMaxQueued) s.values.pop_front();
    s.values.push_back(value);
    s.lastRead = now;
  }
}

void CTrackingTask::Run() {
  if (m_registerAsPolling && m_drive.IsOnline()) {
    if (auto* online = dynamic_cast<CDriveApi*>(&m_drive))
      online->AddUnloggedTag(static_cast<int32_t>(::syscall(SYS_gettid)));
  }
  do {
    // The do-while makes the first pass run at once; the loop ends when SleepUnlessStopped reports
    // a stop.
    if (!IsLongOperationActive()) Pass(std::chrono::steady_clock::now());
  } while (!SleepUnlessStopped(kPassInterval));
}

/*
 * Stores, under one mutex, which PDIDs the online drive has, their descriptions, and its motion
 * task table. Presence is a bitset and descriptions an array of optionals, both indexed pdid-1 for
 * 1..kPdidTableSize. A single shared iteration position drives FirstPresent and NextPresent.
 * Getters return copies, so callers never hold references into the locked state.
 */
#include "params/DriveSettings.h"

void CDriveSettings::Clear() {
  CMutexLock lock(m_lock);
  m_position = 0;
  m_present.reset();
  // Clear also resets m_tasksComplete, because a refilled table cannot claim to be complete until
  // it has been read again.
  m_descriptions.fill(std::nullopt);
  m_tasks.Clear();
  m_tasksComplete = false;
}

void CDriveSettings::MarkPresent(int pdid) {
  CMutexLock lock(m_lock);
  if (InRange(pdid)) m_present.set(Index(pdid));
}

bool CDriveSettings::IsPresent(int pdid) const {
  CMutexLock lock(m_lock);
  return InRange(pdid) && m_present.test(Index(pdid));
}

int CDriveSettings::PresentCount() const {
  CMutexLock lock(m_lock);
  return static_cast<int>(m_present.count());
}

// This scans upward from start and records the hit as the position. With none left, the position
// parks at kPdidTableSize, so later NextPresent calls start past the end and keep returning -1.
int CDriveSettings::NextFrom(int start) {
  CMutexLock lock(m_lock);
  for (int pdid = start; pdid <= kPdidTableSize; ++pdid) {
    if (!m_present.test(Index(pdid))) continue;
    m_position = static_cast<uint32_t>(pdid);
    return pdid;
  }
  m_position = kPdidTableSize;
  return -1;
}

int CDriveSettings::FirstPresent() { return NextFrom(1); }

// The lock is dropped between reading the position and scanning. Two callers iterating at once
// share one position and skip each other's entries.
int CDriveSettings::NextPresent() {
  uint32_t position = 0;
  {
    CMutexLock lock(m_lock);
    position = m_position;
  }
  return NextFrom(static_cast<int>(position) + 1);
}

bool CDriveSettings::HasDescription(int pdid) const {
  CMutexLock lock(m_lock);
  return InRange(pdid) && m_descriptions[Index(pdid)].has_value();
}

bool CDriveSettings::DescriptionOf(int pdid, CPDIDDescription& description) const {
  CMutexLock lock(m_lock);
  if (!InRange(pdid) || !m_descriptions[Index(pdid)]) return false;
  description = *m_descriptions[Index(pdid)];
  return true;
}

void CDriveSettings::SetDescription(int pdid, const CPDIDDescription& description) {
  CMutexLock lock(m_lock);
  if (InRange(pdid)) m_descriptions[Index(pdid)] = description;
}

std::string CDriveSettings::NameOf(int pdid) const {
  CPDIDDescription description;
  return DescriptionOf(pdid, description) ? description.name : std::string();
}

// A linear scan over the descriptions, so the lowest matching number wins. Numbers without a
// description are skipped.
int CDriveSettings::NumberFromName(std::string_view name) const {
  CMutexLock lock(m_lock);
  for (int pdid = 1; pdid <= kPdidTableSize; ++pdid) {
    const auto& description = m_descriptions[Index(pdid)];
    if (description && description->name == name) return pdid;
  }
  return 0;
}

bool CDriveSettings::IsString(int pdid) const {
  CPDIDDescription description;
  return DescriptionOf(pdid, description) && description.type == kTypeString;
}

bool CDriveSettings::IsHidden(int pdid) const {
  CPDIDDescription description;
  return DescriptionOf(pdid, description) && (description.attribute & attr::kHidden) != 0;
}

void CDriveSettings::SetMotionTask(const CMotionTask& task) {
  CMutexLock lock(m_lock);
  m_tasks.Set(task);
}

CMotionTask CDriveSettings::MotionTask(int number) const {
  CMutexLock lock(m_lock);
  return m_tasks.Get(number);
}

CMotionTaskTable CDriveSettings::MotionTasks() const {
  CMutexLock lock(m_lock);
  // This returns a copy of the whole table, taken under the lock, so the caller can read it while
  // an upload keeps filling it.
  return m_tasks;
}

int CDriveSettings::DefinedTaskCount() const {
  CMutexLock lock(m_lock);
  return static_cast<int>(m_tasks.DefinedNumbers().size());
}

void CDriveSettings::SetMotionTasksComplete(bool complete) {
  CMutexLock lock(m_lock);
  m_tasksComplete = complete;
}

bool CDriveSettings::MotionTasksComplete() const {
  CMutexLock lock(m_lock);
  return m_tasksComplete;
}

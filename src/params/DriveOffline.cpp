/*
 * Keeps a whole drive configuration in memory and answers the CDriveBase calls from it. PDID
 * values sit in a fixed array indexed 1..kLastNumber, two PDIDs are held as strings, and motion
 * tasks are kept in an unordered list. Every call reports status 0 except a string call on a PDID
 * without a string slot. Any call that really alters the stored state sets m_changed, and writes
 * that leave the state as it was do not. That flag stays set until ClearChanged, so a save can
 * tell whether anything is new.
 */
#include "params/DriveOffline.h"

#include <algorithm>
#include <bit>

CDriveOffline::CDriveOffline(COfflineCollection* owner) : m_owner(owner), m_descriptions(kLastNumber + 1) {
  for (uint32_t number = 1; number <= kLastNumber; ++number) {
    CPDIDDescription description = DescribeFromTable(number);
    if (!description.IsPresent()) continue;
    // Only types 1..7 get a default value written; other present PDIDs keep just their
    // description.
    const bool numeric = description.type >= 1 && description.type <= 7;
    const CPDIDValue defaultValue = description.DefaultValue();
    m_descriptions[number] = std::move(description);
    // Defaults go through WritePDID, so any default that differs from an empty slot also sets
    // m_changed.
    if (numeric) WritePDID(static_cast<int>(number), defaultValue);
  }
  // This must run after the loop, or the table default written there would replace it. MakeFloat
  // takes the float's raw bits, hence the bit_cast.
  WritePDIDByName("KVP", CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(kFreshKvp)));
}

bool CDriveOffline::Connect() {
  SetLastStatus(0);
  return true;
}

bool CDriveOffline::IsOnline() {
  SetLastStatus(0);
  return false;
}

bool CDriveOffline::ReadPDID(int pdid, CPDIDValue& value, std::string_view) {
  SetLastStatus(0);
  // A number outside 1..2000 still succeeds, with an empty value rather than an error.
  value = InRange(pdid) ? m_values[static_cast<size_t>(pdid)] : CPDIDValue();
  return true;
}

bool CDriveOffline::ReadPDIDByName(std::string_view name, CPDIDValue& value) {
  return ReadPDID(NumberFromName(name), value);
}

bool CDriveOffline::WritePDID(int pdid, const CPDIDValue& value, std::string_view) {
  SetLastStatus(0);
  // There is nowhere to keep a number the drive cannot have; the value is dropped as a
  // drive drops a write to a PDID it lacks.
  if (!InRange(pdid)) return true;
  CPDIDValue& stored = m_values[static_cast<size_t>(pdid)];
  // Writing the value already held leaves m_changed untouched, so a download of identical values
  // does not mark the configuration for saving.
  if (CPDIDValue::Equal(stored, value)) return true;
  stored = value;
  m_changed = true;
  return true;
}

bool CDriveOffline::WritePDIDByName(std::string_view name, const CPDIDValue& value) {
  return WritePDID(NumberFromName(name), value);
}

bool CDriveOffline::ReadFullDescription(int pdid, CPDIDDescription& description) {
  SetLastStatus(0);
  // This reads the built-in table, not the descriptions kept through StoreDescription.
  description = pdid >= 0 ? DescribeFromTable(static_cast<uint32_t>(pdid)) : CPDIDDescription();
  return true;
}

// Only PDIDs 1008 and 1460 are strings here. Every other number has no slot, and the string calls
// fail with status 160.
std::string* CDriveOffline::StringSlot(int pdid) {
  if (pdid == static_cast<int>(kMotorNamePdid)) return &m_motorName;
  if (pdid == static_cast<int>(kSmartMotorNamePdid)) return &m_smartMotorName;
  return nullptr;
}

bool CDriveOffline::ReadString(int pdid, std::string& text) {
  const std::string* slot = StringSlot(pdid);
  if (!slot) {
    SetLastStatus(kNoStringParameter);
    return false;
  }
  SetLastStatus(0);
  text = *slot;
  return true;
}

bool CDriveOffline::ReadStringByName(std::string_view name, std::string& text) {
  return ReadString(NumberFromName(name), text);
}

bool CDriveOffline::WriteString(int pdid, std::string_view text) {
  std::string* slot = StringSlot(pdid);
  if (!slot) {
    SetLastStatus(kNoStringParameter);
    return false;
  }
  SetLastStatus(0);
  if (*slot != text) {
    *slot = std::string(text);
    m_changed = true;
  }
  return true;
}

bool CDriveOffline::WriteStringByName(std::string_view name, std::string_view text) {
  return WriteString(NumberFromName(name), text);
}

bool CDriveOffline::DisableDrive() {
  SetLastStatus(0);
  return true;
}

bool CDriveOffline::EnableDrive() {
  SetLastStatus(0);
  return true;
}

bool CDriveOffline::EraseAllMotionTasks(uint32_t& result) {
  SetLastStatus(0);
  // Losing the tasks is a change the next save must keep.
  if (!m_tasks.empty()) m_changed = true;
  m_tasks.clear();
  // Offline there is nothing to report, so the result is always 0.
  result = 0;
  return true;
}

bool CDriveOffline::GetMotionTask(int taskNumber, CMotionTask& task) {
  SetLastStatus(0);
  const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                  [&](const CMotionTask& stored) { return stored.number == taskNumber; });
  // A task never stored comes back as the empty task with that number, just as an undefined one
  // would.
  task = found != m_tasks.end() ? *found : CMotionTask::Empty(static_cast<uint16_t>(taskNumber));
  return true;
}

bool CDriveOffline::SetMotionTask(const CMotionTask& task, WaitCallback, void*) {
  SetLastStatus(0);
  const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                  [&](const CMotionTask& stored) { return stored.number == task.number; });
  if (found == m_tasks.end()) {
    m_tasks.push_back(task);
    m_changed = true;
  } else if (!(*found == task)) {
    *found = task;
    m_changed = true;
  }
  return true;
}

// There are no retries to limit offline, so this does nothing.
void CDriveOffline::SetSingleAttempt() {}

bool CDriveOffline::CheckRange(std::string_view name, const CPDIDValue& value, std::string& message) {
  SetLastStatus(0);
  return CheckRangeFromTable(name, value, message);
}

std::vector<uint32_t> CDriveOffline::HeldNumbers() const {
  std::vector<uint32_t> numbers;
  for (uint32_t number = 1; number <= kLastNumber; ++number) {
    // A type of 0 marks a slot that holds no value.
    if (m_values[number].Type() != 0) numbers.push_back(number);
  }
  if (!m_motorName.empty()) numbers.push_back(kMotorNamePdid);
  if (!m_smartMotorName.empty()) numbers.push_back(kSmartMotorNamePdid);
  return numbers;
}

std::vector<uint16_t> CDriveOffline::StoredTaskNumbers() const {
  std::vector<uint16_t> numbers;
  for (const CMotionTask& task : m_tasks) numbers.push_back(task.number);
  return numbers;
}

void CDriveOffline::SetName(std::string_view name) {
  if (m_name == name) return;
  m_name = std::string(name);
  m_changed = true;
}

CPDIDDescription CDriveOffline::StoredDescription(uint32_t number) const {
  // Out-of-range numbers get a default description instead of indexing past the vector.
  return number >= 1 && number <= kLastNumber ? m_descriptions[number] : CPDIDDescription();
}

void CDriveOffline::StoreDescription(uint32_t number, const CPDIDDescription& description) {
  if (number >= 1 && number <= kLastNumber) m_descriptions[number] = description;
}

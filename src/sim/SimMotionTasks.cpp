/*
 * Keeps motion task records in a fixed array of optional slots, one per valid task number, with
 * 1..180 and 201..300 packed into 280 consecutive slots. Set stores a record only when it counts
 * as defined and otherwise empties that slot, while Get answers with an empty record for unset or
 * invalid numbers. The static readers take fields straight from the little-endian record bytes.
 */
#include "sim/SimMotionTasks.h"

#include <algorithm>

#include "sim/SimFrames.h"

namespace {

// Field offsets within the record.
constexpr size_t kNumberAt = 0;
constexpr size_t kPositionAt = 2;
constexpr size_t kVelocityAt = 10;
constexpr size_t kAccelerationAt = 18;
constexpr size_t kDecelerationAt = 22;
constexpr size_t kControlAt = 26;
constexpr size_t kNextTaskAt = 38;
constexpr size_t kDelayAt = 40;

// Numbers 181..200 fall between the two ranges and are invalid.
constexpr int kEepromLast = 180;
constexpr int kRamFirst = 201;
constexpr int kRamLast = 300;
constexpr uint32_t kUndefinedControl = 0xFFFFFFFF;

// Writes width bytes lowest first; value 0xFFFF with width 2 gives FF FF.
void PutLE(CSimMotionTasks::Record& record, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) record[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool CSimMotionTasks::IsValidNumber(int number) {
  return (number >= 1 && number <= kEepromLast) || (number >= kRamFirst && number <= kRamLast);
}

bool CSimMotionTasks::IsEeprom(int number) { return number >= 1 && number <= kEepromLast; }

int CSimMotionTasks::NumberOf(std::span<const uint8_t, kRecordSize> record) {
  return simframe::GetLE16(record, kNumberAt);
}

int CSimMotionTasks::NextTaskOf(std::span<const uint8_t, kRecordSize> record) {
  return simframe::GetLE16(record, kNextTaskAt);
}

bool CSimMotionTasks::IsDefined(std::span<const uint8_t, kRecordSize> record) {
  return simframe::GetLE32(record, kControlAt) != kUndefinedControl &&
         simframe::GetLE32(record, kAccelerationAt) != 0 && simframe::GetLE32(record, kDecelerationAt) != 0;
}

// Leaves both ramps at zero, so IsDefined is false for every record built here.
CSimMotionTasks::Record CSimMotionTasks::EmptyRecord(int number) {
  Record record{};
  PutLE(record, kNumberAt, static_cast<uint16_t>(number), 2);
  PutLE(record, kPositionAt, ~uint64_t{0}, 8);
  PutLE(record, kVelocityAt, kUndefinedControl, 4);
  PutLE(record, kControlAt, kUndefinedControl, 4);
  PutLE(record, kNextTaskAt, 0xFFFF, 2);
  PutLE(record, kDelayAt, 0xFFFF, 2);
  return record;
}

// Shifts RAM numbers down by 20 to close the gap: task 180 maps to slot 179, task 201 to 180, and
// task 300 to 279. The number must already be valid.
size_t CSimMotionTasks::SlotOf(int number) {
  return static_cast<size_t>(number <= kEepromLast ? number - 1 : number - (kRamFirst - kEepromLast - 1) - 1);
}

CSimMotionTasks::Record CSimMotionTasks::Get(int number) const {
  if (!IsValidNumber(number)) return EmptyRecord(number);
  const auto& slot = m_slots[SlotOf(number)];
  return slot ? *slot : EmptyRecord(number);
}

bool CSimMotionTasks::Has(int number) const { return IsValidNumber(number) && m_slots[SlotOf(number)].has_value(); }

void CSimMotionTasks::Set(std::span<const uint8_t, kRecordSize> record) {
  // The slot comes from the number inside the record, so a record with an invalid number is
  // dropped.
  const int number = NumberOf(record);
  if (!IsValidNumber(number)) return;
  auto& slot = m_slots[SlotOf(number)];
  // Storing an undefined record deletes that task.
  if (!IsDefined(record)) {
    slot.reset();
    return;
  }
  slot.emplace();
  std::copy(record.begin(), record.end(), slot->begin());
}

void CSimMotionTasks::Clear(int number) {
  if (IsValidNumber(number)) m_slots[SlotOf(number)].reset();
}

int CSimMotionTasks::ClearEeprom() {
  int cleared = 0;
  for (int number = 1; number <= kEepromLast; ++number) {
    auto& slot = m_slots[SlotOf(number)];
    cleared += slot.has_value() ? 1 : 0;
    slot.reset();
  }
  return cleared;
}

void CSimMotionTasks::ClearRam() {
  for (int number = kRamFirst; number <= kRamLast; ++number) m_slots[SlotOf(number)].reset();
}

int CSimMotionTasks::DefinedCount() const {
  return static_cast<int>(
      std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot.has_value(); }));
}

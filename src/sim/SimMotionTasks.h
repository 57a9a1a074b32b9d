#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The drive's motion task slots: 1..180 kept in EEPROM, 201..300 in RAM. Each defined task
// is held as the 42-byte little-endian record that "Set motion task" carries.
class CSimMotionTasks {
 public:
  static constexpr size_t kRecordSize = 42;
  static constexpr size_t kSlotCount = 280;
  using Record = std::array<uint8_t, kRecordSize>;

  static bool IsValidNumber(int number);
  static bool IsEeprom(int number);

  // The fields the drive looks at.
  static int NumberOf(std::span<const uint8_t, kRecordSize> record);
  static int NextTaskOf(std::span<const uint8_t, kRecordSize> record);
  // A task exists when its control word is not all ones and it has both ramps.
  static bool IsDefined(std::span<const uint8_t, kRecordSize> record);
  // What an undefined slot reads as: control word all ones, no ramps.
  static Record EmptyRecord(int number);

  // The stored record, or the empty one; the number must be valid.
  Record Get(int number) const;
  bool Has(int number) const;
  // Stores a defined record in the slot of its number, or empties that slot.
  void Set(std::span<const uint8_t, kRecordSize> record);
  void Clear(int number);
  // Empties tasks 1..180; returns how many were defined.
  int ClearEeprom();
  void ClearRam();
  int DefinedCount() const;

 private:
  static size_t SlotOf(int number);

  std::array<std::optional<Record>, kSlotCount> m_slots{};
};

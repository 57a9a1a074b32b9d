#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "params/MotionTask.h"

// Every motion task slot of a drive: numbers 1..180 in slots 0..179 and 201..300 in slots
// 180..279 (181..200 do not exist). A slot is empty or owns one defined task.
class CMotionTaskTable {
 public:
  static constexpr size_t kSlots = 280;

  CMotionTaskTable() = default;
  CMotionTaskTable(const CMotionTaskTable& other) { Load(other); }
  CMotionTaskTable& operator=(const CMotionTaskTable& other) {
    if (this != &other) Load(other);
    return *this;
  }
  CMotionTaskTable(CMotionTaskTable&&) noexcept = default;
  CMotionTaskTable& operator=(CMotionTaskTable&&) noexcept = default;

  static int NumberOfSlot(size_t slot) { return slot < 180 ? static_cast<int>(slot) + 1 : static_cast<int>(slot) + 21; }
  // Nothing for a number that names no slot.
  static std::optional<size_t> SlotOfNumber(int number);

  // A copy of the task, or the empty task of that number (also for an invalid number).
  CMotionTask Get(int number) const;
  // An undefined task empties the slot; an invalid number changes nothing (false).
  bool Set(const CMotionTask& task);
  // Empties every slot, then copies the other table's defined tasks.
  void Load(const CMotionTaskTable& other);
  void Clear();

  std::vector<int> DefinedNumbers(bool ramOnly = false) const;
  std::vector<int> EmptyNumbers() const;
  static std::vector<int> AllNumbers();
  // Numbers whose slots differ (by task equality), in slot order.
  std::vector<int> DifferingNumbers(const CMotionTaskTable& other) const;
  bool Equals(const CMotionTaskTable& other) const { return DifferingNumbers(other).empty(); }
  // Tasks 1..180 count by their fields; a slot that is empty in one table and not in the
  // other counts for every number.
  bool EepromEquals(const CMotionTaskTable& other) const;

 private:
  std::array<std::unique_ptr<CMotionTask>, kSlots> m_slots;
};

/*
 * Maps task numbers to a fixed array of 280 owned slots and answers questions over the whole
 * table. SlotOfNumber and NumberOfSlot are inverses that skip the gap 181..200. Set and Load keep
 * the rule that a filled slot holds only a defined task, so Get can hand out the empty task for
 * any unfilled or invalid number, and the comparisons treat an empty slot as that empty task.
 */
#include "params/MotionTaskTable.h"

std::optional<size_t> CMotionTaskTable::SlotOfNumber(int number) {
  if (!CMotionTask::IsValidNumber(number)) return std::nullopt;
  // For example 1 gives slot 0, 180 gives 179, 201 gives 180 and 300 gives 279.
  return static_cast<size_t>(number <= 180 ? number - 1 : number - 21);
}

CMotionTask CMotionTaskTable::Get(int number) const {
  const auto slot = SlotOfNumber(number);
  if (slot && m_slots[*slot]) return *m_slots[*slot];
  // An invalid number such as 190 also lands here and yields the empty task numbered 190.
  return CMotionTask::Empty(static_cast<uint16_t>(number));
}

bool CMotionTaskTable::Set(const CMotionTask& task) {
  const auto slot = SlotOfNumber(task.number);
  if (!slot) return false;
  // Storing an undefined task would break the rule that a filled slot means a defined task, which
  // DefinedNumbers and EmptyNumbers rely on.
  if (task.IsDefined())
    m_slots[*slot] = std::make_unique<CMotionTask>(task);
  else
    m_slots[*slot].reset();
  return true;
}

void CMotionTaskTable::Load(const CMotionTaskTable& other) {
  // Because it clears first, loading a table into itself would empty it; the copy assignment
  // guards against that.
  Clear();
  for (size_t slot = 0; slot < kSlots; ++slot)
    if (other.m_slots[slot] && other.m_slots[slot]->IsDefined())
      m_slots[slot] = std::make_unique<CMotionTask>(*other.m_slots[slot]);
}

void CMotionTaskTable::Clear() {
  for (auto& slot : m_slots) slot.reset();
}

std::vector<int> CMotionTaskTable::DefinedNumbers(bool ramOnly) const {
  std::vector<int> numbers;
  // Slot 180 holds task 201, the first RAM number.
  for (size_t slot = ramOnly ? 180 : 0; slot < kSlots; ++slot)
    if (m_slots[slot]) numbers.push_back(NumberOfSlot(slot));
  return numbers;
}

std::vector<int> CMotionTaskTable::EmptyNumbers() const {
  std::vector<int> numbers;
  for (size_t slot = 0; slot < kSlots; ++slot)
    if (!m_slots[slot]) numbers.push_back(NumberOfSlot(slot));
  return numbers;
}

std::vector<int> CMotionTaskTable::AllNumbers() {
  std::vector<int> numbers;
  for (size_t slot = 0; slot < kSlots; ++slot) numbers.push_back(NumberOfSlot(slot));
  return numbers;
}

std::vector<int> CMotionTaskTable::DifferingNumbers(const CMotionTaskTable& other) const {
  std::vector<int> numbers;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    const int number = NumberOfSlot(slot);
    // Going through Get makes an empty slot compare as the empty task of its number.
    if (!(Get(number) == other.Get(number))) numbers.push_back(number);
  }
  return numbers;
}

bool CMotionTaskTable::EepromEquals(const CMotionTaskTable& other) const {
  for (size_t slot = 0; slot < kSlots; ++slot) {
    // A task that appears or goes away counts in every slot, RAM ones too.
    if (static_cast<bool>(m_slots[slot]) != static_cast<bool>(other.m_slots[slot])) return false;
    const int number = NumberOfSlot(slot);
    // RAM tasks 201..300 count only through the presence check above, not by their fields.
    if (CMotionTask::IsEepromNumber(number) && !(Get(number) == other.Get(number))) return false;
  }
  return true;
}

/*
 * Describes motion tasks and their control words, and converts tasks to and from texts. kMoveTypes
 * maps the move-type bits of the control word to each type's short list text and its longer text.
 * ComposeControlWord builds a word from a move type, an end condition, a next task and a dwell.
 * Undefined tasks are turned into the empty task for their number, both in FromFields and in
 * operator==. SetFromTexts parses into a copy and commits only when every field parses.
 */
#include "params/MotionTask.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace {

// REL REG- has the same low bits as REL REG+ plus 0x8000, so MoveType must compare the whole
// masked word, not just the low bits.
constexpr MotionMoveTypeInfo kMoveTypes[] = {
    {MotionMoveType::kAbsolute, 0x0000, "ABS", "Absolute Move"},
    {MotionMoveType::kRelativeInPosition, 0x0001, "REL INPOS", "Relative Move (IN-POSITION)"},
    {MotionMoveType::kRelativeWithMemory, 0x0003, "REL", "Relative Move With Memory"},
    {MotionMoveType::kRelativeWithoutMemory, 0x0005, "REL ACT", "Relative Move Without Memory"},
    {MotionMoveType::kRegistrationPlus, 0x0007, "REL REG+", "Registration Move (+ Latch)"},
    {MotionMoveType::kRegistrationMinus, 0x8007, "REL REG-", "Registration Move (-Latch)"},
};

constexpr uint32_t kNextTaskBit = 0x8;
constexpr uint32_t kAlwaysSetBit = 0x2000;
constexpr uint32_t kDwellBit = 0x80;

// How each choice changes the type bits of a word that starts at 0.
struct TypeEdit {
  MotionMoveType type;
  uint32_t clear;
  uint32_t set;
};
constexpr TypeEdit kTypeEdits[] = {
    {MotionMoveType::kRelativeWithMemory, 0x8004, 3},
    {MotionMoveType::kRelativeWithoutMemory, 0x8002, 5},
    {MotionMoveType::kAbsolute, 0x8007, 0},
    {MotionMoveType::kRegistrationPlus, 0x8000, 7},
    {MotionMoveType::kRegistrationMinus, 0, 0x8007},
    {MotionMoveType::kRelativeInPosition, 0x8007, 1},
};

template <typename T>
bool ParseDecimal(const std::optional<std::string>& text, T& out) {
  // A missing text leaves the field as it was and counts as success, while an empty text fails.
  if (!text) return true;
  const char* first = text->data();
  const char* last = first + text->size();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc{} || end != last || text->empty()) return false;
  // 32-bit words are written signed ("%d"), so their texts may be negative; a 16-bit field
  // takes -1 for "all ones" (an empty slot's next task and dwell).
  using Limits = std::numeric_limits<T>;
  if constexpr (std::is_unsigned_v<T>) {
    // For a 32-bit word, "-1" parses to 0xFFFFFFFF. For a 16-bit field, -1 gives 65535, and -2 is
    // refused.
    const int64_t lowest = sizeof(T) == 4 ? std::numeric_limits<int32_t>::min() : -1;
    if (value < lowest || value > static_cast<int64_t>(Limits::max())) return false;
  }
  out = static_cast<T>(value);
  return true;
}

std::string Decimal(int64_t value) { return std::to_string(value); }
// Words are printed as signed, so 0xFFFFFFFF becomes "-1", which ParseDecimal reads back to the
// same bits.
std::string Decimal(uint32_t word) { return std::to_string(static_cast<int32_t>(word)); }
std::string Decimal(uint16_t value) { return std::to_string(value); }

}  // namespace

std::span<const MotionMoveTypeInfo> MotionMoveTypes() { return kMoveTypes; }

std::string_view EndConditionText(MotionEndCondition condition) {
  return condition == MotionEndCondition::kBlended ? "Next Task as Blended Move" : "None";
}

CMotionTask CMotionTask::Empty(uint16_t number) { return FromFields(EmptyMotionTask(number)); }

bool CMotionTask::IsDefined() const { return !IsUndefinedTask(ToFields()); }

MotionTaskFields CMotionTask::ToFields() const {
  return {number, position, velocity, acceleration, deceleration, controlWord, nextTask, dwell};
}

CMotionTask CMotionTask::FromFields(const MotionTaskFields& fields) {
  // An undefined task is normalized to the empty task for its number, so stray field values never
  // survive into the task.
  const MotionTaskFields& f = IsUndefinedTask(fields) ? EmptyMotionTask(fields.taskNumber) : fields;
  CMotionTask task;
  task.number = f.taskNumber;
  task.position = f.targetPosition;
  task.velocity = f.velocity;
  task.acceleration = f.acceleration;
  task.deceleration = f.deceleration;
  task.controlWord = f.controlWord;
  task.nextTask = f.nextTask;
  task.dwell = f.delay;
  return task;
}

// A pattern not in kMoveTypes yields nullopt, and MoveTypeText yields an empty view in the same
// case.
std::optional<MotionMoveType> CMotionTask::MoveType() const {
  for (const auto& info : kMoveTypes)
    if ((controlWord & kMoveTypeMask) == info.bits) return info.type;
  return std::nullopt;
}

std::string_view CMotionTask::MoveTypeText() const {
  for (const auto& info : kMoveTypes)
    if ((controlWord & kMoveTypeMask) == info.bits) return info.listText;
  return {};
}

uint32_t CMotionTask::ComposeControlWord(MotionMoveType type, MotionEndCondition end, int nextTask, int dwell) {
  uint32_t word = 0;
  // Each type has one row, so exactly one edit applies. For REL with a next task, the edit gives 3
  // and the next-task bit makes 0xB. The end-condition bits are handled next, and 0x2000 is always
  // ORed in at the end.
  for (const auto& edit : kTypeEdits) {
    if (edit.type != type) continue;
    word = (word & ~edit.clear) | edit.set;
  }
  word = nextTask != 0 ? word | kNextTaskBit : word & ~kNextTaskBit;
  if (end == MotionEndCondition::kNone)
    word = dwell != 0 ? (word & ~0x170u) | kDwellBit : word & ~kEndConditionMask;
  else
    word = (word & ~0x1E0u) | kBlendedBits;
  return word | kAlwaysSetBit;
}

CMotionTask::Texts CMotionTask::ToTexts() const {
  return {Decimal(number),       Decimal(position),    Decimal(velocity), Decimal(acceleration),
          Decimal(deceleration), Decimal(controlWord), Decimal(dwell),    Decimal(nextTask)};
}

bool CMotionTask::SetFromTexts(const Texts& texts, std::string* badField) {
  CMotionTask changed = *this;
  struct Step {
    const char* name;
    bool ok;
  };
  // Every field is parsed before any check, and the loop then reports the first failure in this
  // order.
  const Step steps[] = {
      {"number", ParseDecimal(texts.number, changed.number)},
      {"position", ParseDecimal(texts.position, changed.position)},
      {"velocity", ParseDecimal(texts.velocity, changed.velocity)},
      {"acceleration", ParseDecimal(texts.acceleration, changed.acceleration)},
      {"deceleration", ParseDecimal(texts.deceleration, changed.deceleration)},
      {"control word", ParseDecimal(texts.controlWord, changed.controlWord)},
      {"dwell", ParseDecimal(texts.dwell, changed.dwell)},
      {"next task", ParseDecimal(texts.nextTask, changed.nextTask)},
  };
  for (const auto& step : steps) {
    if (step.ok) continue;
    if (badField != nullptr) *badField = step.name;
    return false;
  }
  *this = changed;
  return true;
}

bool operator==(const CMotionTask& a, const CMotionTask& b) {
  // Two undefined tasks are equal whatever their numbers, and a defined task never equals an
  // undefined one. Defined tasks also compare their reserved fields.
  if (!a.IsDefined() || !b.IsDefined()) return a.IsDefined() == b.IsDefined();
  return a.number == b.number && a.reserved0 == b.reserved0 && a.position == b.position &&
         a.velocity == b.velocity && a.reserved1 == b.reserved1 && a.acceleration == b.acceleration &&
         a.deceleration == b.deceleration && a.controlWord == b.controlWord && a.reserved2 == b.reserved2 &&
         a.dwell == b.dwell && a.nextTask == b.nextTask && a.reserved3 == b.reserved3;
}

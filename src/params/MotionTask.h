#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "params/MotionTaskRecord.h"

// The move types the editor offers, by the control word's type bits (mask 0x8007).
enum class MotionMoveType {
  kAbsolute,              // 0
  kRelativeInPosition,    // 1
  kRelativeWithMemory,    // 3
  kRelativeWithoutMemory, // 5
  kRegistrationPlus,      // 7
  kRegistrationMinus,     // 0x8007
};

enum class MotionEndCondition { kNone, kBlended };

struct MotionMoveTypeInfo {
  MotionMoveType type;
  uint32_t bits;               // control word & 0x8007
  std::string_view listText;   // the list's "Move Type" column
  std::string_view choiceText; // the editor's choice
};
// In the order the editor lists them.
std::span<const MotionMoveTypeInfo> MotionMoveTypes();
std::string_view EndConditionText(MotionEndCondition condition);

// One motion task as the tool keeps it. Task numbers 1..180 live in the drive's EEPROM,
// 201..300 in its RAM.
class CMotionTask {
 public:
  static constexpr uint32_t kMoveTypeMask = 0x8007;
  static constexpr uint32_t kEndConditionMask = 0x1F0;
  static constexpr uint32_t kBlendedBits = 0x10;
  static constexpr uint16_t kNoNextTask = 0xFFFF;

  uint16_t number = 0;  // 0 for the homing row
  uint32_t reserved0 = 0;
  int64_t position = 0;
  uint32_t velocity = 0;  // RPM
  uint32_t reserved1 = 0;
  uint32_t acceleration = 0;  // RPM/s
  uint32_t deceleration = 0;  // RPM/s
  uint32_t controlWord = 0;
  uint16_t reserved2 = 0;
  uint16_t dwell = 0;  // ms
  uint16_t nextTask = 0;
  uint32_t reserved3 = 0;

  // Sending the empty task clears the slot in the drive.
  static CMotionTask Empty(uint16_t number);
  static bool IsValidNumber(int number) { return (number >= 1 && number <= 180) || (number >= 201 && number <= 300); }
  static bool IsEepromNumber(int number) { return number >= 1 && number <= 180; }

  bool IsDefined() const;
  MotionTaskFields ToFields() const;
  // A task read back undefined becomes the empty task of that number.
  static CMotionTask FromFields(const MotionTaskFields& fields);

  // The move type of the control word; none for type bits the editor does not know.
  std::optional<MotionMoveType> MoveType() const;
  // The list's texts: "ABS", "REL INPOS", ... or empty; "Blended" or empty.
  std::string_view MoveTypeText() const;
  std::string_view EndConditionListText() const { return IsBlended() ? "Blended" : ""; }
  bool IsBlended() const { return (controlWord & kEndConditionMask) == kBlendedBits; }
  MotionEndCondition EndCondition() const {
    return IsBlended() ? MotionEndCondition::kBlended : MotionEndCondition::kNone;
  }
  bool IsAbsolute() const { return (controlWord & kMoveTypeMask) == 0; }
  // Next task as the editor shows it: 0xFFFF (none) is -1.
  int NextTaskShown() const { return nextTask == kNoNextTask ? -1 : nextTask; }

  // The control word the editor makes of its choices.
  static uint32_t ComposeControlWord(MotionMoveType type, MotionEndCondition end, int nextTask, int dwell);

  // Decimal texts of number, position, velocity, acceleration, deceleration, control word,
  // dwell and next task, in that order.
  struct Texts {
    std::optional<std::string> number, position, velocity, acceleration, deceleration, controlWord, dwell, nextTask;
  };
  Texts ToTexts() const;
  // Absent texts leave their fields alone. A text that is not a whole decimal number of the
  // field's range changes nothing and names the field in `badField`.
  bool SetFromTexts(const Texts& texts, std::string* badField = nullptr);

  // Two empty tasks are equal; otherwise every field counts, reserved ones too.
  friend bool operator==(const CMotionTask& a, const CMotionTask& b);
};

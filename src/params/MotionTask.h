#pragma once

#include <cstdint>

#include "params/MotionTaskRecord.h"

// One motion task as the tool keeps it. Task numbers 1..180 live in the drive's EEPROM,
// 201..300 in its RAM.
class CMotionTask {
 public:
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

  // Two empty tasks are equal; otherwise every field counts, reserved ones too.
  friend bool operator==(const CMotionTask& a, const CMotionTask& b);
};

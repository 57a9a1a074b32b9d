#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The motion task values that travel between the tool and the drive. The editor's own
// task class keeps more (reserved words, equality rules); this is what the messages need.
struct MotionTaskFields {
  uint16_t taskNumber = 0;
  int64_t targetPosition = 0;
  uint32_t velocity = 0;
  uint32_t acceleration = 0;
  uint32_t deceleration = 0;
  uint32_t controlWord = 0;
  uint16_t nextTask = 0;
  uint16_t delay = 0;

  friend bool operator==(const MotionTaskFields&, const MotionTaskFields&) = default;
};

inline constexpr uint32_t kUndefinedControlWord = 0xFFFFFFFF;

// A slot the drive holds nothing for: control word all ones, or no acceleration or
// deceleration (the drive could not run such a move).
bool IsUndefinedTask(const MotionTaskFields& task);

// What an empty slot looks like: sending it clears the task in the drive, and a task read
// back undefined is replaced by it.
MotionTaskFields EmptyMotionTask(uint16_t taskNumber);

// The 42-byte motion task record of "Set motion task" and "Get motion task", every field
// little-endian on the wire.
struct MotionTaskRecord {
  static constexpr size_t kSize = 42;
  using Bytes = std::array<uint8_t, kSize>;

  uint16_t taskNumber = 0;
  int64_t targetPosition = 0;
  uint32_t velocity = 0;
  uint32_t velocityCounts = 0;
  uint32_t acceleration = 0;
  uint32_t deceleration = 0;
  uint32_t controlWord = 0;
  uint32_t reserved1 = 0;
  uint16_t tabNumber = 0;
  uint16_t reserved4 = 0;
  uint16_t nextTask = 0;
  uint16_t delay = 0;

  Bytes Encode() const;
  // Reads the first 42 bytes; nullopt when fewer are given.
  static std::optional<MotionTaskRecord> Decode(std::span<const uint8_t> bytes);

  // The record to send: velocity counts, reserved words and tab number go out as 0.
  static MotionTaskRecord FromFields(const MotionTaskFields& task);
  // The fields the tool takes from a received record; the rest is the drive's own.
  MotionTaskFields Fields() const;

  friend bool operator==(const MotionTaskRecord&, const MotionTaskRecord&) = default;
};

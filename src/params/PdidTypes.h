#pragma once

#include <cstdint>

// Data type codes of a PDID; 0 is unknown.
enum PdidType : uint32_t {
  kTypeUnknown = 0,
  kTypeUnsignedByte = 1,
  kTypeSignedByte = 2,
  kTypeUnsignedInt16 = 3,
  kTypeSignedInt16 = 4,
  kTypeUnsignedInt32 = 5,
  kTypeSignedInt32 = 6,
  kTypeFloat = 7,
  kTypeString = 8,
};

// PDIDs are numbered 1..1999; tables indexed by PDID hold this many entries.
inline constexpr int kPdidTableSize = 2000;

// Attribute word bits.
namespace attr {
inline constexpr uint32_t kUserLevelMask = 0x0007;
inline constexpr uint32_t kReadOnly = 0x0008;
inline constexpr uint32_t kHidden = 0x0010;
inline constexpr uint32_t kVolatile = 0x0020;
inline constexpr uint32_t kFunction = 0x0040;
inline constexpr uint32_t kNoDefault = 0x0080;
inline constexpr uint32_t kGroupVelocity = 0x0100;
inline constexpr uint32_t kGroupPosition = 0x0200;
inline constexpr uint32_t kGroupScope = 0x0400;
inline constexpr uint32_t kGroupError = 0x0800;
inline constexpr uint32_t kPriorityMask = 0x7000;
inline constexpr int kPriorityShift = 12;
inline constexpr uint32_t kSaveAndRestart = 0x8000;
}  // namespace attr

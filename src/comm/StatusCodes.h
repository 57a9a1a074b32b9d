#pragma once

#include <cstdint>

// Result of every drive transaction: a local outcome, or 0x80 + e for a Modbus exception e.
namespace status {
inline constexpr int32_t kRequestSent = -1;  // marks a sent frame in the history; no outcome yet
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kUnknown = 1;
inline constexpr int32_t kNoResponse = 2;
inline constexpr int32_t kBadFrame = 3;
inline constexpr int32_t kFragment = 4;
inline constexpr int32_t kOtherAddress = 5;  // a whole answer, but from another slave address
inline constexpr int32_t kMismatch = 6;      // a whole answer of another function or length
inline constexpr int32_t kExceptionBase = 0x80;

constexpr int32_t FromException(uint8_t exceptionCode) { return kExceptionBase + exceptionCode; }
constexpr bool IsException(int32_t code) { return code >= kExceptionBase && code <= 0xFF; }

inline constexpr uint8_t kEnableRejected = 18;  // the one exception that carries a data block
}  // namespace status

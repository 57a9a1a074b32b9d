#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

// Field readers and writers for the simulated drive's side of the protocol. The drive
// decodes requests on its own; it shares nothing with the tool's message code but the CRC.
namespace simframe {

inline uint16_t GetBE16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
inline uint32_t GetBE32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline uint16_t GetLE16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline uint32_t GetLE32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline float GetLEFloat(std::span<const uint8_t> b, size_t at) { return std::bit_cast<float>(GetLE32(b, at)); }

inline void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The exception answer to a request: its address, its function with bit 7 set, the code.
inline std::vector<uint8_t> Exception(std::span<const uint8_t> request, uint8_t code) {
  return {request[0], static_cast<uint8_t>(request[1] | 0x80), code};
}

// Standard and drive-specific exception codes the drive answers with.
inline constexpr uint8_t kIllegalFunction = 1;
inline constexpr uint8_t kIllegalDataAddress = 2;
inline constexpr uint8_t kIllegalDataValue = 3;
inline constexpr uint8_t kSlaveDeviceFailure = 4;
inline constexpr uint8_t kSlaveDeviceBusy = 6;
inline constexpr uint8_t kInvalidQuantity = 10;
inline constexpr uint8_t kInvalidAddress = 11;
inline constexpr uint8_t kInvalidPackageNumber = 12;
inline constexpr uint8_t kCommandInExecution = 13;
inline constexpr uint8_t kUnknownCommandId = 14;
inline constexpr uint8_t kDriveDisableRequired = 15;
inline constexpr uint8_t kInvalidMotionTaskNumber = 16;
inline constexpr uint8_t kInvalidNextMotionTaskNumber = 17;
inline constexpr uint8_t kEnableDriveRejected = 18;
inline constexpr uint8_t kNoString = 20;
inline constexpr uint8_t kScopeInvalidSignalName = 22;
inline constexpr uint8_t kScopeInvalidSignalSize = 23;
inline constexpr uint8_t kScopeInvalidRecordData = 24;
inline constexpr uint8_t kInvalidStepLength = 25;
inline constexpr uint8_t kStepVel1OutOfRange = 26;
inline constexpr uint8_t kStepVel2OutOfRange = 27;
inline constexpr uint8_t kStepVelocityModeRequired = 28;
inline constexpr uint8_t kNoStringParameter = 32;
inline constexpr uint8_t kInvalidStringLength = 35;

}  // namespace simframe

#pragma once

#include <bit>
#include <cstdint>

// Big-endian readers for fields of a received frame. They do not check bounds: the
// transaction layer has already validated the frame's length.
class CMarshall {
 public:
  static uint8_t GetU8(const uint8_t* p) { return p[0]; }
  static uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
  static uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  }
  static float GetFloat(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

  // A PDID occupies two holding registers starting at PDID x 2.
  static constexpr uint16_t PdidRegister(uint32_t pdid) { return static_cast<uint16_t>(pdid * 2); }
  static constexpr uint8_t PdidRegisterHigh(uint32_t pdid) { return static_cast<uint8_t>(pdid >> 7); }
  static constexpr uint8_t PdidRegisterLow(uint32_t pdid) { return static_cast<uint8_t>((pdid * 2) & 0xFF); }
  static constexpr uint16_t kRegistersPerPdid = 2;
  static constexpr uint8_t kBytesPerPdid = 4;
};

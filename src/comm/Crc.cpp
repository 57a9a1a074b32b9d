/*
 * Builds the two 256-byte lookup tables for CRC-16/MODBUS at compile time from the reflected
 * polynomial 0xA001. ComputeCrc then runs a high and a low accumulator through them one input byte
 * at a time, starting both at 0xFF.
 */
#include "comm/Crc.h"

#include <array>

namespace {

// Entry i of the reflected CRC table for polynomial 0xA001.
constexpr uint16_t ReflectedEntry(unsigned i) {
  uint16_t crc = static_cast<uint16_t>(i);
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

// The classic split tables: one feeds the high accumulator, one the low.
constexpr std::array<uint8_t, 256> MakeHighTable() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(ReflectedEntry(i) & 0xFF);
  return t;
}
constexpr std::array<uint8_t, 256> MakeLowTable() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(ReflectedEntry(i) >> 8);
  return t;
}

constexpr auto kCrcHigh = MakeHighTable();
constexpr auto kCrcLow = MakeLowTable();
// These checks pin the first entries, so a change to ReflectedEntry or the table split fails to
// compile.
static_assert(kCrcHigh[0] == 0x00 && kCrcHigh[1] == 0xC1 && kCrcHigh[2] == 0x81 && kCrcHigh[3] == 0x40);
static_assert(kCrcLow[0] == 0x00 && kCrcLow[1] == 0xC0 && kCrcLow[2] == 0xC1 && kCrcLow[3] == 0x01);

}  // namespace

uint16_t ComputeCrc(std::span<const uint8_t> bytes) {
  uint8_t high = 0xFF;
  uint8_t low = 0xFF;
  for (uint8_t b : bytes) {
    // The incoming byte combines with the high accumulator to choose the row. The old low
    // accumulator moves up into high, and the new low comes straight from the table.
    const uint8_t index = high ^ b;
    high = low ^ kCrcHigh[index];
    low = kCrcLow[index];
  }
  return static_cast<uint16_t>(high << 8 | low);
}

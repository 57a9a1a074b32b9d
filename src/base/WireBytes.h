#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Byte-order helpers for the message builders and parsers. The standard Modbus fields are
// big-endian; several drive-specific payloads are little-endian, so both directions exist
// for both orders. Readers take fixed-extent spans: the parsers check a frame's length
// against its layout once, and the extent then keeps each read inside that check.
namespace wire {

template <std::unsigned_integral T>
constexpr std::array<uint8_t, sizeof(T)> BigEndian(T value) {
  std::array<uint8_t, sizeof(T)> bytes{};
  for (size_t i = 0; i < sizeof(T); ++i) bytes[sizeof(T) - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

template <std::unsigned_integral T>
constexpr std::array<uint8_t, sizeof(T)> LittleEndian(T value) {
  std::array<uint8_t, sizeof(T)> bytes{};
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

inline std::array<uint8_t, 4> LittleEndianFloat(float value) {
  return LittleEndian(std::bit_cast<uint32_t>(value));
}

template <std::unsigned_integral T>
constexpr T ReadBigEndian(std::span<const uint8_t, sizeof(T)> bytes) {
  T value = 0;
  for (uint8_t b : bytes) value = static_cast<T>((value << 8) | b);
  return value;
}

template <std::unsigned_integral T>
constexpr T ReadLittleEndian(std::span<const uint8_t, sizeof(T)> bytes) {
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[i]);
  return value;
}

// The `sizeof(T)` bytes at offset; the caller has checked that the frame holds them.
template <std::unsigned_integral T>
constexpr T BigEndianAt(std::span<const uint8_t> frame, size_t offset) {
  return ReadBigEndian<T>(frame.subspan(offset).first<sizeof(T)>());
}

template <std::unsigned_integral T>
constexpr T LittleEndianAt(std::span<const uint8_t> frame, size_t offset) {
  return ReadLittleEndian<T>(frame.subspan(offset).first<sizeof(T)>());
}

// A fixed-size name field: the text, then zeros to the width. Texts are our own short
// signal names; one longer than the field keeps only what fits.
template <size_t Width>
std::array<uint8_t, Width> ZeroPadded(std::string_view text) {
  std::array<uint8_t, Width> field{};
  std::copy_n(text.begin(), std::min(text.size(), Width), field.begin());
  return field;
}

// The characters of a fixed-size name field up to its first zero, or the whole field when
// the sender left no terminator: the text never runs into the next field.
inline std::string ZeroTerminated(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return {field.begin(), end};
}

}  // namespace wire

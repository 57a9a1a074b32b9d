#pragma once

#include <cstdint>
#include <span>

// One row of a numeric array of the built-in PDID table; the type of the PDID is the type of
// the array that holds the row, T its width and signedness.
template <typename T>
struct PdidRow {
  uint32_t number;
  const char* name;
  T defaultValue;
  T minimum;
  T maximum;
  uint32_t attribute;
  const char* unitName;  // "" for none
  uint32_t unitType;     // 0 for none
};

struct StringPdidRow {
  uint32_t number;
  const char* name;
  uint32_t attribute;
};

// The eight arrays, always searched in this order (type codes 1..8).
std::span<const PdidRow<uint8_t>> UnsignedByteRows();
std::span<const PdidRow<int8_t>> SignedByteRows();
std::span<const PdidRow<uint16_t>> UnsignedInt16Rows();
std::span<const PdidRow<int16_t>> SignedInt16Rows();
std::span<const PdidRow<uint32_t>> UnsignedInt32Rows();
std::span<const PdidRow<int32_t>> SignedInt32Rows();
std::span<const PdidRow<float>> FloatRows();
std::span<const StringPdidRow> StringRows();

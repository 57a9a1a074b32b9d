#pragma once

#include <cstdint>
#include <span>

// CRC-16/MODBUS by the two-table method. The result is high accumulator x 256 + low
// accumulator; the high accumulator byte goes on the wire first. Running it over a whole
// frame including an intact CRC gives 0. An empty input gives 0xFFFF.
uint16_t ComputeCrc(std::span<const uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "comm/Crc.h"

// Helpers for the message tests: answers are built as the drive sends them, CRC included.
namespace message_frames {

using Bytes = std::vector<uint8_t>;

inline Bytes WithCrc(Bytes frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

inline Bytes ToBytes(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

inline void Put(Bytes& frame, size_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) frame.at(offset + i) = static_cast<uint8_t>(text[i]);
}

inline void Put(Bytes& frame, size_t offset, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) frame.at(offset++) = b;
}

}  // namespace message_frames

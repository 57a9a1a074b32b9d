#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

// The raw operations the Modbus layer needs from an open line. The real port implements
// them on termios; tests script a line byte by byte.
class ISerialLine {
 public:
  virtual ~ISerialLine() = default;
  // Discards whatever has been received and not read yet.
  virtual void PurgeReceive() = 0;
  // Writes the whole frame.
  virtual void Write(std::span<const uint8_t> frame) = 0;
  // Reads up to dst.size() bytes; returns as soon as that many arrived, or after
  // dst.size() + 20 ms with what arrived by then. Returns the count read.
  virtual size_t Read(std::span<uint8_t> dst) = 0;
  // As Read, but gives up after timeoutMs: the head of an answer is read on its own, and must
  // have the time the whole answer would have had.
  virtual size_t ReadWithin(std::span<uint8_t> dst, int timeoutMs) {
    (void)timeoutMs;
    return Read(dst);
  }
  // Whatever has arrived, as soon as at least one byte is there, or nothing after timeoutMs:
  // for listening to a line whose frames are found by their timing.
  virtual size_t ReadSome(std::span<uint8_t> dst, int timeoutMs) {
    return dst.empty() ? 0 : ReadWithin(dst.first(1), timeoutMs);
  }
  // True when the device behind the open line went away (an adapter unplugged, a
  // pseudo-terminal's other end closed, its path now naming another device): the line will
  // never answer again and must be opened anew.
  virtual bool IsDeviceGone() const { return false; }
};

// The time one character takes on the line: 8O1 is a start bit, eight data bits, parity and a
// stop bit.
inline std::chrono::microseconds CharacterTime(uint32_t baudRate) {
  constexpr int64_t kBitsPerCharacter = 11;
  return std::chrono::microseconds((kBitsPerCharacter * 1'000'000 + baudRate - 1) / baudRate);
}

/*
 * Builds requests for the simulated drive and reads fields from its answers. Every frame starts
 * with an address and a function code; a PDID is addressed as register pdid * 2 in two big-endian
 * bytes, and Read and Write counts are in 16-bit registers. Motion-task records are the only
 * little-endian payload, and firmware frames go to address 2 instead of kAddress. WaitFor polls a
 * condition with a time limit.
 */
#pragma once

// Requests built by hand, byte by byte, for the simulated drive's tests: the drive must be
// checked against the protocol, not against the tool's own message code.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace simtest {

using Frame = std::vector<uint8_t>;

// The drive's own address; the firmware frames below use address 2.
inline constexpr uint8_t kAddress = 1;

// Hi and Lo split the low 16 bits: for PDID 1017, register 2034 is 0x07F2, giving 0x07 and 0xF2.
inline uint8_t Hi(int v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t Lo(int v) { return static_cast<uint8_t>(v); }

// Function 0x03 with register and register count; the default 2 registers are one 4-byte value.
inline Frame Read(int pdid, int count = 2, uint8_t address = kAddress) {
  return {address, 0x03, Hi(pdid * 2), Lo(pdid * 2), Hi(count), Lo(count)};
}

// Function 0x10 with register, register count 2 at byte 5, byte count 4 at byte 6, then the value
// most significant byte first.
inline Frame Write(int pdid, uint32_t value) {
  return {kAddress,
          0x10,
          Hi(pdid * 2),
          Lo(pdid * 2),
          0,
          2,
          4,
          static_cast<uint8_t>(value >> 24),
          static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// Sends the float's raw bits as the 32-bit value.
inline Frame WriteFloat(int pdid, float value) { return Write(pdid, std::bit_cast<uint32_t>(value)); }

// Function 0x41 carries a sub-command byte; 0x42, 0x43, 0x45, 0x64 and 0x65 below follow the same
// address-function-field layout.
inline Frame Command(uint8_t sub) { return {kAddress, 0x41, sub}; }

inline Frame Describe(int pdid) { return {kAddress, 0x42, Hi(pdid * 2), Lo(pdid * 2)}; }
inline Frame CommandStatus() { return {kAddress, 0x43}; }
inline Frame ListIndices(int first, uint8_t count) { return {kAddress, 0x45, Hi(first), Lo(first), count}; }
inline Frame ReadString(int pdid) { return {kAddress, 0x64, Hi(pdid * 2), Lo(pdid * 2)}; }

// Function 0x65: register, one length byte at offset 4, then the text; the length byte holds only
// the low 8 bits of the size.
inline Frame WriteString(int pdid, std::string_view text) {
  Frame f(5 + text.size());
  f[0] = kAddress;
  f[1] = 0x65;
  f[2] = Hi(pdid * 2);
  f[3] = Lo(pdid * 2);
  f[4] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), f.begin() + 5);
  return f;
}

// A motion task record, little-endian, as "Set motion task" carries it.
struct TaskFields {
  // Has no default, so every record names its task number.
  int number;
  int64_t position = 1000;
  uint32_t velocity = 1000;
  uint32_t acceleration = 5000;
  uint32_t deceleration = 5000;
  uint32_t control = 0x2003;
  uint16_t next = 0;
  uint16_t delay = 0;
};

// Appends the low bytes of v, least significant first.
inline void PutLE(Frame& f, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// 2 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 2 + 2 + 2 + 2 = 42 bytes; the fields TaskFields lacks are sent
// as zeros.
inline Frame TaskRecord(const TaskFields& t) {
  Frame r;
  PutLE(r, static_cast<uint16_t>(t.number), 2);
  PutLE(r, static_cast<uint64_t>(t.position), 8);
  PutLE(r, t.velocity, 4);
  PutLE(r, 0, 4);
  PutLE(r, t.acceleration, 4);
  PutLE(r, t.deceleration, 4);
  PutLE(r, t.control, 4);
  PutLE(r, 0, 4);
  PutLE(r, 0, 2);
  PutLE(r, 0, 2);
  PutLE(r, t.next, 2);
  PutLE(r, t.delay, 2);
  return r;
}

inline Frame SetTask(const TaskFields& t) {
  // Sub-command 7 followed by the record length, 42, as two bytes.
  Frame f{kAddress, 0x41, 7, 0x00, 42};
  const auto r = TaskRecord(t);
  f.insert(f.end(), r.begin(), r.end());
  return f;
}

// Sub-command 8 with the task number in two big-endian bytes.
inline Frame GetTask(int number) { return {kAddress, 0x41, 8, Hi(number), Lo(number)}; }

// Function 0x47 at address 2: image size in 32 bits, package count in 16 bits, then four zero
// bytes.
inline Frame DownloadRequest(uint32_t size, uint16_t packages) {
  return {2,
          0x47,
          static_cast<uint8_t>(size >> 24),
          static_cast<uint8_t>(size >> 16),
          static_cast<uint8_t>(size >> 8),
          static_cast<uint8_t>(size),
          Hi(packages),
          Lo(packages),
          0,
          0,
          0,
          0};
}

// Function 0x48 at address 2: package number, one length byte, then the data; blocks over 255
// bytes cannot be described.
inline Frame Download(int package, const Frame& data) {
  Frame f{2, 0x48, Hi(package), Lo(package), static_cast<uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// No bounds check: callers test the answer's size before reading.
inline uint32_t BE32(const Frame& f, size_t at) {
  return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}
inline uint16_t BE16(const Frame& f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }

// Polls until the condition holds; generous, since it only bounds a test that has failed.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Checks the deadline only after the condition fails, so a condition already true returns at
  // once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace simtest

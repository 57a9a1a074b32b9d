#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "comm/SerialLine.h"

// Outcome of opening a serial device; errno of the failing step, 0 on success.
struct SerialOpenResult {
  int error = 0;
  bool ok() const { return error == 0; }
};

// An open serial device in 8O1 raw mode. Owns the descriptor and the exclusive lock;
// the line settings found at open are put back when it is destroyed.
class CPosixSerialLine final : public ISerialLine {
 public:
  static std::unique_ptr<CPosixSerialLine> Open(const std::string& devicePath, uint32_t baudRate,
                                                SerialOpenResult& result);
  // Probes whether a device exists: opens it exclusively and closes it at once.
  // EACCES and EBUSY count as present (the port exists but is not ours to use).
  static bool Probe(const std::string& devicePath);

  ~CPosixSerialLine() override;
  CPosixSerialLine(const CPosixSerialLine&) = delete;
  CPosixSerialLine& operator=(const CPosixSerialLine&) = delete;

  void PurgeReceive() override;
  void Write(std::span<const uint8_t> frame) override;
  size_t Read(std::span<uint8_t> dst) override;
  size_t ReadWithin(std::span<uint8_t> dst, int timeoutMs) override;
  size_t ReadSome(std::span<uint8_t> dst, int timeoutMs) override;
  bool IsDeviceGone() const override;

  int Descriptor() const { return m_fd; }

 private:
  CPosixSerialLine(int fd, const termios& saved, bool haveSaved, std::string path)
      : m_fd(fd), m_saved(saved), m_haveSaved(haveSaved), m_path(std::move(path)) {}

  void PauseForBytes(size_t count, std::chrono::steady_clock::time_point deadline) const;

  int m_fd;
  std::chrono::microseconds m_charTime{0};  // zero when the speed is unknown: no pausing
  std::chrono::steady_clock::time_point m_wireFreeAt{};  // when the last request has left the line
  termios m_saved;
  bool m_haveSaved;
  std::string m_path;
};

// Applies 8 data bits, odd parity with checking, 1 stop bit, raw, no flow control.
// Exposed for the simulated drive, which sets its end of a pseudo-terminal the same way.
bool ConfigureRawLine(int fd, uint32_t baudRate);

// Maps 9600/19200/38400 (and other standard rates) to the termios constant; B0 when unknown.
speed_t BaudConstant(uint32_t baudRate);

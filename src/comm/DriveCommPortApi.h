#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/SerialLine.h"

// Owns the one serial port to the drive. The port number names a device through the
// process-wide port map; a device path can also be given directly.
class CDriveCommPortApi {
 public:
  CDriveCommPortApi(int portNumber, uint32_t baudRate);
  virtual ~CDriveCommPortApi();
  CDriveCommPortApi(const CDriveCommPortApi&) = delete;
  CDriveCommPortApi& operator=(const CDriveCommPortApi&) = delete;

  // Returns true at once when already open. On failure LastOpenError() holds the errno.
  bool OpenPort();
  // Puts the saved line settings back and closes; does nothing when closed.
  void ClosePort();
  bool IsPortOpen() const { return m_line != nullptr; }
  // Closes the port when its device went away (see ISerialLine::IsDeviceGone), so that a
  // later OpenPort finds the device again once it is back; true when it did. The next
  // OpenPort failure then tells why.
  bool CloseIfDeviceGone();
  // The port is closed because its device does not exist (unplugged, a wrong path).
  bool IsDeviceMissing() const;

  int PortNumber() const { return m_portNumber; }
  uint32_t BaudRate() const { return m_baudRate; }
  // Opens this device instead of the port number's mapped one (command line --device).
  void SetDevicePath(std::string path) { m_devicePath = std::move(path); }
  std::string DevicePath() const;
  int LastOpenError() const { return m_lastOpenError; }
  // A sentence that tells the engineer what to do about LastOpenError().
  std::string OpenErrorAdvice() const;

  // Uses an already open line (tests script one; the simulated drive may hand one over).
  void AttachLine(std::unique_ptr<ISerialLine> line) {
    m_line = std::move(line);
    ++m_lineGeneration;
  }

 protected:
  // Counts the lines opened or attached, so that what is learned about one line (whether it
  // echoes) is learned anew for the next.
  uint64_t LineGeneration() const { return m_lineGeneration; }
  // On a closed port nothing is sent and nothing arrives: the drive looks silent.
  void PurgeReceive() {
    if (m_line) m_line->PurgeReceive();
  }
  void WriteFrame(std::span<const uint8_t> frame) {
    if (m_line) m_line->Write(frame);
  }
  size_t ReadBytes(std::span<uint8_t> dst) { return (m_line && !dst.empty()) ? m_line->Read(dst) : 0; }
  size_t ReadBytesWithin(std::span<uint8_t> dst, int timeoutMs) {
    return (m_line && !dst.empty()) ? m_line->ReadWithin(dst, timeoutMs) : 0;
  }

 private:
  int m_portNumber;
  uint32_t m_baudRate;
  std::string m_devicePath;
  int m_lastOpenError = 0;
  std::unique_ptr<ISerialLine> m_line;  // the handle: null while closed
  uint64_t m_lineGeneration = 0;
};

// Opens a serial device by its path, or a serial server's port when the path is
// "tcp:HOST:PORT" or "rfc2217:HOST:PORT"; null with the errno in error on failure.
std::unique_ptr<ISerialLine> OpenSerialLine(const std::string& path, uint32_t baudRate, int& error);

// Advice for an errno from opening a serial device, naming the device.
std::string SerialOpenAdvice(int error, const std::string& devicePath);

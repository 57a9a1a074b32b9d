#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/SerialLine.h"
#include "comm/TelnetComPort.h"

// A serial port behind an Ethernet serial server, named like a device:
// "tcp:HOST:PORT" is a raw TCP tunnel (the server sets the line itself),
// "rfc2217:HOST:PORT" a telnet connection with COM port control (RFC 2217), over which the
// line is set to the baud rate, 8 data bits, odd parity and 1 stop bit. An IPv6 host is
// written in brackets: "tcp:[::1]:4001".
struct NetworkDevice {
  enum class Kind { kRawTcp, kRfc2217 };
  Kind kind = Kind::kRawTcp;
  std::string host;
  std::string port;
};

// True when the path names a network device by its prefix (whether well-formed or not).
bool IsNetworkDevicePath(std::string_view path);
// The host and port of a well-formed network device path.
std::optional<NetworkDevice> ParseNetworkDevice(std::string_view path);

// The errno-like codes an open reports beyond the system's own.
namespace network_error {
// The path starts like a network device but is not "tcp:HOST:PORT" or "rfc2217:HOST:PORT".
constexpr int kBadAddress = EINVAL;
// The host name is not known.
constexpr int kUnknownHost = EADDRNOTAVAIL;
// The server took the connection but refused or ignored the COM port control.
constexpr int kNoComPortControl = EPROTO;
}  // namespace network_error

// An open connection to a serial server. Every read waits the serial line's own time plus the
// network's round trip, measured at connect (the TCP handshake, and for RFC 2217 the answer to
// the speed setting), so that the same time-outs hold as on a local port.
class CNetworkSerialLine final : public ISerialLine {
 public:
  static std::unique_ptr<CNetworkSerialLine> Open(const NetworkDevice& device, uint32_t baudRate, int& error);

  ~CNetworkSerialLine() override;
  CNetworkSerialLine(const CNetworkSerialLine&) = delete;
  CNetworkSerialLine& operator=(const CNetworkSerialLine&) = delete;

  void PurgeReceive() override;
  void Write(std::span<const uint8_t> frame) override;
  size_t Read(std::span<uint8_t> dst) override;
  size_t ReadWithin(std::span<uint8_t> dst, int timeoutMs) override;
  size_t ReadSome(std::span<uint8_t> dst, int timeoutMs) override;
  bool IsDeviceGone() const override;

  // The measured round trip (rounded up) that every read's time-out is extended by.
  int RoundTripAllowanceMs() const { return m_allowanceMs; }

 private:
  CNetworkSerialLine(int fd, NetworkDevice::Kind kind) : m_fd(fd), m_kind(kind) {}

  bool Negotiate(uint32_t baudRate);
  // Receives what the socket holds (waiting up to timeoutMs for something) into m_data;
  // false when the connection is closed or the wait passed with nothing.
  bool Receive(int timeoutMs);
  void SendRaw(std::span<const uint8_t> bytes);
  size_t TakeData(std::span<uint8_t> dst);
  void SetRoundTrip(std::chrono::steady_clock::duration roundTrip);

  int m_fd;
  NetworkDevice::Kind m_kind;
  CTelnetDecoder m_telnet;
  std::vector<uint8_t> m_data;  // received line bytes not read yet
  size_t m_dataStart = 0;
  int m_allowanceMs = 0;
  std::chrono::microseconds m_charTime{0};  // of one 8O1 character at the line's speed
  std::chrono::steady_clock::time_point m_wireFreeAt{};
  bool m_closed = false;
};

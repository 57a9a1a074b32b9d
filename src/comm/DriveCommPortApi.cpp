/*
 * Opens the drive's serial line, either a local serial device or a serial server reached over the
 * network, chosen by the form of the device path. It also closes the line and turns the last open
 * failure into a sentence of advice. OpenPort and AttachLine raise the line generation so that a
 * new line is treated as new. CloseIfDeviceGone records ENODEV so that IsDeviceMissing and
 * OpenErrorAdvice report an unplugged device until the next open attempt replaces the error.
 */
#include "comm/DriveCommPortApi.h"

#include <cerrno>
#include <cstring>

#include "comm/NetworkSerialLine.h"
#include "comm/PortDevices.h"
#include "comm/PosixSerialLine.h"

CDriveCommPortApi::CDriveCommPortApi(int portNumber, uint32_t baudRate)
    : m_portNumber(portNumber), m_baudRate(baudRate) {}

CDriveCommPortApi::~CDriveCommPortApi() { ClosePort(); }

std::string CDriveCommPortApi::DevicePath() const {
  // A path set with SetDevicePath wins; only while it is empty is the port number looked up in the
  // port map.
  return m_devicePath.empty() ? PortDevices().Path(m_portNumber) : m_devicePath;
}

bool CDriveCommPortApi::OpenPort() {
  // An open line is kept as it is, and the generation does not move, so calling OpenPort again
  // does not make the line count as a new one.
  if (m_line) return true;
  m_line = OpenSerialLine(DevicePath(), m_baudRate, m_lastOpenError);
  // The generation rises only on success; a failed open leaves the error in m_lastOpenError for
  // LastOpenError and OpenErrorAdvice.
  if (m_line) ++m_lineGeneration;
  return m_line != nullptr;
}

std::unique_ptr<ISerialLine> OpenSerialLine(const std::string& path, uint32_t baudRate, int& error) {
  if (IsNetworkDevicePath(path)) {
    const auto device = ParseNetworkDevice(path);
    // A network path that does not parse fails at once with kBadAddress, and no connection is
    // tried.
    if (!device) {
      error = network_error::kBadAddress;
      return nullptr;
    }
    return CNetworkSerialLine::Open(*device, baudRate, error);
  }
  SerialOpenResult result;
  auto line = CPosixSerialLine::Open(path, baudRate, result);
  error = result.error;
  return line;
}

void CDriveCommPortApi::ClosePort() { m_line.reset(); }

bool CDriveCommPortApi::CloseIfDeviceGone() {
  if (!m_line || !m_line->IsDeviceGone()) return false;
  m_line.reset();
  // The open never failed, but ENODEV is set so that IsDeviceMissing turns true and the advice
  // names the missing device.
  m_lastOpenError = ENODEV;
  return true;
}

bool CDriveCommPortApi::IsDeviceMissing() const {
  // The check needs a closed port, since a stale error from an earlier failed open must not matter
  // while a line is open.
  return !m_line && (m_lastOpenError == ENOENT || m_lastOpenError == ENXIO || m_lastOpenError == ENODEV);
}

std::string CDriveCommPortApi::OpenErrorAdvice() const {
  return SerialOpenAdvice(m_lastOpenError, DevicePath());
}

namespace {

// The switch mixes the network layer's own codes with errno values, and both arrive through the
// same error argument.
std::string NetworkOpenAdvice(int error, const std::string& devicePath) {
  const auto device = ParseNetworkDevice(devicePath);
  if (!device)
    return "'" + devicePath + "' is no network port: write tcp:HOST:PORT (a raw TCP port of a serial server) or "
                              "rfc2217:HOST:PORT (telnet with COM port control).";
  const std::string where = device->host + " port " + device->port;
  switch (error) {
    case network_error::kUnknownHost:
      return "The serial server's name " + device->host + " is not known. Check the name, or give its IP address.";
    case network_error::kNoComPortControl:
      return "The serial server at " + where +
             " did not take the COM port settings (RFC 2217: 8 data bits, odd parity, 1 stop bit at the baud "
             "rate). If that port is a raw TCP port, use tcp:" + device->host + ":" + device->port +
             " and set the line on the server.";
    case ECONNREFUSED:
      return "The serial server at " + where +
             " refused the connection. Check the port number and that the server's port is enabled and not in use.";
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "The serial server at " + where + " cannot be reached (" + std::strerror(error) +
             "). Check the network cable, the address and any firewall.";
    default:
      return "Cannot connect to the serial server at " + where + ": " + std::strerror(error) + ".";
  }
}

}  // namespace

std::string SerialOpenAdvice(int error, const std::string& devicePath) {
  // A zero error falls through to the switch and gives an empty string even for a network path.
  if (error != 0 && IsNetworkDevicePath(devicePath)) return NetworkOpenAdvice(error, devicePath);
  switch (error) {
    case 0:
      return {};
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return devicePath + " does not exist. Check that the adapter is plugged in, or choose another "
                          "port (see 'ports').";
    case EBUSY:
      return devicePath + " is in use by another program. Close that program and try again.";
    case EACCES:
    case EPERM:
      return "No permission to open " + devicePath +
             ". Add your user to the 'dialout' group (sudo usermod -aG dialout $USER), then log out "
             "and in again.";
    case ENOTTY:
      return devicePath + " is not a serial port.";
    default:
      return "Cannot open " + devicePath + ": " + std::strerror(error) + ".";
  }
}

#include "comm/DriveCommPortApi.h"

#include <cerrno>
#include <cstring>

#include "comm/PortDevices.h"
#include "comm/PosixSerialLine.h"

CDriveCommPortApi::CDriveCommPortApi(int portNumber, uint32_t baudRate)
    : m_portNumber(portNumber), m_baudRate(baudRate) {}

CDriveCommPortApi::~CDriveCommPortApi() { ClosePort(); }

std::string CDriveCommPortApi::DevicePath() const {
  return m_devicePath.empty() ? PortDevices().Path(m_portNumber) : m_devicePath;
}

bool CDriveCommPortApi::OpenPort() {
  if (m_line) return true;
  SerialOpenResult result;
  m_line = CPosixSerialLine::Open(DevicePath(), m_baudRate, result);
  m_lastOpenError = result.error;
  return m_line != nullptr;
}

void CDriveCommPortApi::ClosePort() { m_line.reset(); }

bool CDriveCommPortApi::CloseIfDeviceGone() {
  if (!m_line || !m_line->IsDeviceGone()) return false;
  m_line.reset();
  m_lastOpenError = ENODEV;
  return true;
}

bool CDriveCommPortApi::IsDeviceMissing() const {
  return !m_line && (m_lastOpenError == ENOENT || m_lastOpenError == ENXIO || m_lastOpenError == ENODEV);
}

std::string CDriveCommPortApi::OpenErrorAdvice() const {
  return SerialOpenAdvice(m_lastOpenError, DevicePath());
}

std::string SerialOpenAdvice(int error, const std::string& devicePath) {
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

/*
 * Maps port numbers to device paths through three layers: command-line overrides, paths from the
 * settings, and a built-in table of consecutive port ranges. Path takes the mutex once and checks
 * the layers in that order. PortDevices hands out one shared instance. EnumerateComPorts walks the
 * ports through that instance and keeps those whose path exists.
 */
#include "comm/PortDevices.h"

#include <charconv>

#include "comm/NetworkSerialLine.h"
#include "comm/PosixSerialLine.h"

namespace {

// Each range gives a block of consecutive ports one prefix; the device number counts from zero at
// firstPort.
struct DefaultRange {
  int firstPort;
  int lastPort;
  std::string_view prefix;
};
constexpr DefaultRange kDefaultRanges[] = {
    {1, 8, "/dev/ttyUSB"},
    {9, 16, "/dev/ttyACM"},
    {17, 40, "/dev/ttyS"},
};

}  // namespace

// Example: port 10 falls in 9..16 and becomes "/dev/ttyACM" + (10 - 9), that is /dev/ttyACM1. A
// port in no range, such as 0 or 41, gets an empty string.
std::string CPortDevices::DefaultPath(int port) {
  for (const auto& r : kDefaultRanges)
    if (port >= r.firstPort && port <= r.lastPort)
      return std::string(r.prefix) + std::to_string(port - r.firstPort);
  return {};
}

void CPortDevices::SetFromSettings(int port, std::string path) {
  std::lock_guard lock(m_mutex);
  m_fromSettings[port] = std::move(path);
}

void CPortDevices::SetOverride(int port, std::string path) {
  std::lock_guard lock(m_mutex);
  m_overrides[port] = std::move(path);
}

// An empty stored path does not hide the next layer, so storing "" in either map falls through to
// settings or the table.
std::string CPortDevices::Path(int port) const {
  std::lock_guard lock(m_mutex);
  for (const auto* layer : {&m_overrides, &m_fromSettings}) {
    const auto it = layer->find(port);
    if (it != layer->end() && !it->second.empty()) return it->second;
  }
  return DefaultPath(port);
}

std::string CPortDevices::DisplayName(int port) const {
  return "COM" + std::to_string(port) + " (" + Path(port) + ")";
}

// "3=/dev/x" parses port 3. "=x" fails in from_chars, "3=" fails the size check, and "3a=x" stops
// before '=' and fails. "41=x" and "-1=x" parse but fail IsValidPort.
bool CPortDevices::ParseOverride(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq + 1 >= text.size()) return false;
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + eq, port);
  if (ec != std::errc{} || end != text.data() + eq || !IsValidPort(port)) return false;
  SetOverride(port, std::string(text.substr(eq + 1)));
  return true;
}

// The function-local static is built on first use, and the language makes that first construction
// safe across threads.
CPortDevices& PortDevices() {
  static CPortDevices devices;
  return devices;
}

std::vector<unsigned> EnumerateComPorts() {
  std::vector<unsigned> present;
  // The loop stops at kLastEnumeratedPort, so port 40 is never listed even though Path resolves
  // it; ascending order comes from the loop.
  for (int port = CPortDevices::kFirstPort; port <= CPortDevices::kLastEnumeratedPort; ++port) {
    // A port on a serial server counts as present without a connection: a serial server
    // may hand its line to the newest connection and so take it from the tool using it.
    const std::string path = PortDevices().Path(port);
    if (IsNetworkDevicePath(path) || CPosixSerialLine::Probe(path)) present.push_back(static_cast<unsigned>(port));
  }
  return present;
}

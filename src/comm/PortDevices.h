#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Port numbers 1..40 name device paths. A path given on the command line wins over one
// from the settings (CommPortDeviceN), which wins over the built-in table:
// 1..8 /dev/ttyUSB0..7, 9..16 /dev/ttyACM0..7, 17..40 /dev/ttyS0..23.
class CPortDevices {
 public:
  static constexpr int kFirstPort = 1;
  static constexpr int kLastPort = 40;
  static constexpr int kLastEnumeratedPort = 39;

  static std::string DefaultPath(int port);
  static bool IsValidPort(int port) { return port >= kFirstPort && port <= kLastPort; }

  void SetFromSettings(int port, std::string path);
  void SetOverride(int port, std::string path);
  std::string Path(int port) const;
  // "COM3 (/dev/ttyUSB2)", as windows and the command line show a port.
  std::string DisplayName(int port) const;

  // Parses "N=PATH" as given to --port-device; false when it is not of that form.
  bool ParseOverride(std::string_view text);

 private:
  mutable std::mutex m_mutex;
  std::map<int, std::string> m_fromSettings;
  std::map<int, std::string> m_overrides;
};

// The process-wide map used by every program.
CPortDevices& PortDevices();

// Port numbers 1..39 whose device exists, in ascending order.
std::vector<unsigned> EnumerateComPorts();

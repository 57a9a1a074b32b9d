/*
 * For each port number, a non-empty CommPortDevice value goes to SetFromSettings. A missing or
 * empty key leaves that port as it was.
 */
#include "app/PortDeviceSettings.h"

#include <string>

void LoadPortDeviceSettings(const CSettingsFile& file, CPortDevices& devices) {
  for (int port = CPortDevices::kFirstPort; port <= CPortDevices::kLastPort; ++port) {
    const auto path = file.GetValue("CommPortDevice" + std::to_string(port));
    if (path && !path->empty()) devices.SetFromSettings(port, *path);
  }
}

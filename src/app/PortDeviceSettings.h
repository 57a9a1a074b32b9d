#pragma once

#include "app/SettingsFile.h"
#include "comm/PortDevices.h"

// Takes the device paths of the keys CommPortDevice1 .. CommPortDevice40 into the port map.
void LoadPortDeviceSettings(const CSettingsFile& file, CPortDevices& devices);

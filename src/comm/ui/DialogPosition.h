#pragma once

#include <string_view>

class CSettingsFile;
class QWidget;

// Where a window was last put, under the settings keys "<name>X" and "<name>Y". Both do
// nothing without settings; a stored position on a screen that is no longer attached is
// ignored, since the window would open out of reach.
void RestoreWindowPosition(QWidget& window, CSettingsFile* settings, std::string_view name);
void StoreWindowPosition(const QWidget& window, CSettingsFile* settings, std::string_view name);

#pragma once

#include <QPalette>

class CSettingsStore;

// The settings key that asks for dark windows. Without it the program keeps the palette the
// desktop gives Qt (its platform theme, QT_QPA_PLATFORMTHEME), dark or light.
inline constexpr const char* kDarkPaletteKey = "DarkPalette";

// A dark palette for the Fusion style, with the disabled texts still readable.
QPalette DarkPalette();

// Dark windows when the settings ask for them. Call before the windows are made.
void ApplyWindowPalette(CSettingsStore& settings);

#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <string_view>

class CSettingsStore;

// The named colour schemes of the progress bars and the step arrows of the operation
// dialogs. The settings keep a scheme as its colour number (0x00BBGGRR), so the numbers
// are fixed; the names are what the options page offers.
struct ColorSchemeEntry {
  std::string_view name;
  std::uint32_t colour;  // 0x00BBGGRR, as stored under kColorSchemeKey
};

inline constexpr std::array<ColorSchemeEntry, 6> kColorSchemes{{
    {"Red", 255},
    {"Orange", 26317},
    {"Green", 65280},
    {"Yellow", 65535},
    {"Purple", 13369497},
    {"Blue", 16711680},
}};

inline constexpr std::uint32_t kDefaultColorScheme = 16711680;  // Blue
inline constexpr std::string_view kColorSchemeKey = "ColorScheme";

// The scheme stored under a colour number; an unknown number falls back to the default, so
// a hand-edited value never leaves a bar without a picture.
const ColorSchemeEntry& ColorSchemeFor(std::uint32_t colour);

// The scheme the settings choose; the default without settings or without a value.
const ColorSchemeEntry& LoadColorScheme(CSettingsStore* settings);

QColor SchemeColour(const ColorSchemeEntry& scheme);

// Black or white, whichever reads better on the given background (by perceived brightness,
// so yellow and cyan get black text).
QColor ReadableTextColour(const QColor& background);

// The red of failure texts: dark red on a light window, a light red on a dark one, so that
// it reads in either palette.
QColor FailureTextColour(const QColor& windowBackground);

/*
 * Maps the colour numbers kept in the settings onto entries of kColorSchemes, and turns entries
 * and backgrounds into Qt colours. LoadColorScheme reads the number and passes it to
 * ColorSchemeFor, which falls back to the default entry for any number not in the table.
 */
#include "base/ui/ColorScheme.h"

#include <algorithm>
#include <cstddef>

#include "base/SettingsStore.h"

namespace {

// Returns the table's size when no entry has the colour, since find then yields the end.
constexpr std::size_t IndexOfScheme(std::uint32_t colour) {
  const auto found = std::ranges::find(kColorSchemes, colour, &ColorSchemeEntry::colour);
  return static_cast<std::size_t>(found - kColorSchemes.begin());
}

constexpr std::size_t kDefaultSchemeIndex = IndexOfScheme(kDefaultColorScheme);
static_assert(kDefaultSchemeIndex < kColorSchemes.size(), "the default scheme must be one of the table");

}  // namespace

const ColorSchemeEntry& ColorSchemeFor(std::uint32_t colour) {
  const std::size_t index = IndexOfScheme(colour);
  return kColorSchemes[index < kColorSchemes.size() ? index : kDefaultSchemeIndex];
}

const ColorSchemeEntry& LoadColorScheme(CSettingsStore* settings) {
  int stored = static_cast<int>(kDefaultColorScheme);
  if (settings != nullptr) settings->ExchangeInt(ExchangeDirection::Load, kColorSchemeKey, stored);
  // A negative stored int becomes a large unsigned number here, misses the table and so gets the
  // default scheme.
  return ColorSchemeFor(static_cast<std::uint32_t>(stored));
}

QColor SchemeColour(const ColorSchemeEntry& scheme) {
  // 0x00BBGGRR keeps red in the low byte: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
  return QColor(static_cast<int>(scheme.colour & 0xFFu), static_cast<int>((scheme.colour >> 8) & 0xFFu),
                static_cast<int>((scheme.colour >> 16) & 0xFFu));
}

QColor ReadableTextColour(const QColor& background) {
  // ITU-R BT.601 weights; the eye sees green brightest and blue darkest.
  constexpr double kRed = 0.299, kGreen = 0.587, kBlue = 0.114, kThreshold = 140.0;
  // Yellow (255, 255, 0) gives about 226, above 140, so black; pure blue gives about 29, so white.
  const double brightness = kRed * background.red() + kGreen * background.green() + kBlue * background.blue();
  return brightness > kThreshold ? QColor(Qt::black) : QColor(Qt::white);
}

QColor FailureTextColour(const QColor& windowBackground) {
  return ReadableTextColour(windowBackground) == QColor(Qt::black) ? QColor(0xb0, 0x00, 0x00) : QColor(0xff, 0x70, 0x70);
}

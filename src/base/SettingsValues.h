#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text forms of the settings file's values. Every conversion is independent of the
// process locale: the GUI sets it from the environment, the file must read the same
// on every machine.
namespace settings_value {

// The leading decimal number of the text ("12 ms" reads 12); text that does not start
// with a number, or a number outside int, reads 0.
int ParseInt(std::string_view text);
// "True", "Yes", "On" in any letter case, or exactly "1".
bool ParseFlag(std::string_view text);
// The leading decimal number ("53.5", "-2", "1e3"); nothing when the text does not start
// with a finite number.
std::optional<double> ParseNumber(std::string_view text);
// "RGB(r, g, b)" or "rgb(r, g, b)", blanks allowed between the elements, each component
// 0..255, as 0x00BBGGRR; nothing for any other text.
std::optional<std::uint32_t> ParseColour(std::string_view text);

std::string FormatInt(int value);
std::string FormatFlag(bool value);
// Six decimals with "." as the decimal point, like "%f" in the C locale.
std::string FormatNumber(double value);
std::string FormatColour(std::uint32_t colour);

constexpr std::uint32_t MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16;
}

}  // namespace settings_value

/*
 * Converts setting values between text and int, bool, double and packed colour with from_chars and
 * to_chars, which ignore the locale. The parsers first strip leading blanks and a single '+',
 * which from_chars would reject. Integers fall back to 0, while numbers and colours report failure
 * as an empty optional. Colour text is walked by a small cursor that skips blanks before each
 * element.
 */
#include "base/SettingsValues.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace settings_value {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ASCII-only folding, so the comparison never depends on the locale as tolower would.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// from_chars takes no "+"; a "+" must be followed by a digit so that "+-5" stays no number.
std::string_view WithoutPlusSign(std::string_view text) {
  // A '+' before '.' is dropped too, so "+.5" reaches from_chars as ".5".
  if (text.size() >= 2 && text[0] == '+' && (IsDigit(text[1]) || text[1] == '.')) return text.substr(1);
  return text;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::array<std::string_view, 3> kTrueWords = {"True", "Yes", "On"};

// Walks a colour text element by element.
class ColourCursor {
 public:
  explicit ColourCursor(std::string_view text) : m_text(text) {}

  bool Expect(std::string_view token) {
    SkipBlanks();
    if (m_text.substr(0, token.size()) != token) return false;
    m_text.remove_prefix(token.size());
    return true;
  }

  std::optional<std::uint8_t> Component() {
    SkipBlanks();
    unsigned value = 0;
    // from_chars for an unsigned type takes no '-' sign, and any value above 255 is refused, so
    // "RGB(256, 0, 0)" and "RGB(-1, 0, 0)" both fail.
    const auto [end, ec] = std::from_chars(m_text.data(), m_text.data() + m_text.size(), value);
    if (ec != std::errc{} || value > 255) return std::nullopt;
    // Advances past exactly the digits read, so the next Expect sees what follows them.
    m_text.remove_prefix(static_cast<std::size_t>(end - m_text.data()));
    return static_cast<std::uint8_t>(value);
  }

  bool AtEnd() {
    SkipBlanks();
    return m_text.empty();
  }

 private:
  void SkipBlanks() { m_text = WithoutLeadingBlanks(m_text); }
  std::string_view m_text;
};

template <typename Value, typename... FormatArgs>
std::string ToChars(Value value, FormatArgs... format) {
  // Fixed notation of the largest double needs 309 digits before the point.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...);
  if (ec != std::errc{}) return {};
  return std::string(buffer.data(), end);
}

}  // namespace

int ParseInt(std::string_view text) {
  const std::string_view digits = WithoutPlusSign(WithoutLeadingBlanks(text));
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end pointer is ignored, so trailing text does not matter; invalid_argument and
  // result_out_of_range both give 0.
  return ec == std::errc{} ? value : 0;
}

bool ParseFlag(std::string_view text) {
  // No blanks are stripped here, so " True" and "01" read false.
  if (text == "1") return true;
  for (const auto word : kTrueWords)
    if (EqualsIgnoringCase(text, word)) return true;
  return false;
}

std::optional<double> ParseNumber(std::string_view text) {
  const std::string_view digits = WithoutPlusSign(WithoutLeadingBlanks(text));
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts "inf" and "nan", which isfinite turns away; "1e400" fails through its error
  // code.
  if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseColour(std::string_view text) {
  ColourCursor cursor(text);
  // Only the exact spellings are accepted, not "Rgb". A failed Expect leaves the cursor before the
  // token, so the second spelling is tried from the same place.
  if (!cursor.Expect("RGB") && !cursor.Expect("rgb")) return std::nullopt;
  if (!cursor.Expect("(")) return std::nullopt;
  const auto red = cursor.Component();
  if (!red || !cursor.Expect(",")) return std::nullopt;
  const auto green = cursor.Component();
  if (!green || !cursor.Expect(",")) return std::nullopt;
  const auto blue = cursor.Component();
  // AtEnd allows trailing blanks but nothing else after ')'.
  if (!blue || !cursor.Expect(")") || !cursor.AtEnd()) return std::nullopt;
  // "RGB(255, 128, 0)" gives 0x000080FF.
  return MakeColour(*red, *green, *blue);
}

std::string FormatInt(int value) { return ToChars(value); }

std::string FormatFlag(bool value) { return value ? "True" : "False"; }

std::string FormatNumber(double value) { return ToChars(value, std::chars_format::fixed, 6); }

std::string FormatColour(std::uint32_t colour) {
  // Red sits in the low byte, so shifts 0, 8 and 16 give red, green and blue; 0x000080FF prints as
  // "RGB(255, 128, 0)", which ParseColour reads back.
  const auto component = [colour](int shift) { return FormatInt(static_cast<int>((colour >> shift) & 0xFFu)); };
  return "RGB(" + component(0) + ", " + component(8) + ", " + component(16) + ")";
}

}  // namespace settings_value

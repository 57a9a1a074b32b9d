/*
 * Report text helpers that do not depend on the locale. Numbers are written with to_chars, typed
 * PDID values are read as numbers, dates are built from fixed English name tables, and HTML is
 * escaped. None of the helpers keeps state between calls.
 */
#include "status/ReportText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "params/PdidTypes.h"

std::string SixDecimals(double value) {
  // 400 characters hold the fixed six-decimal form of any double; the largest double needs about
  // 316.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  // to_chars writes no terminator, so the text runs from the buffer start to result.ptr.
  return std::string(buffer.data(), result.ptr);
}

std::string TrimmedDecimal(double value) {
  std::string text = SixDecimals(value);
  // Fixed output with six decimals always has a point. Only "inf" and "nan" lack one, and they are
  // returned unchanged.
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // Example: -0.0000001 gives "-0.000000", trimmed to "-0" and then to "0".
  if (text == "-0") text = "0";
  return text;
}

double NumericValue(const CPDIDValue& value) {
  // The value's own type chooses how its bits are read.
  switch (value.Type()) {
    case kTypeUnsignedByte: return value.Byte();
    case kTypeSignedByte: return static_cast<int8_t>(value.Byte());
    case kTypeUnsignedInt16: return value.Word();
    case kTypeSignedInt16: return static_cast<int16_t>(value.Word());
    case kTypeUnsignedInt32: return value.Long();
    case kTypeSignedInt32: return static_cast<int32_t>(value.Long());
    case kTypeFloat: return value.Float();
    default: return 0.0;
  }
}

int64_t IntegerValue(const CPDIDValue& value) {
  const double number = NumericValue(value);
  // NaN gives 0. The infinities clamp to ±9e18, which lies inside the int64 range, so the cast is
  // defined.
  if (std::isnan(number)) return 0;
  constexpr double kLimit = 9.0e18;
  return static_cast<int64_t>(std::clamp(std::trunc(number), -kLimit, kLimit));
}

std::string EnglishDate(const std::tm& date, bool withCommas) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                            "Thursday", "Friday", "Saturday"};
  static constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                               "May",     "June",     "July",      "August",
                                                               "September", "October", "November", "December"};
  // Out-of-range tm fields are clamped, so the table index stays valid.
  const std::string_view day = kDays[static_cast<size_t>(std::clamp(date.tm_wday, 0, 6))];
  const std::string_view month = kMonths[static_cast<size_t>(std::clamp(date.tm_mon, 0, 11))];
  // The day always has two digits: 5 gives "05".
  char dayOfMonth[3] = {static_cast<char>('0' + date.tm_mday / 10 % 10), static_cast<char>('0' + date.tm_mday % 10), 0};
  const std::string year = std::to_string(date.tm_year + 1900);
  const std::string_view comma = withCommas ? "," : "";
  return std::string(day) + std::string(comma) + " " + std::string(month) + " " + dayOfMonth + std::string(comma) + " " + year;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  return local;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#x0027;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Only line feeds become <br>; carriage returns are copied as they are.
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

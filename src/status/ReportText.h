#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "params/PDIDValue.h"

// Text helpers shared by the diagnostics, the configuration summary and the variable browser.
// Every number is written with "." as the decimal point whatever the process locale.

// "%.6f": 10 gives "10.000000".
std::string SixDecimals(double value);
// "%f" with trailing zeros, a trailing ".0" and a trailing "." removed: 2.5 gives "2.5".
std::string TrimmedDecimal(double value);

// The value as a number under its own type: bytes and words by their signedness, floats as
// they are; 0 for a value of no numeric type.
double NumericValue(const CPDIDValue& value);
// The same cut to an integer (floats towards zero, out of range clamped).
int64_t IntegerValue(const CPDIDValue& value);

// English names whatever the locale: "Sunday, December 13, 2026" (withCommas) or
// "Sunday December 13 2026".
std::string EnglishDate(const std::tm& date, bool withCommas);
std::tm LocalNow();

// The reports' HTML escaping: & ' " < > and line feeds; everything else copied.
std::string HtmlEscape(std::string_view text);

inline constexpr std::string_view kXhtmlDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";

// Appends a line ended with CR LF, as every text file the tool writes.
inline void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

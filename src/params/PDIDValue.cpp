/*
 * Handles typed PDID values held as four big-endian data bytes. The constructor and FromWire fill
 * the bytes, Make and the parsers turn integers and text into them, and Text, HexText and the
 * comparisons read them back under the value's type. Integer types go through a mask-and-sign
 * layout table indexed by type number, and floats use their raw IEEE bits. MakeFromText is lenient
 * and always yields a value. ParseUserValue rejects anything that is not exactly a number of the
 * type and names the reason, which UserValueErrorText turns into a message.
 */
#include "params/PDIDValue.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "params/PDIDDescription.h"
#include "params/PdidTypes.h"

namespace {

// Integer types hold their value in the low bits of the big-endian 32-bit data word.
struct IntegerLayout {
  // These are the bits of the data word that the type uses; higher bits are ignored on reading.
  uint32_t mask;
  // When set, the top bit under the mask is read as a two's complement sign.
  bool isSigned;
};

// The table is indexed by type minus kTypeUnsignedByte, so its order must follow the type numbers.
constexpr IntegerLayout kIntegerLayouts[] = {
    {0x000000FF, false},  // 1 unsigned byte
    {0x000000FF, true},   // 2 signed byte
    {0x0000FFFF, false},  // 3 unsigned int16
    {0x0000FFFF, true},   // 4 signed int16
    {0xFFFFFFFF, false},  // 5 unsigned int32
    {0xFFFFFFFF, true},   // 6 signed int32
};

std::optional<IntegerLayout> IntegerLayoutOf(uint32_t type) {
  // Floats, strings and unknown types have no layout.
  if (type < kTypeUnsignedByte || type > kTypeSignedInt32) return std::nullopt;
  return kIntegerLayouts[type - kTypeUnsignedByte];
}

int64_t ReadInteger(uint32_t data, IntegerLayout layout) {
  const uint32_t bits = data & layout.mask;
  // This is the highest bit of the mask: 0xFF ^ 0x7F gives 0x80.
  const uint32_t signBit = layout.mask ^ (layout.mask >> 1);
  if (layout.isSigned && (bits & signBit) != 0)
    return static_cast<int64_t>(bits) - static_cast<int64_t>(layout.mask) - 1;
  return bits;
}

constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::string_view SkipBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // Text that is all blanks, or empty, gives an empty view.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Unsigned arithmetic throughout: a long run of digits wraps instead of overflowing.
uint32_t ParseWrappingInteger(std::string_view text) {
  // Only a leading run of digits is read, stopping at the first other character, so "12abc" gives
  // 12 and "abc" gives 0.
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  // The negation is modulo 2^32: "-1" gives 0xFFFFFFFF, which Make then masks to the type's width.
  return negative ? 0u - value : value;
}

// Called when the text is a number beyond the float range: tells overflow from underflow.
float OutOfRangeFloat(const char* first, const char* last) {
  const bool negative = *first == '-';
  double wide = 0.0;
  bool huge = false;
  // A double holds what overflows a float, so its magnitude decides: "1e39" becomes infinity and
  // "1e-50" becomes 0.
  if (std::from_chars(first, last, wide).ec == std::errc{}) {
    huge = std::fabs(wide) >= 1.0;
  } else {
    // Beyond even the double range: the exponent's sign tells which way.
    const std::string_view number(first, static_cast<size_t>(last - first));
    const size_t exponent = number.find_first_of("eE");
    // Only an exponent starting with '-' means underflow: "1e-400" gives 0, while "1e400" and
    // "1e+400" give infinity.
    huge = exponent == std::string_view::npos || exponent + 1 >= number.size() || number[exponent + 1] != '-';
  }
  const float magnitude = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

float ParseFloat(std::string_view text) {
  text = SkipBlanks(text);
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" has two signs and reads as 0.
    if (!text.empty() && text.front() == '-') return 0.0f;
  }
  const char* first = text.data();
  const char* last = first + text.size();
  float value = 0.0f;
  // Characters after the number are ignored here, so "1.5kg" reads as 1.5. An infinity parsed from
  // "inf" is kept as it is.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // "nan" would pass every range check, since nothing compares less or greater than it.
  if (ec == std::errc{}) return std::isnan(value) ? 0.0f : value;
  // Only the characters from_chars matched are passed on, so trailing text cannot affect the
  // exponent test.
  if (ec == std::errc::result_out_of_range) return OutOfRangeFloat(first, end);
  // Text with no number at all reads as 0.
  return 0.0f;
}

// The single float nearest 1e12; beyond it floats read in exponent form.
constexpr double kLargestFixedFloat = 999999995904.0;

std::string FormatDouble(double value, std::chars_format format) {
  char buffer[64];
  // Fixed form gives six digits after the point, so 0.5 first comes out as "0.500000".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format, 6);
  if (ec != std::errc{}) return {};  // cannot happen: fixed form is used below 1e12 only
  return std::string(buffer, end);
}

void TrimFractionZeros(std::string& text) {
  // Without a point, trailing zeros belong to the integer, so "100" stays as it is.
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // "2.000000" trims to "2." and then to "2". The size check keeps a lone character.
  if (text.size() > 1 && text.back() == '.') text.pop_back();
}

constexpr char kHexDigits[] = "0123456789abcdef";

int64_t LowestOf(IntegerLayout layout) {
  // For a signed byte, mask >> 1 is 127, so the range is -128 to 127. Unsigned types start at 0.
  return layout.isSigned ? -static_cast<int64_t>(layout.mask >> 1) - 1 : 0;
}

int64_t HighestOf(IntegerLayout layout) {
  return layout.isSigned ? static_cast<int64_t>(layout.mask >> 1) : static_cast<int64_t>(layout.mask);
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipBlanks(text);
  const size_t last = text.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool StartsWithHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Characters that show the user meant a fraction or a power of ten.
bool LooksLikeFloat(std::string_view digits) {
  // All three tests must hold: "2.5" and "1e3" qualify, "e" has no digit, and "2.5x" has another
  // character.
  return digits.find_first_of(".eE") != std::string_view::npos && digits.find_first_of("0123456789") != std::string_view::npos &&
         digits.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

UserValueError ParseStrictInteger(std::string_view text, IntegerLayout layout, int64_t& result) {
  bool negative = false;
  // The sign is taken before the hex prefix, so "-0x80" is accepted and "0x-80" is not.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (StartsWithHexPrefix(text)) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would take a second sign after the one removed above.
  if (text.empty() || text.front() == '-' || text.front() == '+') return UserValueError::kNotANumber;
  uint64_t magnitude = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, magnitude, base);
  if (ec == std::errc::result_out_of_range) return UserValueError::kOutOfTypeRange;
  // "2.5" in decimal stops at the point and is reported as not a whole number. "0x1.5" and "12abc"
  // are reported as not numbers at all.
  if (ec != std::errc{} || end != last)
    return base == 10 && LooksLikeFloat(text) ? UserValueError::kNotAWholeNumber : UserValueError::kNotANumber;
  // This bounds the magnitude before the int64 negation. Exactly 2^32 still passes here and is
  // then refused by every layout's range.
  if (magnitude > uint64_t{1} << 32) return UserValueError::kOutOfTypeRange;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  // Hex does not wrap: "0xFF" for a signed byte is 255, above 127, so it is refused rather than
  // read as -1.
  if (value < LowestOf(layout) || value > HighestOf(layout)) return UserValueError::kOutOfTypeRange;
  result = value;
  return UserValueError::kNone;
}

UserValueError ParseStrictFloat(std::string_view text, float& result) {
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // This is the same two-sign rule as ParseFloat, but here "+-1" is an error instead of 0.
    if (!text.empty() && text.front() == '-') return UserValueError::kNotANumber;
  }
  // This catches a second plus sign, as in "++1".
  if (text.empty() || text.front() == '+') return UserValueError::kNotANumber;
  const char* first = text.data();
  const char* last = first + text.size();
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // Out of range is reported only when the whole text matched, so "1e999x" is simply not a number.
  if (ec == std::errc::result_out_of_range && end == last) return UserValueError::kOutOfTypeRange;
  if (ec != std::errc{} || end != last) return UserValueError::kNotANumber;
  // from_chars accepts "inf" and "nan", and both end up here.
  if (!std::isfinite(value)) return UserValueError::kNotFinite;
  result = value;
  return UserValueError::kNone;
}

UserValueError ParseUserText(uint32_t type, std::string_view text, CPDIDValue& value) {
  const auto layout = IntegerLayoutOf(type);
  // This is checked first, so a string-typed parameter reports kNoNumberType even for empty text.
  if (!layout && type != kTypeFloat) return UserValueError::kNoNumberType;
  text = TrimBlanks(text);
  if (text.empty()) return UserValueError::kEmpty;
  // The comma is rejected before parsing, so "1,5" gets the comma message instead of kNotANumber.
  if (text.find(',') != std::string_view::npos) return UserValueError::kComma;
  if (type == kTypeFloat) {
    float number = 0.0f;
    const UserValueError error = ParseStrictFloat(text, number);
    // value is assigned only on success, so the caller's value is untouched on any error.
    if (error == UserValueError::kNone) value = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(number));
    return error;
  }
  int64_t number = 0;
  const UserValueError error = ParseStrictInteger(text, *layout, number);
  // The value goes through uint32 so a negative result keeps its two's complement bits. Make then
  // masks them, so -1 for signed int16 becomes 0x0000FFFF.
  if (error == UserValueError::kNone) value = CPDIDValue::Make(type, static_cast<int32_t>(static_cast<uint32_t>(number)));
  return error;
}

std::string AcceptedForm(uint32_t type) {
  if (type == kTypeFloat) return "a number with '.' as the decimal point, such as 0.5, -12 or 1e3";
  const auto layout = IntegerLayoutOf(type);
  if (!layout) return "no typed number";
  // For signed int16 this gives "a whole number from -32768 to 32767 (decimal, or hexadecimal
  // after 0x)".
  return "a whole number from " + std::to_string(LowestOf(*layout)) + " to " + std::to_string(HighestOf(*layout)) +
         " (decimal, or hexadecimal after 0x)";
}

}  // namespace

// The word is stored big-endian: 0x12345678 becomes the bytes 12 34 56 78.
CPDIDValue::CPDIDValue(uint32_t type, uint32_t data)
    : m_type(type),
      m_data{static_cast<uint8_t>(data >> 24), static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 8),
             static_cast<uint8_t>(data)} {}

CPDIDValue CPDIDValue::Make(uint32_t type, int32_t value) {
  // The integer is converted to a float, so 3 is stored as the bits of 3.0f, not as the integer
  // bits of 3.
  if (type == kTypeFloat) return MakeFloat(std::bit_cast<uint32_t>(static_cast<float>(value)));
  const auto layout = IntegerLayoutOf(type);
  // Types without a layout, strings included, get a zero data word.
  if (!layout) return CPDIDValue(type, 0);
  // Bits above the type's width are dropped: Make with the signed byte type and -1 stores
  // 0x000000FF.
  return CPDIDValue(type, static_cast<uint32_t>(value) & layout->mask);
}

CPDIDValue CPDIDValue::MakeFloat(uint32_t rawBits) { return CPDIDValue(kTypeFloat, rawBits); }

CPDIDValue CPDIDValue::MakeFromText(uint32_t type, std::string_view text) {
  if (type == kTypeFloat) return MakeFloat(std::bit_cast<uint32_t>(ParseFloat(text)));
  if (!IntegerLayoutOf(type)) return CPDIDValue(type, 0);
  // This is the lenient path: text that is not a number reads as 0, and long digit runs wrap
  // instead of failing.
  return Make(type, static_cast<int32_t>(ParseWrappingInteger(text)));
}

bool CPDIDValue::ParseUserValue(uint32_t type, std::string_view text, CPDIDValue& value, UserValueError& error) {
  error = ParseUserText(type, text, value);
  return error == UserValueError::kNone;
}

std::string CPDIDValue::UserValueErrorText(UserValueError error, uint32_t type, std::string_view text) {
  // The trimmed text is quoted, which is the same text the parser examined.
  const std::string quoted = "'" + std::string(TrimBlanks(text)) + "'";
  const std::string typeName(CPDIDDescription::TypeName(type));
  switch (error) {
    case UserValueError::kNone:
      return {};
    case UserValueError::kEmpty:
      return "no value given: expected " + AcceptedForm(type);
    case UserValueError::kNotANumber:
      return quoted + " is not a number: expected " + AcceptedForm(type);
    case UserValueError::kNotAWholeNumber:
      return quoted + " is not a whole number: this parameter (" + typeName + ") takes " + AcceptedForm(type);
    case UserValueError::kComma:
      return quoted + " has a comma: use '.' as the decimal point and no digit grouping";
    case UserValueError::kNotFinite:
      return quoted + " is not a finite number: expected " + AcceptedForm(type);
    case UserValueError::kOutOfTypeRange:
      return type == kTypeFloat ? quoted + " is beyond the range of a float (about 1.2e-38 to 3.4e38 either side of 0)"
                                : quoted + " does not fit this parameter's type (" + typeName + "): expected " + AcceptedForm(type);
    case UserValueError::kNoNumberType:
      return "this parameter holds " + std::string(type == kTypeString ? "text" : "a value of unknown type") +
             ", not a number";
  }
  return {};
}

CPDIDValue CPDIDValue::FromWire(uint32_t type, std::span<const uint8_t, 4> bytes) {
  CPDIDValue value;
  value.m_type = type;
  value.m_data = {bytes[0], bytes[1], bytes[2], bytes[3]};
  return value;
}

CPDIDValue CPDIDValue::FromWire(uint32_t type, const uint8_t* bytes) {
  // The pointer must address at least four readable bytes.
  return FromWire(type, std::span<const uint8_t, 4>(bytes, 4));
}

uint32_t CPDIDValue::Long() const {
  return uint32_t{m_data[0]} << 24 | uint32_t{m_data[1]} << 16 | uint32_t{m_data[2]} << 8 | uint32_t{m_data[3]};
}

float CPDIDValue::Float() const { return std::bit_cast<float>(Long()); }

std::string CPDIDValue::Text() const {
  if (m_type == kTypeFloat) return FloatText(Float());
  const auto layout = IntegerLayoutOf(m_type);
  // Strings and unknown types have no text here and give an empty string.
  return layout ? std::to_string(ReadInteger(Long(), *layout)) : std::string{};
}

std::string CPDIDValue::ShortestText() const {
  if (m_type != kTypeFloat) return Text();
  char buffer[64];
  // This is the shortest form that reads back to the same float, so 1e-7 gives "1e-07" where Text
  // gives "0".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Float());
  return ec == std::errc{} ? std::string(buffer, end) : Text();
}

std::string CPDIDValue::HexText() const {
  std::string text;
  // The four bytes are shown in stored order, separated by spaces, as in "12 34 56 78".
  for (uint8_t byte : m_data) {
    if (!text.empty()) text += ' ';
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

std::string CPDIDValue::FloatText(float value) {
  const double wide = value;
  // Above the limit, the scientific form keeps six fraction digits untrimmed, as in
  // "1.000000e+13".
  if (std::fabs(wide) > kLargestFixedFloat) return FormatDouble(wide, std::chars_format::scientific);
  std::string text = FormatDouble(wide, std::chars_format::fixed);
  // Magnitudes below 5e-7 round to "0.000000" and trim to "0".
  TrimFractionZeros(text);
  return text;
}

bool CPDIDValue::Equal(const CPDIDValue& a, const CPDIDValue& b) {
  if (a.m_type != b.m_type) return false;
  // Float equality holds for 0.0 and -0.0, and a NaN equals nothing, itself included.
  if (a.m_type == kTypeFloat) return a.Float() == b.Float();
  const auto layout = IntegerLayoutOf(a.m_type);
  // For a type with no layout, any two values of that type count as equal.
  return !layout || ReadInteger(a.Long(), *layout) == ReadInteger(b.Long(), *layout);
}

bool CPDIDValue::Less(const CPDIDValue& a, const CPDIDValue& b) {
  // b's bits are read under a's type; b's own type is not checked.
  if (a.m_type == kTypeFloat) return a.Float() < b.Float();
  const auto layout = IntegerLayoutOf(a.m_type);
  return !layout || ReadInteger(a.Long(), *layout) < ReadInteger(b.Long(), *layout);
}

bool CPDIDValue::Greater(const CPDIDValue& a, const CPDIDValue& b) {
  if (a.m_type == kTypeFloat) return a.Float() > b.Float();
  const auto layout = IntegerLayoutOf(a.m_type);
  return !layout || ReadInteger(a.Long(), *layout) > ReadInteger(b.Long(), *layout);
}

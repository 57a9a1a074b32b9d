#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Why a text a user typed is no value of a PDID's type.
enum class UserValueError {
  kNone,
  kEmpty,
  kNotANumber,       // letters, a second sign, trailing characters, ...
  kNotAWholeNumber,  // a fraction or an exponent for an integer type
  kComma,            // "0,5": the decimal point is '.'
  kNotFinite,        // nan, inf
  kOutOfTypeRange,   // beyond what the type's width holds
  kNoNumberType,     // a string or an unknown type
};

// A parameter value as the drive sends it: a data type code and four data bytes, most
// significant first. Bytes and words sit in the low end (d3, d2 d3); floats are their IEEE
// single-precision pattern. Copied by value; 8 bytes.
class CPDIDValue {
 public:
  using Bytes = std::array<uint8_t, 4>;

  // The type rules out nothing: a value of an unknown type carries zero data bytes.
  CPDIDValue() = default;

  // Keeps the integer's low byte (types 1, 2), low 16 bits (3, 4) or all of it (5, 6);
  // type 7 stores the integer converted to a float; other types carry no data.
  static CPDIDValue Make(uint32_t type, int32_t value);
  // Type 7 with the given IEEE single-precision bit pattern.
  static CPDIDValue MakeFloat(uint32_t rawBits);
  // Types 1-6: a decimal integer (leading blanks, optional sign, digits up to the first other
  // character; no number gives 0; wraps modulo 2^32). Type 7: a floating-point number with "."
  // as the decimal point whatever the process locale; no number, "nan" included, gives 0.0; a
  // magnitude beyond the float range gives an infinity, so that no range check lets it pass.
  static CPDIDValue MakeFromText(uint32_t type, std::string_view text);
  // What a user typed, parsed strictly for the type: the whole text (blanks around it aside)
  // must be one number. Integer types take decimal digits or 0x hexadecimal, with an optional
  // sign, within the type's bounds; floats take C-locale notation ("0.5", "1e3") whatever the
  // process locale, finite and within the float range. False, with the reason, otherwise; the
  // value is then left unchanged.
  static bool ParseUserValue(uint32_t type, std::string_view text, CPDIDValue& value, UserValueError& error);
  // A message that quotes the text and says what the type accepts.
  static std::string UserValueErrorText(UserValueError error, uint32_t type, std::string_view text);
  // The drive's four data bytes, unchanged, under the given type.
  static CPDIDValue FromWire(uint32_t type, std::span<const uint8_t, 4> bytes);
  // Reads exactly four bytes from a received frame.
  static CPDIDValue FromWire(uint32_t type, const uint8_t* bytes);

  uint32_t Type() const { return m_type; }
  const Bytes& Data() const { return m_data; }
  uint8_t Byte() const { return m_data[3]; }
  uint16_t Word() const { return static_cast<uint16_t>(m_data[2] << 8 | m_data[3]); }
  uint32_t Long() const;
  float Float() const;

  // Decimal text by type ("." as the decimal point for floats); empty for types outside 1-7.
  std::string Text() const;
  // As Text, but a float with the fewest digits that read back as the same float (0.0009999,
  // 443.077).
  std::string ShortestText() const;
  // "d0 d1 d2 d3" as two lowercase hexadecimal digits each.
  std::string HexText() const;

  // "%f" with trailing zeros and a trailing point removed; "%e" beyond 999999995904.0 (the
  // single float nearest 1e12). Locale-independent.
  static std::string FloatText(float value);

  // False for different types; otherwise by the type's width, true for types outside 1-7.
  static bool Equal(const CPDIDValue& a, const CPDIDValue& b);
  // Compare by a's type, reading b with a's width and signedness. Both are true when a's
  // type is outside 1-7, so such a value never passes a range check.
  static bool Less(const CPDIDValue& a, const CPDIDValue& b);
  static bool Greater(const CPDIDValue& a, const CPDIDValue& b);

 private:
  CPDIDValue(uint32_t type, uint32_t data);

  uint32_t m_type = 0;
  Bytes m_data{};
};

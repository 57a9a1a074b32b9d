/*
 * Tests CPDIDValue, a type code plus four bytes held most significant first. It covers building
 * values from integers, floats, wire bytes and text, printing them, comparing them, and the strict
 * parser for what a user types. Codes 1 to 6 are integers of 8, 16 or 32 bits, unsigned when odd
 * and signed when even; 7 is a float and 8 holds no number. Every reader looks only at its type's
 * width. Float printing and user parsing are checked again under a locale whose decimal point is a
 * comma.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "params/PDIDValue.h"
#include "common/ScopedLocale.h"

namespace {

using Bytes = CPDIDValue::Bytes;

// Wraps a float's bit pattern as a type 7 value.
CPDIDValue Float(float value) { return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value)); }

TEST(PDIDValue, DefaultIsUnknownWithZeroBytes) {
  const CPDIDValue value;
  EXPECT_EQ(value.Type(), 0u);
  EXPECT_EQ(value.Data(), (Bytes{0, 0, 0, 0}));
  // The size of a value is pinned at 8 bytes.
  EXPECT_EQ(sizeof(CPDIDValue), 8u);
}

struct MakeCase {
  uint32_t type;
  int32_t value;
  Bytes bytes;
};

TEST(PDIDValue, MakeKeepsTheTypesWidthInTheLowBytes) {
  // Make keeps only the low bytes of the type's width: 0x1FF as type 1 becomes 0xFF, and 70000 as
  // type 3 becomes 0x1170. For type 7 the integer is converted to a float, so 3 gives the bits of
  // 3.0. Types 8, 0 and 9 keep their type code but get zero bytes.
  const MakeCase cases[] = {
      {1, 0x1FF, {0, 0, 0, 0xFF}},
      {2, -1, {0, 0, 0, 0xFF}},
      {3, 70000, {0, 0, 0x11, 0x70}},  // 70000 modulo 65536 = 4464
      {4, -2, {0, 0, 0xFF, 0xFE}},
      {5, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {6, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {7, 3, {0x40, 0x40, 0x00, 0x00}},  // the float 3.0
      {7, -1, {0xBF, 0x80, 0x00, 0x00}},
      {8, 123, {0, 0, 0, 0}},
      {0, 123, {0, 0, 0, 0}},
      {9, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const CPDIDValue value = CPDIDValue::Make(c.type, c.value);
    EXPECT_EQ(value.Type(), c.type) << c.type << " " << c.value;
    EXPECT_EQ(value.Data(), c.bytes) << c.type << " " << c.value;
  }
}

TEST(PDIDValue, RawAccessorsAndWireBytes) {
  const uint8_t frame[] = {0x12, 0x34, 0x56, 0x78, 0x99};
  // FromWire takes the first four bytes of the frame; the fifth, 0x99, is ignored.
  const CPDIDValue value = CPDIDValue::FromWire(6, frame);
  EXPECT_EQ(value.Type(), 6u);
  EXPECT_EQ(value.Byte(), 0x78);
  EXPECT_EQ(value.Word(), 0x5678);
  EXPECT_EQ(value.Long(), 0x12345678u);
  EXPECT_EQ(CPDIDValue::FromWire(7, Bytes{0x3F, 0xC0, 0, 0}).Float(), 1.5f);
  // HexText prints each byte as two lower-case digits, separated by spaces.
  EXPECT_EQ(CPDIDValue::MakeFloat(0xDEADBEEF).HexText(), "de ad be ef");
  EXPECT_EQ(CPDIDValue::Make(3, 70000).HexText(), "00 00 11 70");
}

struct TextCase {
  uint32_t type;
  std::string_view text;
  Bytes bytes;
};

TEST(PDIDValue, MakeFromTextParsesLikeTheIntegerOrFloatItHolds) {
  // MakeFromText is lenient. It skips leading white space, stops at the first character that
  // cannot continue the number ("-12abc" gives -12) and gives 0 when no number starts. It keeps
  // only the type's low bytes, so "300" as type 1 is 0x2C (44). Floats beyond the range become
  // infinities, while "1e-50" and "nan" give zero bytes.
  const TextCase cases[] = {
      {2, "-1", {0, 0, 0, 0xFF}},
      {5, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
      {6, "4294967296", {0, 0, 0, 0}},
      {6, "99999999999999999999", {0x63, 0x0F, 0xFF, 0xFF}},  // wraps: 1661992959
      {6, "-99999999999999999999", {0x9C, 0xF0, 0x00, 0x01}},
      {6, " \t-12abc", {0xFF, 0xFF, 0xFF, 0xF4}},
      {6, "+7", {0, 0, 0, 7}},
      {6, "- 7", {0, 0, 0, 0}},
      {6, "abc", {0, 0, 0, 0}},
      {6, "", {0, 0, 0, 0}},
      {3, "-1", {0, 0, 0xFF, 0xFF}},
      {1, "300", {0, 0, 0, 0x2C}},
      {7, "3", {0x40, 0x40, 0, 0}},
      {7, "  +1.5e0x", {0x3F, 0xC0, 0, 0}},
      {7, "-.5", {0xBF, 0x00, 0, 0}},
      {7, "x1", {0, 0, 0, 0}},
      {7, "+-1", {0, 0, 0, 0}},
      {7, "1e39", {0x7F, 0x80, 0, 0}},  // beyond the float range: infinity, never in range
      {7, "-1e400", {0xFF, 0x80, 0, 0}},
      {7, "1e-50", {0, 0, 0, 0}},
      {7, "nan", {0, 0, 0, 0}},  // would pass every range check
      {7, "-inf", {0xFF, 0x80, 0, 0}},
      {8, "12", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const CPDIDValue value = CPDIDValue::MakeFromText(c.type, c.text);
    EXPECT_EQ(value.Type(), c.type) << c.text;
    EXPECT_EQ(value.HexText(), CPDIDValue::FromWire(c.type, c.bytes).HexText()) << c.type << " \"" << c.text << "\"";
  }
}

TEST(PDIDValue, TextReadsOnlyTheTypesWidth) {
  // Junk in the bytes above the type's width must not show.
  const Bytes junk{0x12, 0x34, 0xFF, 0xFF};
  // The junk bytes 12 34 FF FF show that Text reads only the type's width and sign. Types 1 and 2
  // give 255 and -1 from the last byte, and types 3 and 4 give 65535 and -1 from the last two.
  // Types 5 and 6 both give 305463295 (0x1234FFFF) because the top bit is clear. Types 8 and 0
  // print nothing.
  const TextCase cases[] = {
      {1, "255", junk},
      {2, "-1", junk},
      {3, "65535", junk},
      {4, "-1", junk},
      {5, "305463295", junk},
      {6, "305463295", junk},
      {5, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
      {6, "-2147483648", {0x80, 0, 0, 0}},
      {2, "127", {0, 0, 0, 0x7F}},
      {2, "-128", {0, 0, 0, 0x80}},
      {4, "-32768", {0, 0, 0x80, 0}},
      {7, "1.5", {0x3F, 0xC0, 0, 0}},
      {8, "", junk},
      {0, "", junk},
  };
  for (const auto& c : cases) EXPECT_EQ(CPDIDValue::FromWire(c.type, c.bytes).Text(), c.text) << c.type;
  EXPECT_EQ(CPDIDValue::MakeFromText(2, "-1").Text(), "-1");
  // The bytes made as SByte -1 read as UByte give 255.
  EXPECT_EQ(CPDIDValue::FromWire(1, CPDIDValue::MakeFromText(2, "-1").Data()).Text(), "255");
}

struct FloatTextCase {
  float value;
  const char* text;
};

void ExpectFloatTexts() {
  // The float just above 1e12f, whose exact value is 999999995904, must print with an exponent.
  const float nextAbove = std::nextafter(999999995904.0f, std::numeric_limits<float>::infinity());
  const FloatTextCase cases[] = {
      {0.055f, "0.055"},
      {5.0f, "5"},
      {0.0f, "0"},
      {100.0f, "100"},
      {-2.5f, "-2.5"},
      {1e-7f, "0"},              // "%f" rounds it to 0.000000
      {443.077f, "443.076996"},  // six decimals of the single float
      {1e12f, "999999995904"},   // the largest float still in fixed form
      {-1e12f, "-999999995904"},
      {nextAbove, "1.000000e+12"},
      {-3.4028235e38f, "-3.402823e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CPDIDValue::FloatText(c.value), c.text) << c.value;
    // The static FloatText and the Text of a type 7 value must give the same string.
    EXPECT_EQ(Float(c.value).Text(), c.text) << c.value;
  }
  EXPECT_EQ(CPDIDValue::MakeFromText(7, "0.055").Text(), "0.055");
  // 2e12 is past the switch point, so it prints in exponent form with six decimals.
  EXPECT_EQ(CPDIDValue::MakeFromText(7, "2e12").Text(), "2.000000e+12");
}

TEST(PDIDValue, FloatTextDropsTrailingZerosAndSwitchesToExponentAbove1e12) { ExpectFloatTexts(); }


TEST(PDIDValue, FloatTextsKeepTheDecimalPointUnderACommaLocale) {
  // The test is skipped when Active() reports that the locale could not be set.
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  // Confirms the locale really uses a comma, so passing results prove the texts do not follow it.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  ExpectFloatTexts();
  // The parse stops at the comma, so "0,5" reads as 0.
  EXPECT_EQ(CPDIDValue::MakeFromText(7, "0,5").Text(), "0") << "the comma is not a decimal point in our texts";
}

struct CompareCase {
  CPDIDValue a;
  CPDIDValue b;
  bool less;
  bool greater;
};

TEST(PDIDValue, LessAndGreaterReadBothUnderTheFirstValuesType) {
  // Less and Greater read both values with the first value's type. Make(4,-1) against
  // Make(6,0xFFFF) compares the low 16 bits of both, -1 and -1, so neither holds. Make(2,5)
  // against 0x12345605 compares only the last byte, 5 against 5. For type 8, and for a default
  // value of type 0, both functions return true.
  const CompareCase cases[] = {
      {CPDIDValue::Make(2, -1), CPDIDValue::Make(2, 0), true, false},
      {CPDIDValue::Make(1, -1), CPDIDValue::Make(1, 0), false, true},
      {CPDIDValue::Make(4, -1), CPDIDValue::Make(4, 1), true, false},
      {CPDIDValue::Make(3, -1), CPDIDValue::Make(3, 1), false, true},
      {CPDIDValue::Make(6, -1), CPDIDValue::Make(6, 0), true, false},
      {CPDIDValue::Make(5, -1), CPDIDValue::Make(5, 0), false, true},
      // b read with a's width and signedness: 0x0000FFFF as a signed 16-bit number is -1.
      {CPDIDValue::Make(4, -1), CPDIDValue::Make(6, 0xFFFF), false, false},
      {CPDIDValue::Make(6, -1), CPDIDValue::Make(5, 0), true, false},
      {CPDIDValue::Make(5, -1), CPDIDValue::Make(6, 0x7FFFFFFF), false, true},
      {CPDIDValue::Make(2, 5), CPDIDValue::Make(5, 0x12345605), false, false},
      {Float(1.5f), Float(2.0f), true, false},
      {Float(-0.001f), Float(-0.001f), false, false},
      {Float(-1.0f), Float(0.0f), true, false},
      {CPDIDValue::Make(8, 0), CPDIDValue::Make(8, 0), true, true},
      {CPDIDValue(), CPDIDValue::Make(6, 1), true, true},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.a.Type()) + ":" + c.a.HexText() + " vs " + c.b.HexText();
    EXPECT_EQ(CPDIDValue::Less(c.a, c.b), c.less) << label;
    EXPECT_EQ(CPDIDValue::Greater(c.a, c.b), c.greater) << label;
  }
}

TEST(PDIDValue, EqualNeedsTheSameTypeAndComparesItsWidth) {
  // Different type codes are never equal, even when the numbers match.
  EXPECT_FALSE(CPDIDValue::Equal(CPDIDValue::Make(5, 1), CPDIDValue::Make(6, 1)));
  // Only the type's width is compared: type 1 looks at the last byte alone and type 3 at the last
  // two, so differences in the bytes above do not count.
  EXPECT_TRUE(
      CPDIDValue::Equal(CPDIDValue::FromWire(1, Bytes{1, 2, 3, 4}), CPDIDValue::FromWire(1, Bytes{9, 9, 9, 4})));
  EXPECT_FALSE(
      CPDIDValue::Equal(CPDIDValue::FromWire(3, Bytes{0, 0, 1, 4}), CPDIDValue::FromWire(3, Bytes{0, 0, 2, 4})));
  EXPECT_TRUE(
      CPDIDValue::Equal(CPDIDValue::FromWire(3, Bytes{7, 0, 1, 4}), CPDIDValue::FromWire(3, Bytes{0, 0, 1, 4})));
  EXPECT_FALSE(CPDIDValue::Equal(CPDIDValue::Make(6, 1), CPDIDValue::Make(6, 2)));
  // Type 7 compares as floats: 0 equals -0 although their bits differ, and NaN equals nothing, not
  // even itself.
  EXPECT_TRUE(CPDIDValue::Equal(Float(0.0f), Float(-0.0f))) << "floats compare as floats";
  EXPECT_FALSE(CPDIDValue::Equal(Float(std::nanf("")), Float(std::nanf(""))));
  // Type 8 values compare equal whatever their bytes.
  EXPECT_TRUE(CPDIDValue::Equal(CPDIDValue::FromWire(8, Bytes{1, 2, 3, 4}), CPDIDValue::Make(8, 0)));
}

}  // namespace

namespace {

// One input for ParseUserValue, with the error it must give and, for accepted inputs only, the
// bytes it must produce.
struct UserTextCase {
  uint32_t type;
  std::string_view text;
  UserValueError error;
  Bytes bytes;  // when accepted
};

using E = UserValueError;

// What a user may type for a value, and what is refused rather than turned into some number.
constexpr UserTextCase kUserTextCases[] = {
    // accepted
    {1, "255", E::kNone, {0, 0, 0, 0xFF}},
    {1, " 7\t", E::kNone, {0, 0, 0, 7}},
    {1, "0xff", E::kNone, {0, 0, 0, 0xFF}},
    {2, "-128", E::kNone, {0, 0, 0, 0x80}},
    {2, "+127", E::kNone, {0, 0, 0, 0x7F}},
    {3, "65535", E::kNone, {0, 0, 0xFF, 0xFF}},
    {3, "0X1F40", E::kNone, {0, 0, 0x1F, 0x40}},
    {3, "007", E::kNone, {0, 0, 0, 7}},  // decimal, not octal
    {4, "-32768", E::kNone, {0, 0, 0x80, 0}},
    {4, "-0x10", E::kNone, {0, 0, 0xFF, 0xF0}},
    {5, "4294967295", E::kNone, {0xFF, 0xFF, 0xFF, 0xFF}},
    {6, "-2147483648", E::kNone, {0x80, 0, 0, 0}},
    {7, "0.055", E::kNone, {0x3D, 0x61, 0x47, 0xAE}},
    {7, "1e3", E::kNone, {0x44, 0x7A, 0, 0}},
    {7, "+1.5", E::kNone, {0x3F, 0xC0, 0, 0}},
    {7, "-.5", E::kNone, {0xBF, 0, 0, 0}},
    {7, "10000", E::kNone, {0x46, 0x1C, 0x40, 0}},
    // refused
    {3, "abc", E::kNotANumber, {}},
    {3, "seven", E::kNotANumber, {}},
    {3, "12abc", E::kNotANumber, {}},
    {3, "1 2", E::kNotANumber, {}},
    {3, "--1", E::kNotANumber, {}},
    {3, "+-1", E::kNotANumber, {}},
    {3, "- 1", E::kNotANumber, {}},
    {3, "0x", E::kNotANumber, {}},
    {3, "0x-1", E::kNotANumber, {}},
    {3, "0xfg", E::kNotANumber, {}},
    {3, "", E::kEmpty, {}},
    {3, "   ", E::kEmpty, {}},
    {3, "1e3", E::kNotAWholeNumber, {}},
    {3, "1.5", E::kNotAWholeNumber, {}},
    {3, "1.0", E::kNotAWholeNumber, {}},
    {3, "70000", E::kOutOfTypeRange, {}},
    {3, "-1", E::kOutOfTypeRange, {}},
    {3, "0x10000", E::kOutOfTypeRange, {}},
    {1, "256", E::kOutOfTypeRange, {}},
    {2, "128", E::kOutOfTypeRange, {}},
    {2, "-129", E::kOutOfTypeRange, {}},
    {4, "32768", E::kOutOfTypeRange, {}},
    {5, "4294967296", E::kOutOfTypeRange, {}},
    {5, "-1", E::kOutOfTypeRange, {}},
    {6, "2147483648", E::kOutOfTypeRange, {}},
    {6, "-2147483649", E::kOutOfTypeRange, {}},
    {6, "99999999999999999999", E::kOutOfTypeRange, {}},
    {3, "1,000", E::kComma, {}},
    {7, "0,5", E::kComma, {}},
    {7, "abc", E::kNotANumber, {}},
    {7, "1.5x", E::kNotANumber, {}},
    {7, "1..5", E::kNotANumber, {}},
    {7, "0x1p3", E::kNotANumber, {}},
    {7, "+-1", E::kNotANumber, {}},
    {7, "++1", E::kNotANumber, {}},
    {7, "", E::kEmpty, {}},
    {7, "nan", E::kNotFinite, {}},
    {7, "-NaN", E::kNotFinite, {}},
    {7, "inf", E::kNotFinite, {}},
    {7, "-infinity", E::kNotFinite, {}},
    {7, "1e39", E::kOutOfTypeRange, {}},
    {7, "-1e400", E::kOutOfTypeRange, {}},
    {7, "1e-50", E::kOutOfTypeRange, {}},
    {8, "12", E::kNoNumberType, {}},
    {0, "12", E::kNoNumberType, {}},
};

// Accepted texts must produce the listed type and bytes. Refused ones must report the listed
// error, leave the value's bytes unchanged and have a non-empty message. Unlike MakeFromText,
// "12abc" and "99999999999999999999" are refused rather than cut short or wrapped. A "0x" prefix
// is read as hex, leading zeros stay decimal, and a float that would become infinity or 0 is out
// of range.
void ExpectUserTexts() {
  for (const auto& c : kUserTextCases) {
    // Type 0 is replaced by 1 so the starting bytes hold 99 (0x63) rather than the zeros Make
    // gives type 0, which lets any change be seen.
    const CPDIDValue before = CPDIDValue::Make(c.type == 0 ? 1 : c.type, 99);
    CPDIDValue value = before;
    UserValueError error = E::kNone;
    const bool ok = CPDIDValue::ParseUserValue(c.type, c.text, value, error);
    EXPECT_EQ(error, c.error) << c.type << " '" << c.text << "'";
    EXPECT_EQ(ok, c.error == E::kNone) << c.type << " '" << c.text << "'";
    if (ok) {
      EXPECT_EQ(value.Type(), c.type) << c.text;
      EXPECT_EQ(value.Data(), c.bytes) << c.type << " '" << c.text << "'";
    } else {
      EXPECT_EQ(value.Data(), before.Data()) << "a refused text leaves the value alone: '" << c.text << "'";
      EXPECT_NE(CPDIDValue::UserValueErrorText(error, c.type, c.text), "");
    }
  }
}

}  // namespace

TEST(PDIDValue, ParseUserValueTakesOnlyAWholeNumberOfThePdidsType) { ExpectUserTexts(); }

TEST(PDIDValue, ParseUserValueIsTheSameUnderACommaLocale) {
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  // The same cases run here, so a comma locale must neither let "0,5" through nor change how
  // "0.055" is read.
  ExpectUserTexts();
}

TEST(PDIDValue, UserValueMessagesSayWhatIsAccepted) {
  struct MessageCase {
    uint32_t type;
    std::string_view text;
    UserValueError error;
    std::string_view part;
  };
  // Each message must name the accepted form, such as the range 0 to 65535 for type 3 or '.' as
  // the decimal point for floats.
  const MessageCase cases[] = {
      {3, "70000", E::kOutOfTypeRange, "from 0 to 65535"},
      {2, "x", E::kNotANumber, "from -128 to 127"},
      {7, "0,5", E::kComma, "use '.' as the decimal point"},
      {7, "seven", E::kNotANumber, "such as 0.5"},
      {8, "x", E::kNoNumberType, "holds text"},
  };
  for (const auto& c : cases) {
    const std::string text = CPDIDValue::UserValueErrorText(c.error, c.type, c.text);
    EXPECT_NE(text.find(c.part), std::string::npos) << text;
    // Text PDIDs get a message without the typed text; every other message must quote what the
    // user typed.
    if (c.error != E::kNoNumberType) {
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
  }
}

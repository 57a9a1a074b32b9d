/*
 * Tests CParameter's lookups over the PDID tables. The lookups covered are walking numbers with an
 * iterator, mapping names and numbers to types, attributes, units and limits, building
 * descriptions, and range-checking values. The file also covers the explanatory, drive-model and
 * code texts. The tests call static CParameter functions and share no state; only the iterator
 * test carries state, in a CPdidIterator that advances on each call. The expected values repeat
 * table rows, so any change to the table data must be matched here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "params/Attributes.h"
#include "params/Parameter.h"
#include "params/PdidTable.h"
#include "params/PdidTexts.h"

namespace {

using Bytes = CPDIDValue::Bytes;

// MakeFloat takes the raw 32-bit pattern, so the float is bit-cast rather than converted;
// Float(0.001f) stores exactly the bits of 0.001f, which keeps comparisons against float limits
// exact.
CPDIDValue Float(float value) { return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value)); }

// Copies each row's number in array order, so the expected list follows the tables' own row order.
template <typename Rows>
void AppendNumbers(std::vector<uint32_t>& numbers, Rows rows) {
  for (const auto& row : rows) numbers.push_back(row.number);
}

TEST(ParameterIterator, WalksTheNumericArraysInTypeOrderThenGivesZeroForEver) {
  std::vector<uint32_t> expected;
  AppendNumbers(expected, UnsignedByteRows());
  AppendNumbers(expected, SignedByteRows());
  AppendNumbers(expected, UnsignedInt16Rows());
  AppendNumbers(expected, SignedInt16Rows());
  AppendNumbers(expected, UnsignedInt32Rows());
  AppendNumbers(expected, SignedInt32Rows());
  AppendNumbers(expected, FloatRows());
  // 657 is the sum of the seven numeric array sizes, 65+140+31+54+29+226+112; the three string
  // rows are not part of the walk.
  ASSERT_EQ(expected.size(), 657u);

  CPdidIterator iterator;
  std::vector<uint32_t> walked;
  // Each NextNumber call advances the iterator by one row, moving to the next type's array when
  // one runs out.
  for (size_t i = 0; i < expected.size(); ++i) walked.push_back(CParameter::NextNumber(iterator));
  EXPECT_EQ(walked, expected);
  // Past the last float row the iterator keeps returning 0, which no table number uses, so a
  // caller can loop until it sees 0.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CParameter::NextNumber(iterator), 0u) << "call " << i << " after the end";
}

// Names match whole and without regard to case, searched in type order and then row order.
// CAN.Bootup.Cnt gives 1861 because 1861 precedes 1851 in the unsigned int16 array; Verror gives
// 1860 because unsigned int32 (type 5) comes before signed int32 (type 6).
TEST(ParameterLookup, NamesIgnoreCaseAndTheFirstMatchWins) {
  for (const char* name : {"ENABLE", "enable", "Enable"}) EXPECT_EQ(CParameter::NumberFromName(name), 1202) << name;
  EXPECT_EQ(CParameter::NumberFromName("CAN.Bootup.Cnt"), 1861);
  // Asking with 1853's exact spelling still finds 1863, stored as CAN.Busoff.Cnt, since case is
  // ignored and 1863 is met first.
  EXPECT_EQ(CParameter::NumberFromName("CAN.BusOff.Cnt"), 1863) << "CAN.Busoff.Cnt matches first";
  EXPECT_EQ(CParameter::NumberFromName("Verror"), 1860) << "Unsigned int32 is searched before Signed int32";
  EXPECT_EQ(CParameter::NumberFromName("FloatDebug1"), 1828);
  // The later duplicates are still reachable by number and report their stored spelling.
  EXPECT_EQ(CParameter::NameFromNumber(1851), "CAN.Bootup.Cnt");
  EXPECT_EQ(CParameter::NameFromNumber(1853), "CAN.BusOff.Cnt");
  // TypeFromNumber returns the code of the array holding the row: 1850 sits in signed int32 (6)
  // and 1860 in unsigned int32 (5).
  EXPECT_EQ(CParameter::TypeFromNumber(1850), 6u);
  EXPECT_EQ(CParameter::TypeFromNumber(1860), 5u);
  EXPECT_EQ(CParameter::NameFromNumber(1829), "FloatDebug1");

  // Only an exact whole-name match counts: an empty string, a prefix, a trailing space and an
  // extra letter all give -1.
  for (const char* unknown : {"", "Enabl", "Enable ", "ENABLEX"}) {
    EXPECT_EQ(CParameter::NumberFromName(unknown), -1) << unknown;
    EXPECT_FALSE(CParameter::IsKnownName(unknown)) << unknown;
  }
  EXPECT_TRUE(CParameter::IsKnownName("dicont"));
  EXPECT_TRUE(CParameter::IsKnownNumber(39));
}

// String PDIDs answer the name, number, type (8) and attribute lookups, yet IsKnownNumber and
// IsKnownName are false for them and they have no unit.
TEST(ParameterLookup, StringPdidsAreFoundByNameButHaveNoLimits) {
  EXPECT_EQ(CParameter::NumberFromName("Motor.Name"), 1008);
  EXPECT_EQ(CParameter::NameFromNumber(1008), "Motor.Name");
  EXPECT_EQ(CParameter::TypeFromNumber(1008), 8u);
  EXPECT_EQ(CParameter::Attribute(1008), 0x7007u);
  EXPECT_FALSE(CParameter::IsKnownNumber(1008));
  EXPECT_FALSE(CParameter::IsKnownName("Motor.Name"));
  EXPECT_EQ(CParameter::UnitName(1008), "");
  EXPECT_EQ(CParameter::UnitType(1008), 0u);

  // The outputs are preloaded with distinct values to show that a failing Limits call writes none
  // of them.
  CPDIDValue def = CPDIDValue::Make(6, 11), min = CPDIDValue::Make(6, 12), max = CPDIDValue::Make(6, 13);
  EXPECT_FALSE(CParameter::Limits(1008, def, min, max));
  EXPECT_EQ(def.Long(), 11u);
  EXPECT_EQ(min.Long(), 12u);
  EXPECT_EQ(max.Long(), 13u);
}

// These numbers appear in no array, including 0 and the largest uint32, so every lookup returns
// its fallback and leaves its outputs as they were.
TEST(ParameterLookup, UnknownNumbersGiveTheFallbacksAndLeaveOutputsAlone) {
  for (uint32_t number : {0u, 5u, 2000u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(CParameter::IsKnownNumber(number));
    EXPECT_EQ(CParameter::NameFromNumber(number), "");
    EXPECT_EQ(CParameter::TypeFromNumber(number), 0u);
    EXPECT_EQ(CParameter::Attribute(number), 0u);
    EXPECT_EQ(CParameter::UnitName(number), "");
    EXPECT_EQ(CParameter::UnitType(number), 0u);
    EXPECT_FALSE(CParameter::DescribeFromTable(number).IsPresent());
    // min and max are copies of def, so a stray write to any of them would change the value
    // checked below.
    CPDIDValue def = CPDIDValue::Make(5, 1), min = def, max = def;
    EXPECT_FALSE(CParameter::Limits(number, def, min, max));
    EXPECT_EQ(min.Long(), 1u);
    uint32_t minBits = 7, maxBits = 8;
    EXPECT_FALSE(CParameter::FloatLimits(number, minBits, maxBits));
    EXPECT_EQ(minBits, 7u);
    EXPECT_EQ(maxBits, 8u);
  }
}

TEST(ParameterLookup, FloatLimitsComeFromTheFloatArrayOnly) {
  uint32_t minBits = 7, maxBits = 8;
  // FloatLimits writes the limits as raw float bits, and only for rows of the float array.
  ASSERT_TRUE(CParameter::FloatLimits(72, minBits, maxBits));  // GV
  EXPECT_EQ(std::bit_cast<float>(minBits), 0.001f);
  EXPECT_EQ(std::bit_cast<float>(maxBits), 443.077f);
  minBits = 7;
  maxBits = 8;
  // OPMODE exists but lives in the signed int32 array, so FloatLimits fails and leaves both
  // outputs unchanged.
  EXPECT_FALSE(CParameter::FloatLimits(180, minBits, maxBits)) << "OPMODE is an integer";
  EXPECT_EQ(minBits, 7u);
  EXPECT_EQ(maxBits, 8u);
}

// Expected contents of one description; the limits are given as the text that DescribeFromTable
// renders.
struct DescribedRow {
  uint32_t number;
  const char* name;
  uint32_t type;
  const char* defaultText;
  const char* minimumText;
  const char* maximumText;
  uint32_t attribute;
  const char* unitName;
  uint32_t unitType;
};

TEST(ParameterDescription, BuiltFromTheTableRow) {
  // Covers two rows of each type, the inverted Verror 1850, the -0.001 marker float DICONT and the
  // string rows, which render empty default and limit texts. Float texts show the stored float, so
  // 443.077f reads back as 443.076996.
  const DescribedRow rows[] = {
      {60, "FILTMODE", 1, "1", "0", "4", 0xD017, "", 0},
      {1017, "DPoles", 1, "4", "0", "31", 0x1007, "Polepairs", 0},
      {1780, "EN_P_I", 2, "0", "-128", "127", 0x702F, "", 0},
      {98, "IN1MODE", 2, "12", "0", "90", 0x9007, "", 0},
      {1350, "RS232.Baudrate", 3, "38400", "9600", "49664", 0x7007, "", 0},
      {1473, "MDB.MaxBusVoltage", 3, "0", "0", "1000", 0x7007, "V", 3},
      {11, "ANOFF1", 4, "0", "-10000", "10000", 0x5007, "", 0},
      {1021, "CommOffset", 4, "0", "-180", "180", 0x0007, "Degree", 11},
      {1860, "Verror", 5, "0", "0", "4294967295", 0x00A8, "", 0},
      {180, "OPMODE", 6, "8", "0", "8", 0x5007, "", 0},
      {1850, "Verror", 6, "0", "2147483647", "-2147483648", 0x018F, "counts/250us", 19},
      {1009, "KVP", 7, "0.055", "0.001", "443.076996", 0x1107, "A/(rad/s)", 8},
      {1605, "KIP(BU)", 7, "68.57", "4.4014", "1056.329956", 0x7007, "", 0},
      {39, "DICONT", 7, "0", "-0.001", "-0.001", 0x703F, "", 0},
      {1025, "KPP", 7, "15", "0", "300", 0x0207, "(rad/s)/rad", 6},
      {1828, "FloatDebug1", 7, "0", "-3.402823e+38", "3.402823e+38", 0x00A7, "", 0},
      {1008, "Motor.Name", 8, "", "", "", 0x7007, "", 0},
      {1460, "QPX.Motor.Name", 8, "", "", "", 0x702F, "", 0},
  };
  for (const auto& row : rows) {
    const CPDIDDescription description = CParameter::DescribeFromTable(row.number);
    EXPECT_EQ(description.name, row.name) << row.number;
    EXPECT_EQ(description.type, row.type) << row.number;
    EXPECT_EQ(description.DefaultText(), row.defaultText) << row.number;
    EXPECT_EQ(description.MinimumText(), row.minimumText) << row.number;
    EXPECT_EQ(description.MaximumText(), row.maximumText) << row.number;
    EXPECT_EQ(description.attribute, row.attribute) << row.number;
    EXPECT_EQ(description.unitName, row.unitName) << row.number;
    EXPECT_EQ(description.unitType, row.unitType) << row.number;
    // Even the limits of a string row carry the row's type, 8.
    EXPECT_EQ(description.Minimum().Type(), row.type) << row.number;
  }
  // AttributeText turns the attribute bits into comma-separated flag names; 0xD017 on FILTMODE and
  // 0x7027 on 1210 give these two lists.
  EXPECT_EQ(CParameter::DescribeFromTable(60).AttributeText(), "Hidden,SaveAndRestart,UserLevel7,Priority5");
  EXPECT_EQ(CParameter::DescribeFromTable(1210).AttributeText(), "Volatile,UserLevel7,Priority7");
}

// A nullptr message means the check must pass and leave the caller's message untouched.
struct RangeCase {
  const char* name;
  CPDIDValue value;
  const char* message;  // nullptr: passes
};

// On failure CheckRangeFromTable writes "<value> is outside of the valid range from <min> to
// <max>". The name lookup ignores case, as "opmode" shows. An unknown name is checked against 0 to
// 0, so only a zero passes.
TEST(ParameterRangeCheck, AgainstTheTableLimits) {
  const RangeCase cases[] = {
      {"OPMODE", CPDIDValue::Make(6, 0), nullptr},
      {"opmode", CPDIDValue::Make(6, 8), nullptr},
      {"OPMODE", CPDIDValue::Make(6, 9), "9 is outside of the valid range from 0 to 8"},
      {"OPMODE", CPDIDValue::Make(6, -1), "-1 is outside of the valid range from 0 to 8"},
      {"EN_P_I", CPDIDValue::Make(2, -128), nullptr},
      {"ANOFF1", CPDIDValue::Make(4, -10001), "-10001 is outside of the valid range from -10000 to 10000"},
      {"GV", Float(0.001f), nullptr},
      {"GV", Float(0.0f), "0 is outside of the valid range from 0.001 to 443.076996"},
      // Read-only measured values: only the marker value itself passes.
      {"DICONT", Float(-0.001f), nullptr},
      {"DICONT", Float(0.0f), "0 is outside of the valid range from -0.001 to -0.001"},
      {"DICONT", Float(-0.0011f), "-0.0011 is outside of the valid range from -0.001 to -0.001"},
      {"Verror", CPDIDValue::Make(5, -1), nullptr},
      {"NoSuchPdid", CPDIDValue::Make(6, 0), nullptr},
      {"NoSuchPdid", CPDIDValue::Make(6, 1), "1 is outside of the valid range from 0 to 0"},
  };
  for (const auto& c : cases) {
    std::string message = "untouched";
    // message starts as "untouched" so the test can see that a passing check does not write it.
    const bool passed = CParameter::CheckRangeFromTable(c.name, c.value, message);
    EXPECT_EQ(passed, c.message == nullptr) << c.name << " " << c.value.Text();
    EXPECT_EQ(message, c.message != nullptr ? c.message : "untouched") << c.name << " " << c.value.Text();
  }
}

// Since 2147483647 > -2147483648, no int32 can lie between them; the message is still built from
// the inverted limits.
TEST(ParameterRangeCheck, SignedVerrorNeverPasses) {
  // Its minimum lies above its maximum; reachable by number only, since its name finds 1860.
  for (int32_t value : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    std::string message;
    // CheckRangeOfNumber takes the number directly, skipping the name search that would land on
    // 1860.
    EXPECT_FALSE(CParameter::CheckRangeOfNumber(1850, CPDIDValue::Make(6, value), message)) << value;
    EXPECT_EQ(message, std::to_string(value) + " is outside of the valid range from 2147483647 to -2147483648");
  }
}

// A string PDID has no limits, so its range check fails.
TEST(ParameterRangeCheck, StringValuesNeverPass) {
  std::string message;
  EXPECT_FALSE(CParameter::CheckRangeFromTable("Motor.Name", CPDIDValue::Make(8, 0), message));
}

// TextOfPdid returns an empty string for any number without a text row, even a table PDID such as
// 39.
TEST(ParameterTexts, ExplanatoryTextsByNumber) {
  EXPECT_EQ(PdidTextRows().size(), 120u);
  EXPECT_EQ(CParameter::TextOfPdid(1), "Acceleration ramp setting");
  EXPECT_EQ(CParameter::TextOfPdid(38), "Drive continuous current");
  EXPECT_EQ(CParameter::TextOfPdid(511), "Function of digital input 8");
  EXPECT_EQ(CParameter::TextOfPdid(1653), "Drive status from the base unit");
  EXPECT_EQ(CParameter::TextOfPdid(39), "");
  EXPECT_EQ(CParameter::TextOfPdid(0), "");
  // previous starts at 0, so the first row must be at least 1 and every later row larger than the
  // one before.
  uint32_t previous = 0;
  for (const auto& row : PdidTextRows()) {
    EXPECT_GT(row.number, previous) << "rows ascend without repeats";
    EXPECT_FALSE(row.text.empty()) << row.number;
    previous = row.number;
  }
}

TEST(DriveModels, LookupsByCodeAndText) {
  // ModelCode compares the text up to the first space with case respected; a leading space leaves
  // an empty first part, so the match fails. ModelName(0) and ModelCode("") give the empty and
  // zero fallbacks.
  EXPECT_EQ(CParameter::ModelName(0x0101000E), "Q50330-CNS");
  EXPECT_EQ(CParameter::ModelName(0x0102001A), "Q54860-DNS");
  EXPECT_EQ(CParameter::ModelName(0), "");
  EXPECT_EQ(CParameter::ModelCode("Q50330-CNS (90Vdc 3.0/9.0 Arms)"), 0x0101000Eu);
  EXPECT_EQ(CParameter::ModelCode("Q54860-DNS"), 0x0102001Au);
  EXPECT_EQ(CParameter::ModelCode("Q54860-DNS (anything)"), 0x0102001Au);
  EXPECT_EQ(CParameter::ModelCode("Q50330-cns"), 0u) << "the compare respects case";
  EXPECT_EQ(CParameter::ModelCode(" Q50330-CNS"), 0u);
  EXPECT_EQ(CParameter::ModelCode(""), 0u);
  // ModelScales returns four floats per model code; these codes have fixed expected values.
  EXPECT_EQ(CParameter::ModelScales(0x0101001A), (std::array<float, 4>{96.0f, 81.35f, 6591.28f, 4.844f}));
  EXPECT_EQ(CParameter::ModelScales(0x0102001E), (std::array<float, 4>{4.5f, 3.813f, 14.48f, 100.0f}));
  EXPECT_EQ(CParameter::ModelScales(0x01010000), (std::array<float, 4>{9.0f, 1.0f, 1.0f, 1.0f}));
}

// Each of the 16 list entries is a model name followed by a space and its ratings. ModelCode must
// find a nonzero code for it, and ModelName of that code must give back the text before the space.
TEST(DriveModels, EveryListEntryFindsItsOwnModel) {
  const std::vector<std::string> list = CParameter::DriveModelList();
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list.front(), "Q50330-CNS (90Vdc 3.0/9.0 Arms)");
  EXPECT_EQ(list.back(), "Q54860-DNS (240Vac 48.0/96.0 Arms)");
  for (const auto& entry : list) {
    const uint32_t code = CParameter::ModelCode(entry);
    ASSERT_NE(code, 0u) << entry;
    EXPECT_EQ(entry.substr(0, entry.find(' ')), CParameter::ModelName(code));
  }
}

// All five code-text lookups share the int32_t to string_view signature, so one case table can
// drive them through a function pointer.
struct CodeTextCase {
  std::string_view (*lookup)(int32_t);
  int32_t code;
  const char* text;
};

// Unlisted codes fall back to "Unknown Opmode" for operating modes and to "Invalid" for the other
// four lookups; negative codes fall back the same way.
TEST(CodeTexts, KnownCodesAndFallbacks) {
  const CodeTextCase cases[] = {
      {CParameter::OperatingModeText, 0, "Digital Velocity"},
      {CParameter::OperatingModeText, 8, "Motion Tasks"},
      {CParameter::OperatingModeText, 7, "Unknown Opmode"},
      {CParameter::OperatingModeText, -1, "Unknown Opmode"},
      {CParameter::InputFunctionText, 43, "Gearing Active with Correction"},
      {CParameter::InputFunctionText, 4, "Invalid"},
      {CParameter::OutputFunctionText, 36, "Logical OR: DRVSTAT-MASK"},
      {CParameter::OutputFunctionText, 51, "Logical NAND: TRJSTAT-MASK"},
      {CParameter::OutputFunctionText, 3, "Invalid"},
      {CParameter::Monitor1MappingText, 7, "Position Feedback (Fine)"},
      {CParameter::Monitor1MappingText, 0, "Invalid"},
      {CParameter::Monitor2MappingText, 0, "Bus Voltage"},
      {CParameter::Monitor2MappingText, 1, "Invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(c.code), c.text) << c.code;
}

}  // namespace

/*
 * Checks the PDID table data itself rather than the lookups built on it. The checks cover array
 * sizes, unique numbers from 1 to 1999, defaults within limits, chosen rows and positions,
 * duplicate names, allowed unit pairs, writable commands, and codes and drive models that fit
 * their PDID's limits. AllRows flattens the eight typed arrays into AnyRow records in type order 1
 * to 8 and row order, the order name lookups search. Table-wide rules therefore run once over that
 * list, while typed checks use Find on a single array so limits compare in their own type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "params/CodeTexts.h"
#include "params/DriveModels.h"
#include "params/PdidTable.h"

namespace {

// The fields every array shares, in search order, so table-wide rules are checked once.
struct AnyRow {
  // Type code 1 to 8, numbered in the same order AllRows collects the arrays.
  uint32_t type;
  size_t index;  // within its array
  uint32_t number;
  std::string name;
  uint32_t attribute;
  std::string unitName;
  uint32_t unitType;
};

// Tags each row with its type code and position so failures and position checks can refer to them.
template <typename T>
void Collect(std::span<const PdidRow<T>> rows, uint32_t type, std::vector<AnyRow>& out) {
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({type, i, rows[i].number, rows[i].name, rows[i].attribute, rows[i].unitName, rows[i].unitType});
}

std::vector<AnyRow> AllRows() {
  std::vector<AnyRow> out;
  Collect(UnsignedByteRows(), 1, out);
  Collect(SignedByteRows(), 2, out);
  Collect(UnsignedInt16Rows(), 3, out);
  Collect(SignedInt16Rows(), 4, out);
  Collect(UnsignedInt32Rows(), 5, out);
  Collect(SignedInt32Rows(), 6, out);
  Collect(FloatRows(), 7, out);
  // String rows have no limits or units, so they enter with an empty unit name and unit type 0.
  const auto strings = StringRows();
  for (size_t i = 0; i < strings.size(); ++i)
    out.push_back({8, i, strings[i].number, strings[i].name, strings[i].attribute, "", 0});
  return out;
}

std::string Lower(std::string text) {
  // Each char is passed as unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

template <typename T>
const PdidRow<T>* Find(std::span<const PdidRow<T>> rows, uint32_t number) {
  // A linear search that returns the first row with the number, or nullptr if none has it.
  const auto it = std::ranges::find(rows, number, &PdidRow<T>::number);
  return it == rows.end() ? nullptr : &*it;
}

TEST(PdidTable, ArraySizes) {
  EXPECT_EQ(UnsignedByteRows().size(), 65u);
  EXPECT_EQ(SignedByteRows().size(), 140u);
  EXPECT_EQ(UnsignedInt16Rows().size(), 31u);
  EXPECT_EQ(SignedInt16Rows().size(), 54u);
  EXPECT_EQ(UnsignedInt32Rows().size(), 29u);
  EXPECT_EQ(SignedInt32Rows().size(), 226u);
  EXPECT_EQ(FloatRows().size(), 112u);
  // The eight sizes add up to 660, the count of distinct numbers the next test expects.
  EXPECT_EQ(StringRows().size(), 3u);
}

TEST(PdidTable, NumbersAreUniqueAndInRange) {
  std::set<uint32_t> seen;
  for (const AnyRow& row : AllRows()) {
    EXPECT_TRUE(row.number >= 1 && row.number <= 1999) << row.number << " " << row.name;
    // set::insert reports false for a number seen before, in any array.
    EXPECT_TRUE(seen.insert(row.number).second) << "twice: " << row.number;
    EXPECT_FALSE(row.name.empty()) << row.number;
  }
  EXPECT_EQ(seen.size(), 660u);
}

// Every default lies within its limits, compared in the row's own type. Two kinds of row are
// exempt: Verror 1850, whose minimum is above its maximum so that no value ever passes, and
// the measured floats whose minimum and maximum are both -0.001 (default 0.0), which pass
// only for that very value. Such a float must also be read-only; nothing else may invert.
template <typename T>
void ExpectDefaultsWithinLimits(std::span<const PdidRow<T>> rows) {
  for (const PdidRow<T>& row : rows) {
    SCOPED_TRACE(testing::Message() << row.number << " " << row.name);
    // Asserts that 1850 is still inverted before skipping it, so this exemption cannot silently
    // cover an ordinary row.
    if (row.number == 1850) {
      EXPECT_GT(row.minimum, row.maximum);
      continue;
    }
    if constexpr (std::is_same_v<T, float>) {
      // Exact float equality works because the marker is stored as the same -0.001f literal.
      if (row.minimum == -0.001f && row.maximum == -0.001f) {
        EXPECT_EQ(row.defaultValue, 0.0f);
        EXPECT_NE(row.attribute & 0x0008u, 0u) << "measured float must be read-only";
        continue;
      }
    }
    // Compared in T, so unsigned 32-bit limits up to 4294967295 and negative signed limits keep
    // their order.
    EXPECT_LE(row.minimum, row.defaultValue);
    EXPECT_LE(row.defaultValue, row.maximum);
  }
}

TEST(PdidTable, DefaultsLieWithinLimits) {
  ExpectDefaultsWithinLimits(UnsignedByteRows());
  ExpectDefaultsWithinLimits(SignedByteRows());
  ExpectDefaultsWithinLimits(UnsignedInt16Rows());
  ExpectDefaultsWithinLimits(SignedInt16Rows());
  ExpectDefaultsWithinLimits(UnsignedInt32Rows());
  ExpectDefaultsWithinLimits(SignedInt32Rows());
  ExpectDefaultsWithinLimits(FloatRows());
  // Makes sure both exempt rows exist, so the skipped branches are not empty cases.
  ASSERT_NE(Find(SignedInt32Rows(), 1850), nullptr);
  ASSERT_NE(Find(FloatRows(), 39), nullptr);
}

template <typename T>
void ExpectRows(std::span<const PdidRow<T>> rows, std::initializer_list<PdidRow<T>> expected) {
  for (const PdidRow<T>& want : expected) {
    SCOPED_TRACE(testing::Message() << want.number << " " << want.name);
    const PdidRow<T>* got = Find(rows, want.number);
    ASSERT_NE(got, nullptr);
    // Names and units are C strings, so they need a content compare rather than a pointer compare.
    EXPECT_STREQ(got->name, want.name);
    EXPECT_EQ(got->defaultValue, want.defaultValue);
    EXPECT_EQ(got->minimum, want.minimum);
    EXPECT_EQ(got->maximum, want.maximum);
    EXPECT_EQ(got->attribute, want.attribute);
    EXPECT_STREQ(got->unitName, want.unitName);
    EXPECT_EQ(got->unitType, want.unitType);
  }
}

TEST(PdidTable, TellingRowsAsGiven) {
  ExpectRows(UnsignedByteRows(), {
      {60, "FILTMODE", 1, 0, 4, 0xD017, "", 0},
      {1017, "DPoles", 4, 0, 31, 0x1007, "Polepairs", 0},
  });
  ExpectRows(SignedByteRows(), {
      {1780, "EN_P_I", 0, -128, 127, 0x702F, "", 0},
      {98, "IN1MODE", 12, 0, 90, 0x9007, "", 0},
  });
  ExpectRows(UnsignedInt16Rows(), {
      {1350, "RS232.Baudrate", 38400, 9600, 49664, 0x7007, "", 0},
      {1019, "EncIn2.Lines", 1024, 1, 65535, 0x7007, "Lines/Rev", 0},
      {1210, "MT.Number", 0, 0, 512, 0x7027, "", 0},
      {1473, "MDB.MaxBusVoltage", 0, 0, 1000, 0x7007, "V", 3},
  });
  ExpectRows(SignedInt16Rows(), {
      {11, "ANOFF1", 0, -10000, 10000, 0x5007, "", 0},
      {1021, "CommOffset", 0, -180, 180, 0x0007, "Degree", 11},
  });
  ExpectRows(UnsignedInt32Rows(), {
      {1860, "Verror", 0, 0, 4294967295u, 0x00A8, "", 0},
  });
  // -2147483647 - 1 spells INT32_MIN because the literal 2147483648 does not fit in int.
  ExpectRows(SignedInt32Rows(), {
      {180, "OPMODE", 8, 0, 8, 0x5007, "", 0},
      {1850, "Verror", 0, 2147483647, -2147483647 - 1, 0x018F, "counts/250us", 19},
  });
  ExpectRows(FloatRows(), {
      {72, "GV", 0.055f, 0.001f, 443.077f, 0x5017, "", 0},
      {1009, "KVP", 0.055f, 0.001f, 443.077f, 0x1107, "A/(rad/s)", 8},
      {1605, "KIP(BU)", 68.57f, 4.4014f, 1056.33f, 0x7007, "", 0},
      {39, "DICONT", 0.0f, -0.001f, -0.001f, 0x703F, "", 0},
      {1025, "KPP", 15.0f, 0.0f, 300.0f, 0x0207, "(rad/s)/rad", 6},
      {1828, "FloatDebug1", 0.0f, -3.4028235e38f, 3.4028235e38f, 0x00A7, "", 0},
  });
  // String rows have no default, limits or unit, so only their attribute is checked.
  const std::vector<std::pair<uint32_t, uint32_t>> strings = {{1008, 0x7007}, {1411, 0x0007}, {1460, 0x702F}};
  for (const auto& [number, attribute] : strings) {
    const auto rows = StringRows();
    const auto it = std::ranges::find(rows, number, &StringPdidRow::number);
    ASSERT_NE(it, rows.end()) << number;
    EXPECT_EQ(it->attribute, attribute) << number;
  }
}

// Exactly six names occur twice (ignoring case, as lookups do); a search in type order, row
// order, finds the first of each.
TEST(PdidTable, DuplicateNamesResolveToFirstInSearchOrder) {
  std::map<std::string, std::vector<uint32_t>> byName;
  // Keys are lower-cased because lookups ignore case, so names differing only in case count as
  // duplicates.
  for (const AnyRow& row : AllRows()) byName[Lower(row.name)].push_back(row.number);
  std::map<std::string, std::vector<uint32_t>> duplicates;
  for (const auto& [name, numbers] : byName)
    if (numbers.size() > 1) duplicates[name] = numbers;

  const std::map<std::string, std::vector<uint32_t>> expected = {
      {"can.bootup.cnt", {1861, 1851}},       {"can.error.cnt", {1862, 1852}},
      {"can.busoff.cnt", {1863, 1853}},       {"can.bootup.error.cnt", {1864, 1854}},
      {"verror", {1860, 1850}},               {"floatdebug1", {1828, 1829}},
  };
  EXPECT_EQ(duplicates, expected);
  // The two spellings of the bus-off counter are kept as the drive names them.
  ASSERT_NE(Find(UnsignedInt16Rows(), 1863), nullptr);
  // 1863 and 1853 differ only in case; both spellings must stay as stored.
  EXPECT_STREQ(Find(UnsignedInt16Rows(), 1863)->name, "CAN.Busoff.Cnt");
  EXPECT_STREQ(Find(UnsignedInt16Rows(), 1853)->name, "CAN.BusOff.Cnt");
}

// Pins names to positions in each array, compared verbatim, so rows may not be reordered or
// respelled.
TEST(PdidTable, NamesAtCheckedPositions) {
  struct Case {
    uint32_t type;
    size_t index;
    uint32_t number;
    const char* name;
  };
  const Case cases[] = {
      {1, 0, 60, "FILTMODE"},          {1, 1, 299, "\\"},
      {1, 7, 1031, "Single.TUrn.Abs"}, {1, 64, 1936, "Ping"},
      {2, 0, 3, "ACTFAULT"},           {2, 53, 281, "SSIREVOL"},
      {2, 113, 562, "O7MODE"},         {2, 139, 1780, "EN_P_I"},
      {3, 0, 181, "OPTION"},           {3, 21, 1861, "CAN.Bootup.Cnt"},
      {3, 25, 1851, "CAN.Bootup.Cnt"}, {3, 30, 1999, "QuantityOfIndices"},
      {4, 0, 11, "ANOFF1"},            {4, 21, 184, "O_TAB"},
      {4, 53, 1701, "Enc.Test.Pulses"},
      {5, 0, 251, "STAT"},             {5, 18, 1351, "Receiption.Timeout"},
      {5, 19, 1352, "ModBus.Communiction.Gap"}, {5, 28, 1860, "Verror"},
      {6, 0, 1, "ACC"},                {6, 100, 336, "P13"},
      {6, 150, 500, "BUSP16"},         {6, 200, 1506, "PSPEED"},
      {6, 225, 1850, "Verror"},
      {7, 0, 8, "ANDB"},               {7, 55, 1010, "KVI"},
      {7, 100, 1666, "CmdF0(BU)"},     {7, 110, 1829, "FloatDebug1"},
      {7, 111, 1935, "J"},
      {8, 0, 1008, "Motor.Name"},      {8, 1, 1411, "Serial.Number"},
      {8, 2, 1460, "QPX.Motor.Name"},
  };
  const std::vector<AnyRow> rows = AllRows();
  for (const Case& c : cases) {
    // Finds the flattened row by type code and index within its array.
    const auto it = std::ranges::find_if(rows, [&](const AnyRow& r) { return r.type == c.type && r.index == c.index; });
    ASSERT_NE(it, rows.end()) << "type " << c.type << " index " << c.index;
    EXPECT_EQ(it->number, c.number) << "type " << c.type << " index " << c.index;
    EXPECT_EQ(it->name, c.name) << "type " << c.type << " index " << c.index;
  }
}

TEST(PdidTable, UnitsComeFromTheUnitList) {
  // Pairs of unit name and unit type; a name may pair with several types, such as Arms with 0, 8
  // and 16, but only these pairs are allowed.
  const std::set<std::pair<std::string, uint32_t>> allowed = {
      {"", 0},          {"Arms", 0},       {"Arms/rad/sec", 0}, {"Henry", 0},       {"Kg-cm2", 0},
      {"Lines/Rev", 0}, {"Nr-m/Arms", 0},  {"Pole Pairs", 0},   {"Pole.Pairs", 0},  {"Polepairs", 0},
      {"V", 0},         {"Vrms/rad/sec", 0}, {"mA", 0},         {"RPM", 1},         {"V", 3},
      {"ms", 4},        {"Hz", 6},         {"(rad/s)/rad", 6},  {"Arms", 8},        {"A/(rad/s)", 8},
      {"Ohm", 9},       {"%", 10},         {"Degree", 11},      {"Vrms/krpm", 12},  {"Nm/Arms", 13},
      {"kg/m2", 14},    {"mH", 15},        {"Arms", 16},        {"Min", 17},        {"counts/pole.pitch", 18},
      {"counts/250us", 19},
  };
  for (const AnyRow& row : AllRows())
    EXPECT_TRUE(allowed.contains({row.unitName, row.unitType})) << row.number << " " << row.name << " '"
                                                                 << row.unitName << "' " << row.unitType;
}

// A command that cannot be written could never run.
TEST(PdidTable, CommandsAreWritable) {
  size_t commands = 0;
  for (const AnyRow& row : AllRows()) {
    // Bit 0x0040 marks a command; such a row must not carry the read-only bit 0x0008.
    if ((row.attribute & 0x0040u) == 0) continue;
    ++commands;
    EXPECT_EQ(row.attribute & 0x0008u, 0u) << row.number << " " << row.name;
  }
  // Requires at least one command, so the loop above checks something.
  EXPECT_GT(commands, 0u);
  for (uint32_t number : {1200u, 1201u, 1204u, 1214u, 1936u})
    EXPECT_NE(Find(UnsignedByteRows(), number)->attribute & 0x0040u, 0u) << number;
}

// The pages fill their choices from the code-text tables and write the chosen code, so every
// listed code must pass the range check, and a fresh drive must start on a listed code.
template <typename T>
void ExpectCodesFit(std::span<const PdidRow<T>> rows, uint32_t number, std::span<const CodeText> codes) {
  // The pages offer these codes as choices and write the chosen one. Every code must therefore lie
  // within the row's limits, and the default must be one of the listed codes.
  SCOPED_TRACE(testing::Message() << "PDID " << number);
  const PdidRow<T>* row = Find(rows, number);
  ASSERT_NE(row, nullptr);
  for (const CodeText& code : codes) {
    EXPECT_LE(row->minimum, code.code) << code.text;
    EXPECT_GE(row->maximum, code.code) << code.text;
  }
  EXPECT_TRUE(std::ranges::any_of(codes, [&](const CodeText& c) { return c.code == row->defaultValue; }))
      << "default " << +row->defaultValue;
}

TEST(PdidTable, EnumeratedDefaultsAndCodesFitTheirRanges) {
  ExpectCodesFit(SignedInt32Rows(), 180, OperatingModeTexts());
  for (uint32_t number : {98u, 101u, 104u, 107u, 502u, 547u}) ExpectCodesFit(SignedByteRows(), number, InputFunctionTexts());
  for (uint32_t number : {175u, 178u, 550u, 595u}) ExpectCodesFit(SignedByteRows(), number, OutputFunctionTexts());
  ExpectCodesFit(UnsignedByteRows(), 1608, Monitor1MappingTexts());
  ExpectCodesFit(UnsignedByteRows(), 1610, Monitor2MappingTexts());

  // PDID 1004 is in the unsigned int32 array; every drive model code must fit its limits, and its
  // default must be a listed model.
  const PdidRow<uint32_t>* model = Find(UnsignedInt32Rows(), 1004);
  ASSERT_NE(model, nullptr);
  for (const DriveModelRow& m : DriveModelRows()) {
    EXPECT_LE(model->minimum, m.code) << m.name;
    EXPECT_GE(model->maximum, m.code) << m.name;
  }
  EXPECT_TRUE(std::ranges::any_of(DriveModelRows(), [&](const DriveModelRow& m) { return m.code == model->defaultValue; }));
}

}  // namespace

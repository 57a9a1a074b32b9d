/*
 * Checks the settings value layer: the settings_value functions that parse and format integers,
 * flags, numbers and colours, and CSettingsFile's Exchange methods. In Load direction these read a
 * key into a variable; in Save direction they write the variable back as a "key = value" line.
 * Files are built from text with LoadText and inspected through Lines and GetValue. The PDID list
 * tests cover keys with a three-digit index suffix, read in order and written sorted.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SettingsFile.h"
#include "base/SettingsValues.h"
#include "common/ScopedLocale.h"

namespace {

using settings_value::MakeColour;

// Loads the text into a fresh file and returns it by value, so each test starts from only its own
// lines.
CSettingsFile FromText(std::string_view content) {
  CSettingsFile file;
  file.LoadText(content);
  return file;
}

// --- Text forms ----------------------------------------------------------------------------

TEST(SettingsValue, IntegerUsesTheLeadingNumber) {
  // Only the leading signed decimal digits count, after optional leading spaces, so "12 ms" gives
  // 12 and "3.9" gives 3. No digits, a doubled sign or a value outside int (as 99999999999) all
  // give 0. The minimum is spelled -2147483647 - 1 so that it stays an int expression.
  const struct {
    std::string_view text;
    int expected;
  } cases[] = {
      {"7", 7},     {"-12", -12}, {"+5", 5},   {"12 ms", 12},    {"3.9", 3},          {" 42", 42},
      {"abc", 0},   {"", 0},      {"0x10", 0}, {"+-5", 0},       {"99999999999", 0},  {"-", 0},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_value::ParseInt(c.text), c.expected) << c.text;
}

// True words match in any case but only whole: "1" is true while "01", "11", "y" and "Truex" are
// false, and so is any other text.
TEST(SettingsValue, FlagIsTrueOnlyForItsTrueWords) {
  for (const std::string_view text : {"True", "true", "TRUE", "Yes", "yes", "On", "oN", "1"})
    EXPECT_TRUE(settings_value::ParseFlag(text)) << text;
  for (const std::string_view text : {"False", "No", "Off", "0", "2", "11", "01", "y", "Truex", "T", ""})
    EXPECT_FALSE(settings_value::ParseFlag(text)) << text;
}

// Reading stops at the first character that cannot continue a number, so "1,5" gives 1 because the
// comma is no decimal separator. nan, inf and overflowing input such as 1e999 count as unreadable.
TEST(SettingsValue, NumberUsesTheLeadingFiniteNumber) {
  const struct {
    std::string_view text;
    std::optional<double> expected;
  } cases[] = {
      {"53.0", 53.0},   {"12.25 s", 12.25},  {"-2", -2.0},          {"+1.5", 1.5},        {".5", 0.5},
      {"1e2", 100.0},   {"1,5", 1.0},        {"abc", std::nullopt}, {"", std::nullopt},   {"nan", std::nullopt},
      {"inf", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_value::ParseNumber(c.text), c.expected) << c.text;
}

// Fixed notation with six decimals: 1e-7 rounds to zero, and large values are written in full
// rather than with an exponent.
TEST(SettingsValue, NumberIsWrittenWithSixDecimals) {
  EXPECT_EQ(settings_value::FormatNumber(53.0), "53.000000");
  EXPECT_EQ(settings_value::FormatNumber(0.5), "0.500000");
  EXPECT_EQ(settings_value::FormatNumber(-2.25), "-2.250000");
  EXPECT_EQ(settings_value::FormatNumber(1e-7), "0.000000");
  EXPECT_EQ(settings_value::FormatNumber(123456789.125), "123456789.125000");
}

// The keyword must be all upper or all lower case, and spaces or tabs may sit around the
// parenthesis and the numbers. There must be exactly three components, each in 0..255, and nothing
// may follow the closing parenthesis.
TEST(SettingsValue, ColourAcceptsOnlyTheRgbForm) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"RGB(1,2,3)", MakeColour(1, 2, 3)},
      {"rgb( 255 , 0 , 128 )", MakeColour(255, 0, 128)},
      {"RGB (10,\t20, 30)", MakeColour(10, 20, 30)},
      {"RGB(0, 0, 0)", 0u},
      {"Rgb(1, 2, 3)", std::nullopt},
      {"RGB(256, 0, 0)", std::nullopt},
      {"RGB(-1, 2, 3)", std::nullopt},
      {"RGB(1, 2)", std::nullopt},
      {"RGB(1, 2, 3", std::nullopt},
      {"RGB(1 2 3)", std::nullopt},
      {"RGB(1, 2, 3) x", std::nullopt},
      {"#FF0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_value::ParseColour(c.text), c.expected) << c.text;
}

TEST(SettingsValue, ColourIsWrittenRedGreenBlueFromTheLowByte) {
  // The low byte is red: 0x00804020 splits into red 0x20 = 32, green 0x40 = 64 and blue 0x80 =
  // 128.
  EXPECT_EQ(settings_value::FormatColour(0x00804020u), "RGB(32, 64, 128)");
  EXPECT_EQ(settings_value::ParseColour(settings_value::FormatColour(0x00804020u)), 0x00804020u);
}

// --- Exchanges -------------------------------------------------------------------------------

TEST(SettingsExchange, EmptyOrMissingValueKeepsEverySetting) {
  auto file = FromText("I = \nF = \nN = \nT = ; note\nC = \n");
  int integer = 5;
  bool flag = true;
  double number = 2.5;
  std::string text = "kept";
  std::uint32_t colour = 0x123456;
  // The first pass reads keys whose values are empty or only a comment, the second keys that do
  // not exist; neither may touch the variables.
  for (const std::string_view suffix : {"", "Missing"}) {
    const auto key = [suffix](std::string_view k) { return std::string(k) + std::string(suffix); };
    file.ExchangeInt(ExchangeDirection::Load, key("I"), integer);
    file.ExchangeFlag(ExchangeDirection::Load, key("F"), flag);
    file.ExchangeNumber(ExchangeDirection::Load, key("N"), number);
    file.ExchangeText(ExchangeDirection::Load, key("T"), text);
    file.ExchangeColour(ExchangeDirection::Load, key("C"), colour);
  }
  EXPECT_EQ(integer, 5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 2.5);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(colour, 0x123456u);
}

// A number or colour that cannot be parsed leaves the variable alone. An integer takes whatever
// ParseInt gives (0 for "abc"), and a flag becomes false for any word that is not a true word.
TEST(SettingsExchange, UnreadableNumberOrColourKeepsTheSettingButIntegerAndFlagFollowTheirRules) {
  auto file = FromText("I = abc\nF = maybe\nN = fast\nC = red\n");
  int integer = 5;
  bool flag = true;
  double number = 2.5;
  std::uint32_t colour = 0x123456;
  file.ExchangeInt(ExchangeDirection::Load, "I", integer);
  file.ExchangeFlag(ExchangeDirection::Load, "F", flag);
  file.ExchangeNumber(ExchangeDirection::Load, "N", number);
  file.ExchangeColour(ExchangeDirection::Load, "C", colour);
  EXPECT_EQ(integer, 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(number, 2.5);
  EXPECT_EQ(colour, 0x123456u);
}

// A value the validator rejects is skipped, so bad keeps 1 while good takes 4.
TEST(SettingsExchange, IntegerFailingItsValidatorIsIgnored) {
  const auto isSmall = [](int v) { return v >= 0 && v <= 4; };
  auto file = FromText("Good = 4\nBad = 9\nText = x\n");
  int good = 1, bad = 1, text = 1;
  file.ExchangeInt(ExchangeDirection::Load, "Good", good, isSmall);
  file.ExchangeInt(ExchangeDirection::Load, "Bad", bad, isSmall);
  file.ExchangeInt(ExchangeDirection::Load, "Text", text, isSmall);  // reads 0, which passes
  EXPECT_EQ(good, 4);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(text, 0);
}

TEST(SettingsExchange, EveryTypeRoundTripsThroughItsWrittenForm) {
  CSettingsFile file;
  file.LoadText("");
  int integer = -17;
  bool flag = true;
  double number = 12.125;
  std::string text = "/home/me/CNS files";
  std::uint32_t colour = MakeColour(1, 128, 255);
  file.ExchangeInt(ExchangeDirection::Save, "I", integer);
  file.ExchangeFlag(ExchangeDirection::Save, "F", flag);
  file.ExchangeNumber(ExchangeDirection::Save, "N", number);
  file.ExchangeText(ExchangeDirection::Save, "T", text);
  file.ExchangeColour(ExchangeDirection::Save, "C", colour);
  // Saving into an empty file appends one line per key in call order, with a space on each side of
  // the equals sign.
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"I = -17", "F = True", "N = 12.125000",
                                                    "T = /home/me/CNS files", "C = RGB(1, 128, 255)"}));

  int integerBack = 0;
  bool flagBack = false;
  double numberBack = 0;
  std::string textBack;
  std::uint32_t colourBack = 0;
  file.ExchangeInt(ExchangeDirection::Load, "I", integerBack);
  file.ExchangeFlag(ExchangeDirection::Load, "F", flagBack);
  file.ExchangeNumber(ExchangeDirection::Load, "N", numberBack);
  file.ExchangeText(ExchangeDirection::Load, "T", textBack);
  file.ExchangeColour(ExchangeDirection::Load, "C", colourBack);
  EXPECT_EQ(integerBack, integer);
  EXPECT_EQ(flagBack, flag);
  EXPECT_EQ(numberBack, number);
  EXPECT_EQ(textBack, text);
  EXPECT_EQ(colourBack, colour);

  bool off = false;
  file.ExchangeFlag(ExchangeDirection::Save, "F", off);
  // Saving to a key that already exists gives it the new value; false is written as False.
  EXPECT_EQ(file.GetValue("F"), "False");
}


// Under a locale whose decimal separator is a comma, numbers must still be read and written with a
// point, and integers must be written without digit grouping.
TEST(SettingsExchange, NumbersUseADecimalPointUnderACommaLocale) {
  const ScopedLocale locale("de_DE.UTF-8");
  if (!locale.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  auto file = FromText("Read = 12.25\nCount = 1234567\n");
  double read = 0;
  file.ExchangeNumber(ExchangeDirection::Load, "Read", read);
  EXPECT_EQ(read, 12.25);
  double written = 53.5;
  file.ExchangeNumber(ExchangeDirection::Save, "Written", written);
  EXPECT_EQ(file.GetValue("Written"), "53.500000");
  int count = 1234567;
  file.ExchangeInt(ExchangeDirection::Save, "Count", count);
  EXPECT_EQ(file.GetValue("Count"), "1234567");
}

// --- PDID lists ------------------------------------------------------------------------------

std::vector<int> LoadList(CSettingsFile& file, IntValidator validator = nullptr) {
  // A list that Load left untouched still holds only -1, which tells an unchanged list apart from
  // an emptied one.
  std::vector<int> pdids{-1};  // marks "unchanged"
  file.ExchangePDIDList(ExchangeDirection::Load, "ExtraPDIDs", pdids, validator);
  return pdids;
}

TEST(SettingsPDIDList, RoundTripsAscendingWithoutRepeats) {
  CSettingsFile file;
  file.LoadText("ExtraPDIDs001 = \nExtraPDIDs002 = \n");
  std::vector<int> pdids{1999, 5, 300, 5};
  file.ExchangePDIDList(ExchangeDirection::Save, "ExtraPDIDs", pdids);
  // Saving sorts the values and drops the repeated 5. It reuses the two existing keys and appends
  // the third, numbering from 001.
  EXPECT_EQ(file.Lines(),
            (std::vector<std::string>{"ExtraPDIDs001 = 5", "ExtraPDIDs002 = 300", "ExtraPDIDs003 = 1999"}));
  EXPECT_EQ(LoadList(file), (std::vector<int>{5, 300, 1999}));
}

TEST(SettingsPDIDList, ReadsPositiveValuesUpToTheFirstMissingIndex) {
  auto file = FromText(
      "ExtraPDIDs001 = 40\nExtraPDIDs002 = \nExtraPDIDs003 = -4\nExtraPDIDs004 = abc\n"
      "extrapdids005 = 7\nExtraPDIDs006 = 7\nExtraPDIDs008 = 9\n");
  // Reading goes through 001 to 006 and stops at the missing 007, so 008 is never read. Empty,
  // negative and unreadable entries are skipped without ending the scan, and 7 appears once in the
  // sorted result.
  EXPECT_EQ(LoadList(file), (std::vector<int>{7, 40}));
}

TEST(SettingsPDIDList, ValidatorFiltersEntries) {
  auto file = FromText("ExtraPDIDs001 = 2000\nExtraPDIDs002 = 2001\nExtraPDIDs003 = 1\n");
  // The validator drops 2001, and the kept values come back sorted.
  EXPECT_EQ(LoadList(file, [](int v) { return v <= 2000; }), (std::vector<int>{1, 2000}));
}

TEST(SettingsPDIDList, WithoutTheFirstKeyTheListIsUnchanged) {
  auto file = FromText("ExtraPDIDs002 = 5\n");
  EXPECT_EQ(LoadList(file), (std::vector<int>{-1}));
}

TEST(SettingsPDIDList, ShorterListEmptiesStaleEntriesSoTheyDoNotComeBack) {
  auto file = FromText(
      "ExtraPDIDs001 = 10\nExtraPDIDs002 = 20 ; note\nExtraPDIDs003 = 30\nExtraPDIDs004 = 40\n");
  std::vector<int> pdids{3};
  file.ExchangePDIDList(ExchangeDirection::Save, "ExtraPDIDs", pdids);
  // Keys beyond the new length keep their lines and any trailing comment, but their values are
  // emptied, so loading afterwards finds only 3.
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"ExtraPDIDs001 = 3", "ExtraPDIDs002 =  ; note",
                                                    "ExtraPDIDs003 = ", "ExtraPDIDs004 = "}));
  EXPECT_EQ(LoadList(file), (std::vector<int>{3}));

  std::vector<int> none;
  file.ExchangePDIDList(ExchangeDirection::Save, "ExtraPDIDs", none);
  // With every value emptied the first key still exists, so Load replaces the list with an empty
  // one instead of leaving -1.
  EXPECT_EQ(LoadList(file), std::vector<int>{});
}

TEST(SettingsPDIDList, FillingAGapDoesNotReviveEntriesBehindIt) {
  auto file = FromText("ExtraPDIDs001 = 5\nExtraPDIDs003 = 7\n");
  ASSERT_EQ(LoadList(file), (std::vector<int>{5}));
  std::vector<int> pdids{5, 6};
  file.ExchangePDIDList(ExchangeDirection::Save, "ExtraPDIDs", pdids);
  // Had 003 kept its 7, writing 6 at 002 would have joined it to the list again on load; the
  // result shows that Save cleared it.
  EXPECT_EQ(LoadList(file), (std::vector<int>{5, 6}));
}

TEST(SettingsPDIDList, WritesAtMost999Entries) {
  CSettingsFile file;
  file.LoadText("");
  std::vector<int> pdids;
  for (int pdid = 1; pdid <= 1200; ++pdid) pdids.push_back(pdid);
  file.ExchangePDIDList(ExchangeDirection::Save, "ExtraPDIDs", pdids);
  // Three-digit numbering allows 999 keys, so values 1000 to 1200 are not written.
  EXPECT_EQ(file.Lines().size(), 999u);
  EXPECT_EQ(file.Lines().back(), "ExtraPDIDs999 = 999");
  EXPECT_EQ(LoadList(file).size(), 999u);
}

}  // namespace

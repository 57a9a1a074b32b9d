// The configuration pages' rules and tables, without a drive or a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/ConfigPages.h"
#include "config/ConfigReport.h"
#include "config/ConfigRules.h"
#include "config/ConfigValues.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

// Lists the bound PDID names in the page's order, keeping any duplicates.
std::vector<std::string> Names(const ConfigPageDef& page) {
  std::vector<std::string> names;
  for (const auto& binding : page.bindings) names.emplace_back(binding.pdid);
  return names;
}

std::vector<std::string> Tabs(const ConfigViewDef& view) {
  std::vector<std::string> tabs;
  for (const auto& page : view.pages) tabs.emplace_back(page.tab);
  return tabs;
}

// A read that succeeded; BoundValue{} stands for a failed read, as in
// WarningOnlyForAConfiguredMotor.
BoundValue Good(CPDIDValue value) { return {true, value, {}}; }

// The PDID sets as the pages must bind them, in the listed order (digital inputs interleave
// mode and trigger per input, so they are compared as sets).
TEST(ConfigPagesTest, ViewsHoldTheirTabsInOrderWithTheirResources) {
  // The views are looked up by codes 1 to 3, and code 4 finds none. Eleven resources, one per tab
  // (5 + 3 + 3), are collected in ConfigViews' own order.
  const auto views = ConfigViews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(ConfigViewOfCode(1)->className, "CMotorConfigView");
  EXPECT_EQ(ConfigViewOfCode(2)->className, "CDriveConfigView");
  EXPECT_EQ(ConfigViewOfCode(3)->className, "CIOConfigView");
  EXPECT_EQ(ConfigViewOfCode(4), nullptr);
  EXPECT_EQ(Tabs(*ConfigViewOfCode(2)), (std::vector<std::string>{"Drive Setup", "Gearing", "Tuning",
                                                                   "Fault/Disable Conditions", "Fault Thresholds"}));
  EXPECT_EQ(Tabs(*ConfigViewOfCode(3)), (std::vector<std::string>{"Analog Inputs/Outputs", "Digital Inputs", "Digital Outputs"}));
  EXPECT_EQ(Tabs(*ConfigViewOfCode(1)), (std::vector<std::string>{"Motor", "Feedback", "Mechanical"}));
  std::vector<int> resources;
  for (const auto& view : views)
    for (const auto& page : view.pages) resources.push_back(page.resource);
  EXPECT_EQ(resources, (std::vector<int>{201, 235, 236, 237, 238, 239, 240, 241, 193, 194, 196}));
}

TEST(ConfigPagesTest, EveryPageBindsExactlyItsPdids) {
  struct Case {
    PageId page;
    std::vector<std::string> pdids;
  };
  // The inputs are listed as nine modes followed by nine triggers. The page's order differs, which
  // is why the lists are sorted before they are compared.
  std::vector<std::string> inputs;
  for (int i = 1; i <= 9; ++i) inputs.push_back("IN" + std::to_string(i) + "MODE");
  for (int i = 1; i <= 9; ++i) inputs.push_back("IN" + std::to_string(i) + "TRIG");
  const Case cases[] = {
      {PageId::kDriveSetup,
       {"Drive.Model", "OPMODE", "ILmtPlus", "ILmtMinus", "PEMAX", "VLIMP", "VLIMN", "PVMAXP", "PVMAXN", "VOSPD",
        "EncOut(BU)", "AENA", "SelQPXParam(BU)", "DIPEAK", "MDB.Ipeak", "MDB.Ics", "MDB.ThermalTime", "I2TTrip(BU)",
        "Motor.Name", "Motor.Configured", "Commutation.Mode"}},
      {PageId::kGearing, {"OPMODE", "GEARMODE", "GEARI", "GEARO", "GEARFILT"}},
      {PageId::kTuning,
       {"OPMODE", "KVFF", "JRATIO", "ARLPF", "ARHPF", "ARLPD", "ARHPD", "MDB.Inertia", "MDB.Kt", "Motor.Configured"}},
      {PageId::kFaultDisableConditions, {"STOPMODE", "ACTFAULT", "EMRGTO", "DECSTOP", "DECDIS", "VEL0"}},
      {PageId::kFaultThresholds,
       {"ITF0(BU)", "ITMode(BU)", "I2TF0(BU)", "I2TTrip(BU)", "VBusOV(BU)", "VBusUV(BU)", "SelQPXParam(BU)"}},
      {PageId::kAnalogIO,
       {"ANIN1", "ANOFF1", "ANZERO1", "ISCALE1", "VSCALE1", "CmdF0(BU)", "DM1MAP(BU)", "DM2MAP(BU)", "OPMODE", "Drive.Model"}},
      {PageId::kDigitalInputs, inputs},
      {PageId::kDigitalOutputs, {"O1MODE", "O2MODE", "O3MODE", "O3TRIG", "PEINPOS"}},
      {PageId::kMotor,
       {"Motor.Name", "MDB.Type", "MDB.Ics", "MDB.Ipeak", "MDB.Kt", "MDB.Ke", "MDB.Resistance", "MDB.Inductance",
        "MDB.Inertia", "MDB.ThermalTime", "MDB.MaxBusVoltage", "DPoles", "JRATIO", "KIP(BU)", "MSPEED", "VLIMP", "VLIMN",
        "PVMAXP", "PVMAXN", "Motor.Configured"}},
      {PageId::kFeedback, {"Commutation.Mode", "EncIn1.Lines", "CommOffset"}},
      {PageId::kMechanical, {"Commutation.Mode", "PGEARI", "PGEARO"}},
  };
  // Sorting both lists makes the check independent of order, while a PDID bound twice still shows
  // as a difference. SCOPED_TRACE names the tab in any failure.
  for (const Case& c : cases) {
    const ConfigPageDef& page = ConfigPage(c.page);
    SCOPED_TRACE(std::string(page.tab));
    std::vector<std::string> bound = Names(page);
    std::vector<std::string> expected = c.pdids;
    EXPECT_EQ(bound.size(), expected.size());
    std::sort(bound.begin(), bound.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bound, expected);
    // Every name is one the built-in table knows, so binding by name cannot miss.
    for (const auto& name : c.pdids) EXPECT_GE(CParameter::NumberFromName(name), 0) << name;
  }
}

// A page is found by its key, such as "digital-inputs", or by its tab text in any case; an unknown
// name gives nullptr. The Analog I/O page binds 10 PDIDs but reads only 9, because ANZERO1 is left
// out.
TEST(ConfigPagesTest, PagesAreFoundByKeyOrTabIgnoringCase) {
  EXPECT_EQ(FindConfigPage("digital-inputs")->id, PageId::kDigitalInputs);
  EXPECT_EQ(FindConfigPage("fault/disable conditions")->id, PageId::kFaultDisableConditions);
  EXPECT_EQ(FindConfigPage("nonsense"), nullptr);
  // A function PDID is written by its button, never read.
  const auto reads = PageReads(ConfigPage(PageId::kAnalogIO));
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "ANZERO1"), 0);
  EXPECT_EQ(reads.size(), 9u);
}

// The first argument is the drive peak (DIPEAK) and the second the motor peak (MDB.Ipeak): (0,
// 5.5) names only DIPEAK. Warnings come wrapped in $Red{...} markup, and two nonzero values give
// an empty text.
TEST(ConfigRulesTest, PeakCurrentWarnings) {
  EXPECT_EQ(PeakCurrentWarning(0, 0),
            "$Red{Warning. Drive and Motor peak current settings are set to zero.  Please check DIPEAK and MDB.Ipeak.}");
  EXPECT_EQ(PeakCurrentWarning(0, 5.5f), "$Red{Warning. Drive peak current setting is set to zero. Please check DIPEAK.}");
  EXPECT_EQ(PeakCurrentWarning(9, 0), "$Red{Warning. Motor peak current setting is set to zero. Please check MDB.Ipeak.}");
  EXPECT_EQ(PeakCurrentWarning(9, 5.5f), "");
}

// With DIPEAK 0 and MDB.Ipeak 5.5, the drive warning appears only while Motor.Configured is
// nonzero. PlainText strips the $Red{} markup before the comparison.
TEST(ConfigRulesTest, WarningOnlyForAConfiguredMotor) {
  const ConfigPageDef& page = ConfigPage(PageId::kDriveSetup);
  CPageValues values;
  values.Set("DIPEAK", Good(FloatValue(0)));
  values.Set("MDB.Ipeak", Good(FloatValue(5.5)));
  values.Set("Motor.Configured", Good(CPDIDValue::Make(kTypeUnsignedByte, 0)));
  EXPECT_TRUE(DerivedPageTexts(page, values).empty());
  values.Set("Motor.Configured", Good(CPDIDValue::Make(kTypeUnsignedByte, 1)));
  const auto texts = DerivedPageTexts(page, values);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(PlainText(texts[0].text), "Warning. Drive peak current setting is set to zero. Please check DIPEAK.");
  // A failed read of a peak current shows no warning rather than a wrong one.
  values.Set("DIPEAK", BoundValue{});
  EXPECT_TRUE(DerivedPageTexts(page, values).empty());
}

// Output 1 offers 6 signals and output 2 offers 7. Scale markup uses _{} for a subscript and ^{}
// for a superscript, and some signals carry only a unit with no factor. Code 5 is not an output-1
// signal, so the lookup gives nullptr.
TEST(ConfigRulesTest, AnalogOutputSignalsAndScales) {
  const auto one = AnalogOutput1Signals();
  const auto two = AnalogOutput2Signals();
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(two.size(), 7u);
  // The combo boxes offer the code-text table's rows in the same order.
  const auto texts1 = ChoiceTexts(ChoiceTable::kMonitor1);
  const auto texts2 = ChoiceTexts(ChoiceTable::kMonitor2);
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(texts1[i].code, one[i].code);
  for (size_t i = 0; i < two.size(); ++i) EXPECT_EQ(texts2[i].code, two[i].code);
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(one, 1)), "0.25 Rev/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(one, 2)), "0.8474 A_{rms}/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(one, 7)), "0.000244 Rev/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(two, 0)), "380 V/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(two, 2)), "A_{rms}/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(two, 4)), "A^{2}/V");
  EXPECT_EQ(AnalogScaleMarkup(*FindAnalogOutputSignal(two, 6)), "134.5 V_{rms}/V");
  EXPECT_EQ(FindAnalogOutputSignal(one, 5), nullptr);
}

// OPMODE 3 selects current, 1 selects velocity, and 8 gives "None". The velocity maximum is scaled
// both ways: 1000 becomes 642.5 on the drive, and 642.5 reads back as 1000. The current maximum
// passes through unchanged, so 9 stays 9.
TEST(ConfigRulesTest, AnalogInputModesAndMaximumCommand) {
  EXPECT_EQ(AnalogInputModeText(AnalogInputModeOf(3)), "Analog Current Command (OPMODE set to Analog Current Command)");
  EXPECT_EQ(AnalogInputModeText(AnalogInputModeOf(1)), "Analog Velocity Command (OPMODE set to Analog Velocity Command)");
  EXPECT_EQ(AnalogInputModeText(AnalogInputModeOf(8)), "None");
  EXPECT_EQ(MaxCommandPdid(AnalogInputMode::kCurrent), "ISCALE1");
  EXPECT_EQ(MaxCommandPdid(AnalogInputMode::kVelocity), "VSCALE1");
  EXPECT_EQ(MaxCommandRefusalTitle(AnalogInputMode::kCurrent), "Invalid Max Icmd");
  EXPECT_EQ(MaxCommandRefusalTitle(AnalogInputMode::kVelocity), "Invalid Max Vcmd");
  EXPECT_EQ(FloatValue(MaxCommandToDrive(AnalogInputMode::kVelocity, 1000)).Text(), "642.5");
  EXPECT_EQ(MaxCommandToDrive(AnalogInputMode::kCurrent, 9), 9);
  EXPECT_DOUBLE_EQ(MaxCommandFromDrive(AnalogInputMode::kVelocity, 642.5), 1000);
}

// Both bounds are inclusive: -75 and 75 are allowed, while -76 and 76 are not. The message's
// second line points the user to the offset parameter.
TEST(ConfigRulesTest, AutoZeroRange) {
  for (const int inside : {-75, 0, 75}) EXPECT_TRUE(AutoZeroAllowed(inside)) << inside;
  for (const int outside : {-76, 76, 10000}) EXPECT_FALSE(AutoZeroAllowed(outside)) << outside;
  EXPECT_EQ(AutoZeroRangeMessage(76),
            "The value 76 is out of the range -75 to 75 that the auto-zero function can adjust.\n"
            "Manually adjust this using the offset parameter");
}

// Scanning every function from 0 to 99 shows that only four of them use the input's trigger value.
TEST(ConfigRulesTest, TriggerIsUsedOnlyByItsFunctions) {
  std::set<int32_t> used;
  for (int32_t function = 0; function < 100; ++function)
    if (InputTriggerUsed(function)) used.insert(function);
  EXPECT_EQ(used, (std::set<int32_t>{16, 20, 23, 26}));
}

// An input is marked when its function is exclusive and another input has it too, or has its
// partner. Function 0 and the BCD select 9 may repeat freely. Start 16 pairs with 23, and 42 pairs
// with 43. An empty optional stands for a failed read: it marks nothing, so a lone 12 beside two
// empties is clear.
TEST(ConfigRulesTest, InputConflicts) {
  using F = std::optional<int32_t>;
  struct Case {
    const char* name;
    std::vector<F> functions;
    std::vector<bool> conflicts;
  };
  const Case cases[] = {
      {"all different", {F(1), F(2), F(3), F(12)}, {false, false, false, false}},
      {"same exclusive function", {F(12), F(0), F(12)}, {true, false, true}},
      {"no function repeats freely", {F(0), F(0), F(0)}, {false, false, false}},
      {"BCD select bits take several inputs", {F(9), F(9), F(17)}, {false, false, false}},
      {"level and edge start", {F(16), F(1), F(23)}, {true, false, true}},
      {"gearing with and without correction", {F(42), F(43)}, {true, true}},
      {"a failed read conflicts with nothing", {F(), F(12), F()}, {false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(InputConflicts(c.functions), c.conflicts) << c.name;
}

// The label names the status word whose bits the O3 trigger masks: 36 and 49 give DRVSTAT, 38 and
// 51 give TRJSTAT, 40 gives POSRSTAT, and any other mode gives "Threshold". MaskBitNames gives one
// name per bit, 32 in all, with "Not Used" for spare bits.
TEST(ConfigRulesTest, Output3LabelAndMaskBits) {
  EXPECT_EQ(Output3TriggerLabel(36), "DRVSTAT Bit Mask");
  EXPECT_EQ(Output3TriggerLabel(49), "DRVSTAT Bit Mask");
  EXPECT_EQ(Output3TriggerLabel(38), "TRJSTAT Bit Mask");
  EXPECT_EQ(Output3TriggerLabel(51), "TRJSTAT Bit Mask");
  EXPECT_EQ(Output3TriggerLabel(40), "POSRSTAT Bit Mask");
  EXPECT_EQ(Output3TriggerLabel(7), "Threshold");
  const auto drive = MaskBitNames(MaskWord::kDriveStatus);
  EXPECT_EQ(drive[0], "Hardware Disabled");
  EXPECT_EQ(drive[6], "Cold Start Required");
  EXPECT_EQ(drive[2], "Not Used");
  EXPECT_EQ(drive[31], "Not Used");
  EXPECT_EQ(MaskBitNames(MaskWord::kTrajectoryStatus)[0], "Motion Task Running");

  // Worked example: mode 37 also selects the DRVSTAT label, and trigger 0x41 has bits 0 and 6 set.
  // The second text lists those bits by number with their names, separated by commas.
  CPageValues values;
  values.Set("O3MODE", Good(CPDIDValue::Make(kTypeSignedInt32, 37)));
  values.Set("O3TRIG", Good(CPDIDValue::Make(kTypeSignedInt32, 0x41)));
  const auto texts = DerivedPageTexts(ConfigPage(PageId::kDigitalOutputs), values);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "DRVSTAT Bit Mask");
  EXPECT_EQ(texts[1].text, "0 Hardware Disabled, 6 Cold Start Required");
}

TEST(ConfigValuesTest, EntriesAreParsedStrictlyForTheirType) {
  struct Case {
    const char* pdid;
    const char* text;
    bool accepted;
    const char* shown;  // the value's text when accepted
  };
  // Floats are trimmed and take an exponent, so " 1e3 " becomes 1000, but a comma decimal, nan,
  // inf, an empty entry or trailing letters are refused. Integer PDIDs refuse fractions and values
  // their type cannot hold; PEINPOS takes hex, so 0x10 is 16. IN1TRIG takes the smallest signed
  // 32-bit value but not 2147483648. A text PDID such as Motor.Name cannot be entered.
  const Case cases[] = {
      {"VLIMP", "2500", true, "2500"},       {"VLIMP", " 1e3 ", true, "1000"},   {"VLIMP", "0,5", false, ""},
      {"VLIMP", "abc", false, ""},           {"VLIMP", "nan", false, ""},        {"VLIMP", "inf", false, ""},
      {"VLIMP", "", false, ""},              {"VLIMP", "12x", false, ""},        {"ANOFF1", "-7", true, "-7"},
      {"ANOFF1", "70000", false, ""},        {"ANOFF1", "1.5", false, ""},       {"PEINPOS", "0x10", true, "16"},
      {"DM1MAP(BU)", "256", false, ""},      {"DM1MAP(BU)", "-1", false, ""},    {"IN1TRIG", "-2147483648", true, "-2147483648"},
      {"IN1TRIG", "2147483648", false, ""},  {"Motor.Name", "x", false, ""},
  };
  // The shown text is checked only for accepted entries. Every refusal must carry a message.
  for (const Case& c : cases) {
    CPDIDValue value;
    std::string message;
    const bool accepted = ParseEntry(c.pdid, c.text, value, message);
    EXPECT_EQ(accepted, c.accepted) << c.pdid << " '" << c.text << "'";
    if (accepted) {
      EXPECT_EQ(value.Text(), c.shown) << c.pdid << " '" << c.text << "'";
    } else {
      EXPECT_FALSE(message.empty());
    }
  }
  // The comma case's message must mention '.', pointing the user to the decimal point the parser
  // expects.
  CPDIDValue value;
  std::string message;
  ASSERT_FALSE(ParseEntry("VLIMP", "0,5", value, message));
  EXPECT_NE(message.find("'.'"), std::string::npos) << message;
}

}  // namespace

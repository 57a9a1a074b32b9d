/*
 * Tests pure status formatting with no drive involved. It covers the fault summary and text built
 * from raw status words, summary labels and colours, enable indicators and the enable button taken
 * from the status word, the stepping of the fault-area size, and version, communication and
 * input-lamp formatting. Each test builds StatusVariables or a snapshot directly and compares the
 * composed strings.
 */
#include <gtest/gtest.h>

#include "status/DriveStatusSnapshot.h"
#include "status/FaultText.h"
#include "status/StatusPanelPoller.h"

namespace {

// Gives names to the raw words that Make places into StatusVariables.
struct Words {
  uint32_t status = 0, panic = 0, fault = 0, baseUnit = 0, optionCard = 0, warning = 0;
};

// Places each named word at its fixed index (6, 7, 8, 11, 12, 13) and leaves all other words at
// their defaults.
StatusVariables Make(const Words& w) {
  StatusVariables v;
  v.words[6] = w.status;
  v.words[7] = w.panic;
  v.words[8] = w.fault;
  v.words[11] = w.baseUnit;
  v.words[12] = w.optionCard;
  v.words[13] = w.warning;
  return v;
}

struct FaultCase {
  const char* name;
  Words words;
  FaultSummary summary;
  const char* text;
};

// Labels number the bits from 1, so 0x4 is F03 and 0x8 is F04. With two fault bits, as in 0x18,
// the label is the lowest bit's, and both names follow, joined by a bare newline. When every word
// is set, the lines come in the order fault, panic, warning, base unit, option card. A warning bit
// with no text still gets its label, and the cold-start line shows only when nothing is faulted.
const FaultCase kCases[] = {
    {"nothing set", {}, FaultSummary::kDriveOk, "Fault Status: Drive OK"},
    {"faulted", {.fault = 0x4}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   F03: Position following error (external trajectory)"},
    {"two faults name the lowest bit", {.fault = 0x18}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   F04: Feedback fault\nUnder voltage fault"},
    {"warning only", {.warning = 0x1}, FaultSummary::kWarning,
     "Fault Status: Warning\r\n   n01: I2t threshold exceeded"},
    {"base unit word alone", {.baseUnit = 0x00010000}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   b17: Z520 Option Card watchdog timeout"},
    {"option card word alone", {.optionCard = 0x1}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   o01: Motor over temperature fault"},
    {"panic", {.panic = 0x8}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   Watchdog triggered an internal reset"},
    {"every word, in order", {.panic = 0x1, .fault = 0x1, .baseUnit = 0x2, .optionCard = 0x1, .warning = 0x80000000},
     FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   F01: Heat sink temperature fault\r\n   Data tables invalid"
     "\r\n   n32: Firmware is an unreleased beta\r\n   b02: Drive over/under temperature fault"
     "\r\n   o01: Motor over temperature fault"},
    {"warning bit without a text", {.warning = 1u << 20}, FaultSummary::kWarning,
     "Fault Status: Warning\r\n   n21: "},
    {"cold start on an otherwise good drive", {.status = 64}, FaultSummary::kDriveOk,
     "Drive Status: Cold start required"},
    {"a fault outranks the cold start", {.status = 64, .fault = 0x2}, FaultSummary::kFaulted,
     "Fault Status: Faulted\r\n   F02: Over voltage fault"},
};

TEST(FaultText, ComposesEachCase) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto v = Make(c.words);
    EXPECT_EQ(SummaryOf(v), c.summary);
    EXPECT_EQ(ComposeFaultText(v), c.text);
  }
}

// IsColdStartRequired depends only on the bit with value 64: 64|3 is true, while 63, which has
// every lower bit set, is false.
TEST(FaultText, SummaryLabelsColoursAndColdStartLine) {
  EXPECT_EQ(SummaryLabel(FaultSummary::kCommDown), "Comm down");
  EXPECT_EQ(SummaryLabel(FaultSummary::kDriveOk), "Drive OK");
  EXPECT_EQ(SummaryLabel(FaultSummary::kWarning), "Warning");
  EXPECT_EQ(SummaryLabel(FaultSummary::kFaulted), "Faulted");
  EXPECT_EQ(SummaryColour(FaultSummary::kWarning), 0x0000FFFFu);
  EXPECT_EQ(SummaryColour(FaultSummary::kFaulted), 0x000000FFu);
  EXPECT_FALSE(SummaryNeedsAttention(FaultSummary::kDriveOk));
  EXPECT_TRUE(SummaryNeedsAttention(FaultSummary::kWarning));
  EXPECT_TRUE(IsColdStartRequired(Make({.status = 64 | 3})));
  EXPECT_FALSE(IsColdStartRequired(Make({.status = 63})));
  EXPECT_EQ(ColdStartLine(true), "$B{$Red{Important: Drive must be coldstarted}}");
  EXPECT_EQ(ColdStartLine(false), "Cold Start Not Required");
}

// In the status word, bit 0 set means hardware disabled and bit 1 set means software disabled. The
// button always offers the opposite of the software state. A state of 0 means no drive: the button
// reads "Not Available" and is disabled.
TEST(StatusPanelDisplay, StatusWordGivesIndicatorsAndButton) {
  struct Case {
    uint32_t status;
    const char* hardware;
    const char* software;
    const char* button;
  } cases[] = {
      {0, "Hardware enabled", "Software enabled", "Software Disable Drive"},
      {1, "Hardware disabled", "Software enabled", "Software Disable Drive"},
      {2, "Hardware enabled", "Software disabled", "Software Enable Drive"},
      {3 | 64, "Hardware disabled", "Software disabled", "Software Enable Drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto [hardware, software] = EnableStatesFromStatusWord(c.status);
    EXPECT_EQ(HardwareIndicatorText(hardware), c.hardware);
    EXPECT_EQ(SoftwareIndicatorText(software), c.software);
    EXPECT_EQ(SoftwareButtonFor(software).text, c.button);
    EXPECT_TRUE(SoftwareButtonFor(software).enabled);
  }
  EXPECT_EQ(HardwareIndicatorText(0), "No drive detected");
  EXPECT_EQ(SoftwareButtonFor(0).text, "Not Available");
  EXPECT_FALSE(SoftwareButtonFor(0).enabled);
  EXPECT_FALSE(IsDrivePresent(0, 0));
  EXPECT_TRUE(IsDrivePresent(0, 2));
}

// Fifteen faulted ticks reach kFaultAreaSteps and stop there, so the step clamps at its top. A
// single OK tick shrinks it by one, and comm-down ticks shrink it to 0 and keep it there.
TEST(StatusPanelDisplay, FaultAreaGrowsAndShrinksWithinItsSteps) {
  int step = 0;
  for (int tick = 0; tick < 15; ++tick) step = NextFaultAreaStep(step, FaultSummary::kFaulted);
  EXPECT_EQ(step, kFaultAreaSteps);
  step = NextFaultAreaStep(step, FaultSummary::kDriveOk);
  EXPECT_EQ(step, kFaultAreaSteps - 1);
  for (int tick = 0; tick < 15; ++tick) step = NextFaultAreaStep(step, FaultSummary::kCommDown);
  EXPECT_EQ(step, 0);
}

TEST(StatusViewFormat, VersionsAndCommunication) {
  EXPECT_EQ(FirmwareText(201, 0), "2.01-0");
  EXPECT_EQ(FirmwareText(1234, 7), "12.34-7");
  EXPECT_EQ(BaseUnitVersionText(0x00010261), "1.2a");
  EXPECT_EQ(BaseUnitVersionText(0x000C0A42), "12.10B");
  EXPECT_EQ(CommunicationText(3, 17), "COM3 modbus 17");
  EXPECT_EQ(CommunicationText(0, 1), "None");
  EXPECT_EQ(FeedbackTypeText(1), "QUADHALL");
  EXPECT_EQ(FeedbackTypeText(0), "QPX");
  EXPECT_EQ(FixedText(-1.23456), "-1.2346");
}

// The hardware-enable lamp is low-active, so a 0 in word 5 lights it. Of 0x0403, only bit 1 lights
// an input lamp (field 1), and the input word shows 0x03.
TEST(StatusViewFormat, InputsTakeTheHardwareEnableFromVariableSix) {
  DriveStatusSnapshot s;
  s.variables.words[5] = 0;        // low active: enabled
  s.variables.words[9] = 0x0403;   // bits 0 and 10 are not inputs 2..10
  s.inputModes[1] = 0;
  const auto fields = FormatDriveStatus(s, 1, 1);
  ASSERT_GE(fields.size(), 11u);
  EXPECT_EQ(fields[0].text, "Hardware Enable");
  EXPECT_EQ(fields[0].lamp, Lamp::kOn);
  EXPECT_EQ(fields[1].lamp, Lamp::kOn);
  EXPECT_EQ(fields[2].lamp, Lamp::kOff);
  EXPECT_EQ(fields[10].label, "Input Word:");
  EXPECT_EQ(fields[10].text, "0x03");
  s.variables.words[5] = 1;
  EXPECT_EQ(FormatDriveStatus(s, 1, 1)[0].lamp, Lamp::kOff);
}

}  // namespace

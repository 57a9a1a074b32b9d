/*
 * Holds the static tables that describe the configuration views, their pages and the drive
 * parameters each page binds, plus lookups over those tables. Each view has a navigation code and
 * a list of pages. Each page row gives an id, a key, a title, a number, a class name and its
 * bindings. Every lookup scans the tables in order; name lookups compare with
 * CParameter::SameName, while the id and navigation-code lookups compare by value.
 */
#include "config/ConfigPages.h"

#include "params/CodeTexts.h"
#include "params/Parameter.h"

namespace {

using K = BindingKind;
using C = ChoiceTable;

// Navigation codes of the tree's "Configuration" branch.
constexpr int kNavMotor = 1;
// ConfigViewOfCode matches against these codes.
constexpr int kNavDrive = 2;
constexpr int kNavIO = 3;

// Each binding row gives a PDID and a label, then optionally a kind, a choice table and a trailing
// bool; fields left out take the struct's defaults. A row with an empty label follows the row
// whose label names both values, as PVMAXP follows "VLIMP / PVMAXP".
constexpr PageBinding kDriveSetup[] = {
    {"Drive.Model", "Drive Model", K::kModel, C::kNone, true},
    {"OPMODE", "Operation Mode", K::kChoice, C::kOperatingModes},
    {"ILmtPlus", "Positive Current Limit"},
    {"ILmtMinus", "Negative Current Limit"},
    {"PEMAX", "Maximum Position Error"},
    {"VLIMP", "VLIMP / PVMAXP"},
    {"PVMAXP", ""},
    {"VLIMN", "VLIMN / PVMAXN"},
    {"PVMAXN", ""},
    {"VOSPD", "Overspeed Limit"},
    {"EncOut(BU)", "Encoder Output"},
    {"AENA", "Auto Enable", K::kFlag},
    {"SelQPXParam(BU)", "Use QPX Motor Parameters", K::kFlag},
    {"DIPEAK", "Drive Peak Current", K::kNumber, C::kNone, true},
    {"MDB.Ipeak", "Motor Peak Current"},
    {"MDB.Ics", "Motor Continuous Current"},
    {"MDB.ThermalTime", "Motor Thermal Time Constant"},
    {"I2TTrip(BU)", "I2T Trip Current"},
    {"Motor.Name", "Configured Motor", K::kText, C::kNone, true},
    {"Motor.Configured", "Motor Configured", K::kFlag, C::kNone, true},
    {"Commutation.Mode", "Commutation Mode", K::kNumber, C::kNone, true},
};

// The same PDID, here OPMODE, can be bound on several pages. FindBinding searches only the page it
// is given.
constexpr PageBinding kGearing[] = {
    {"OPMODE", "Operation Mode", K::kChoice, C::kOperatingModes, true},
    {"GEARMODE", "Gearing Mode"},
    {"GEARI", "Gear Input Counts"},
    {"GEARO", "Gear Output Counts"},
    {"GEARFILT", "Gearing Filter"},
};

constexpr PageBinding kTuning[] = {
    {"OPMODE", "Operation Mode", K::kChoice, C::kOperatingModes, true},
    {"KVFF", "Velocity Feed Forward"},
    {"JRATIO", "Load to Motor Inertia Ratio"},
    {"ARLPF", "Low-Pass Filter Frequency"},
    {"ARHPF", "High-Pass Filter Frequency"},
    {"ARLPD", "Low-Pass Filter Damping"},
    {"ARHPD", "High-Pass Filter Damping"},
    {"MDB.Inertia", "Motor Inertia"},
    {"MDB.Kt", "Motor Torque Constant"},
    {"Motor.Configured", "Motor Configured", K::kFlag, C::kNone, true},
};

constexpr PageBinding kFaultDisable[] = {
    {"STOPMODE", "Stop Mode"},
    {"ACTFAULT", "Active Disable on Fault", K::kFlag},
    {"EMRGTO", "Emergency Stop Time-out"},
    {"DECSTOP", "Emergency Stop Deceleration"},
    {"DECDIS", "Disable Deceleration"},
    {"VEL0", "Zero Velocity Threshold"},
};

// I2TTrip(BU) and SelQPXParam(BU) are also bound on the Drive Setup page.
constexpr PageBinding kFaultThresholds[] = {
    {"ITF0(BU)", "I*T Filter Frequency"},
    {"ITMode(BU)", "I*T Mode"},
    {"I2TF0(BU)", "I2T Filter Frequency"},
    {"I2TTrip(BU)", "I2T Trip Current"},
    {"VBusOV(BU)", "Bus Over-Voltage Threshold"},
    {"VBusUV(BU)", "Bus Under-Voltage Threshold"},
    {"SelQPXParam(BU)", "Use QPX Motor Parameters", K::kFlag},
};

// The analog input's maximum command and filter are applied together by the page's own
// button; see the analog rules.
constexpr PageBinding kAnalogIO[] = {
    {"ANIN1", "Analog Input", K::kNumber, C::kNone, true},
    {"ANOFF1", "Offset"},
    {"ANZERO1", "Auto Zero", K::kFunction},
    {"ISCALE1", "Max Icmd"},
    {"VSCALE1", "Max Vcmd"},
    {"CmdF0(BU)", "Command Filter"},
    {"DM1MAP(BU)", "Analog Output 1", K::kChoice, C::kMonitor1},
    {"DM2MAP(BU)", "Analog Output 2", K::kChoice, C::kMonitor2},
    {"OPMODE", "Operation Mode", K::kChoice, C::kOperatingModes, true},
    {"Drive.Model", "Drive Model", K::kModel, C::kNone, true},
};

// Each input has a mode row with a label, followed by a trigger row without one: nine pairs, 18
// rows in all.
constexpr PageBinding kDigitalInputs[] = {
    {"IN1MODE", "Input 1", K::kChoice, C::kInputFunctions}, {"IN1TRIG", ""},
    {"IN2MODE", "Input 2", K::kChoice, C::kInputFunctions}, {"IN2TRIG", ""},
    {"IN3MODE", "Input 3", K::kChoice, C::kInputFunctions}, {"IN3TRIG", ""},
    {"IN4MODE", "Input 4", K::kChoice, C::kInputFunctions}, {"IN4TRIG", ""},
    {"IN5MODE", "Input 5", K::kChoice, C::kInputFunctions}, {"IN5TRIG", ""},
    {"IN6MODE", "Input 6", K::kChoice, C::kInputFunctions}, {"IN6TRIG", ""},
    {"IN7MODE", "Input 7", K::kChoice, C::kInputFunctions}, {"IN7TRIG", ""},
    {"IN8MODE", "Input 8", K::kChoice, C::kInputFunctions}, {"IN8TRIG", ""},
    {"IN9MODE", "Input 9", K::kChoice, C::kInputFunctions}, {"IN9TRIG", ""},
};

// Output 3 is the only output with a threshold row.
constexpr PageBinding kDigitalOutputs[] = {
    {"O1MODE", "Output 1", K::kChoice, C::kOutputFunctions},
    {"O2MODE", "Output 2", K::kChoice, C::kOutputFunctions},
    {"O3MODE", "Output 3", K::kChoice, C::kOutputFunctions},
    {"O3TRIG", "Output 3 Threshold"},
    {"PEINPOS", "In-Position Window"},
};

// Motor.Configured has no trailing true here, unlike its rows on Drive Setup and Tuning.
constexpr PageBinding kMotor[] = {
    {"Motor.Name", "Motor Name", K::kText},
    {"MDB.Type", "Motor Type"},
    {"MDB.Ics", "Continuous Current"},
    {"MDB.Ipeak", "Peak Current"},
    {"MDB.Kt", "Torque Constant"},
    {"MDB.Ke", "Back EMF Constant"},
    {"MDB.Resistance", "Winding Resistance"},
    {"MDB.Inductance", "Winding Inductance"},
    {"MDB.Inertia", "Rotor Inertia"},
    {"MDB.ThermalTime", "Thermal Time Constant"},
    {"MDB.MaxBusVoltage", "Maximum Bus Voltage"},
    {"DPoles", "Pole Pairs"},
    {"JRATIO", "Load to Motor Inertia Ratio"},
    {"KIP(BU)", "Current Loop Gain"},
    {"MSPEED", "Maximum Motor Speed"},
    {"VLIMP", "VLIMP / PVMAXP"},
    {"PVMAXP", ""},
    {"VLIMN", "VLIMN / PVMAXN"},
    {"PVMAXN", ""},
    {"Motor.Configured", "Motor Configured", K::kFlag},
};

constexpr PageBinding kFeedback[] = {
    {"Commutation.Mode", "Commutation Mode"},
    {"EncIn1.Lines", "Encoder Lines"},
    {"CommOffset", "Commutation Offset"},
};

constexpr PageBinding kMechanical[] = {
    {"Commutation.Mode", "Commutation Mode", K::kNumber, C::kNone, true},
    {"PGEARI", "Position Gear Input"},
    {"PGEARO", "Position Gear Output"},
};

// The numeric column is not read by any function in this file.
constexpr ConfigPageDef kDrivePages[] = {
    {PageId::kDriveSetup, "drive-setup", "Drive Setup", 237, "CDriveSetup", kDriveSetup},
    {PageId::kGearing, "gearing", "Gearing", 238, "CDriveGearing", kGearing},
    {PageId::kTuning, "tuning", "Tuning", 239, "CDriveTuning", kTuning},
    {PageId::kFaultDisableConditions, "fault-disable", "Fault/Disable Conditions", 240, "CDriveFaultDisableConditions",
     kFaultDisable},
    {PageId::kFaultThresholds, "fault-thresholds", "Fault Thresholds", 241, "CDriveFaultThresholds", kFaultThresholds},
};

constexpr ConfigPageDef kIOPages[] = {
    {PageId::kAnalogIO, "analog-io", "Analog Inputs/Outputs", 193, "CIOsetupAnalogIO", kAnalogIO},
    {PageId::kDigitalInputs, "digital-inputs", "Digital Inputs", 194, "CIOsetupDigitalInputs", kDigitalInputs},
    {PageId::kDigitalOutputs, "digital-outputs", "Digital Outputs", 196, "CIOsetupDigitalOutputs", kDigitalOutputs},
};

constexpr ConfigPageDef kMotorPages[] = {
    {PageId::kMotor, "motor", "Motor", 201, "CMotorMotor", kMotor},
    {PageId::kFeedback, "feedback", "Feedback", 235, "CMotorFeedback", kFeedback},
    {PageId::kMechanical, "mechanical", "Mechanical", 236, "CMotorMechanical", kMechanical},
};

// This order is the order ConfigViews returns, and the order every search goes through: motor
// pages, then drive pages, then I/O pages.
constexpr ConfigViewDef kViews[] = {
    {"CMotorConfigView", kNavMotor, kMotorPages},
    {"CDriveConfigView", kNavDrive, kDrivePages},
    {"CIOConfigView", kNavIO, kIOPages},
};

}  // namespace

std::span<const ConfigViewDef> ConfigViews() { return kViews; }

const ConfigViewDef* ConfigViewOfCode(int navigationCode) {
  // Returns null when no view has the code.
  for (const auto& view : kViews)
    if (view.navigationCode == navigationCode) return &view;
  return nullptr;
}

const ConfigPageDef* FindConfigPage(std::string_view name) {
  for (const auto& view : kViews)
    for (const auto& page : view.pages)
      if (CParameter::SameName(page.key, name) || CParameter::SameName(page.tab, name)) return &page;
  return nullptr;
}

const ConfigPageDef& ConfigPage(PageId id) {
  for (const auto& view : kViews)
    for (const auto& page : view.pages)
      if (page.id == id) return page;
  // Reached only when no row has the id; the first drive page is returned then.
  return kDrivePages[0];  // every id has a row
}

const PageBinding* FindBinding(const ConfigPageDef& page, std::string_view pdid) {
  for (const auto& binding : page.bindings)
    if (CParameter::SameName(binding.pdid, pdid)) return &binding;
  return nullptr;
}

std::span<const CodeText> ChoiceTexts(ChoiceTable table) {
  switch (table) {
    case ChoiceTable::kOperatingModes: return OperatingModeTexts();
    case ChoiceTable::kInputFunctions: return InputFunctionTexts();
    case ChoiceTable::kOutputFunctions: return OutputFunctionTexts();
    case ChoiceTable::kMonitor1: return Monitor1MappingTexts();
    case ChoiceTable::kMonitor2: return Monitor2MappingTexts();
    case ChoiceTable::kNone: break;
  }
  // kNone, and any value not listed, give an empty span.
  return {};
}

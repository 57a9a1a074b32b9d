/*
 * Holds the page rules as plain functions over constant tables, so a window and the command-line
 * tool reach the same answers. Analog output signals are looked up by code in one table per output
 * and formatted with their scale. The operation mode selects the analog input mode, which then
 * picks the maximum-command PDID and its velocity conversion. Digital input functions are compared
 * pairwise through the sharable and exclusive tables. Output 3's function picks a status word
 * whose bit names label the trigger mask. None of the functions keeps state.
 */
#include "config/ConfigRules.h"

#include <algorithm>
#include <cstdio>

#include "params/PDIDValue.h"
#include "params/Parameter.h"

namespace {

// Each row holds a code, a signal name, a scale per volt and unit markup. Codes absent from the
// table, such as 0 and 5 here, are reported as invalid by the caller.
constexpr AnalogOutputSignal kOutput1[] = {
    {1, "Position Feedback (Coarse)", 0.25, "Rev/V"},
    {2, "IdFB", 0.8474, "A_{rms}/V"},
    {3, "Velocity Feedback (Medium)", 2288, "RPM/V"},
    {4, "Velocity Feedback (Coarse)", 9155, "RPM/V"},
    {6, "VdCmd", 134.5, "V/V"},
    {7, "Position Feedback (Fine)", 0.000244, "Rev/V"},
};

// A scale of -1 marks a signal whose scale is not shown, and AnalogScaleMarkup then prints only
// the unit.
constexpr AnalogOutputSignal kOutput2[] = {
    {0, "Bus Voltage", 380, "V/V"},
    {2, "Current Feedback", -1, "A_{rms}/V"},
    {3, "Velocity Feedback (Fine)", 1144, "RPM/V"},
    {4, "I2TFilt", -1, "A^{2}/V"},
    {5, "VU", 821, "V/V"},
    {6, "VqCmd", 134.5, "V_{rms}/V"},
    {7, "Current Command", -1, "A_{rms}/V"},
};

constexpr int32_t kJogMove = 20;
constexpr int32_t kRegistration = 26;
constexpr int32_t kStartMoveLevel = 16;
constexpr int32_t kStartMoveEdge = 23;
constexpr int32_t kNoFunction = 0;
constexpr int32_t kMoveSelectBit = 9;

// Input functions whose trigger value is used; InputTriggerUsed searches this list.
constexpr int32_t kTriggerFunctions[] = {kJogMove, kRegistration, kStartMoveLevel, kStartMoveEdge};
// Functions that may sit on several inputs at once.
constexpr int32_t kSharableFunctions[] = {kNoFunction, kMoveSelectBit};
// Pairs of functions of which an axis can use only one.
constexpr std::pair<int32_t, int32_t> kExclusivePairs[] = {{kStartMoveLevel, kStartMoveEdge}, {42, 43}};

// Maps an output 3 function code to the status word its trigger mask applies to; codes not listed
// have no mask.
struct MaskFunction {
  int32_t function;
  MaskWord word;
};
constexpr MaskFunction kMaskFunctions[] = {
    {36, MaskWord::kDriveStatus},      {37, MaskWord::kDriveStatus},      {48, MaskWord::kDriveStatus},
    {49, MaskWord::kDriveStatus},      {38, MaskWord::kTrajectoryStatus}, {39, MaskWord::kTrajectoryStatus},
    {50, MaskWord::kTrajectoryStatus}, {51, MaskWord::kTrajectoryStatus}, {40, MaskWord::kPositionStatus},
    {41, MaskWord::kPositionStatus},
};

// A bit position and its name. Positions must stay below 32 because MaskBitNames indexes a
// 32-entry array with them.
struct NamedBit {
  int bit;
  std::string_view name;
};
// The drive status word's bits as the status panel reads them.
constexpr NamedBit kDriveStatusBits[] = {{0, "Hardware Disabled"}, {1, "Software Disabled"}, {6, "Cold Start Required"}};
// The trajectory status as the motion task page reads it.
constexpr NamedBit kTrajectoryStatusBits[] = {{0, "Motion Task Running"}};

bool Contains(std::span<const int32_t> set, int32_t value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Equal functions conflict unless they are sharable. Different functions conflict only when they
// form one of the exclusive pairs, in either order.
bool InConflict(int32_t a, int32_t b) {
  if (a == b) return !Contains(kSharableFunctions, a);
  for (const auto& [x, y] : kExclusivePairs)
    if ((a == x && b == y) || (a == y && b == x)) return true;
  return false;
}

}  // namespace

std::string_view PeakCurrentWarning(float drivePeak, float motorPeak) {
  // When both are zero, the combined check comes first, so the result is one message rather than
  // the drive-only one.
  const bool driveZero = drivePeak == 0.0f;
  const bool motorZero = motorPeak == 0.0f;
  if (driveZero && motorZero)
    return "$Red{Warning. Drive and Motor peak current settings are set to zero.  Please check DIPEAK and MDB.Ipeak.}";
  if (driveZero) return "$Red{Warning. Drive peak current setting is set to zero. Please check DIPEAK.}";
  if (motorZero) return "$Red{Warning. Motor peak current setting is set to zero. Please check MDB.Ipeak.}";
  return {};
}

std::span<const AnalogOutputSignal> AnalogOutput1Signals() { return kOutput1; }
std::span<const AnalogOutputSignal> AnalogOutput2Signals() { return kOutput2; }

// Linear search that returns a pointer into the static table, or null for an unknown code.
const AnalogOutputSignal* FindAnalogOutputSignal(std::span<const AnalogOutputSignal> table, int32_t code) {
  for (const auto& signal : table)
    if (signal.code == code) return &signal;
  return nullptr;
}

std::string AnalogScaleMarkup(const AnalogOutputSignal& signal) {
  // An exact comparison with -1 works because the tables write it as a literal.
  if (signal.scale == -1) return std::string(signal.unit);
  return CPDIDValue::FloatText(static_cast<float>(signal.scale)) + " " + std::string(signal.unit);
}

// Only OPMODE 3 and 1 use the analog input; every other mode, including unknown ones, yields
// kNone.
AnalogInputMode AnalogInputModeOf(int32_t opmode) {
  if (opmode == 3) return AnalogInputMode::kCurrent;
  if (opmode == 1) return AnalogInputMode::kVelocity;
  return AnalogInputMode::kNone;
}

std::string_view AnalogInputModeText(AnalogInputMode mode) {
  switch (mode) {
    case AnalogInputMode::kCurrent: return "Analog Current Command (OPMODE set to Analog Current Command)";
    case AnalogInputMode::kVelocity: return "Analog Velocity Command (OPMODE set to Analog Velocity Command)";
    case AnalogInputMode::kNone: break;
  }
  return "None";
}

std::string_view MaxCommandPdid(AnalogInputMode mode) {
  switch (mode) {
    case AnalogInputMode::kCurrent: return "ISCALE1";
    case AnalogInputMode::kVelocity: return "VSCALE1";
    case AnalogInputMode::kNone: break;
  }
  // kNone has no PDID and yields an empty view.
  return {};
}

std::string_view MaxCommandRefusalTitle(AnalogInputMode mode) {
  // Any mode other than current, kNone included, gets the velocity title.
  return mode == AnalogInputMode::kCurrent ? "Invalid Max Icmd" : "Invalid Max Vcmd";
}

// Example: entering 3000 in velocity mode writes 3000 * 0.6425 = 1927.5 to VSCALE1. Current-mode
// values pass through unchanged.
double MaxCommandToDrive(AnalogInputMode mode, double entered) {
  return mode == AnalogInputMode::kVelocity ? entered * kVelocityScaleFactor : entered;
}

double MaxCommandFromDrive(AnalogInputMode mode, double driveValue) {
  return mode == AnalogInputMode::kVelocity ? driveValue / kVelocityScaleFactor : driveValue;
}

// Both ends are inclusive, so -75 and 75 are still allowed.
bool AutoZeroAllowed(int32_t inputValue) { return inputValue >= kAutoZeroMin && inputValue <= kAutoZeroMax; }

std::string AutoZeroRangeMessage(int32_t inputValue) {
  // 200 characters hold the fixed text plus three numbers of up to 11 characters each.
  char text[200];
  std::snprintf(text, sizeof text,
                "The value %d is out of the range %d to %d that the auto-zero function can adjust.\n"
                "Manually adjust this using the offset parameter",
                inputValue, kAutoZeroMin, kAutoZeroMax);
  return text;
}

bool InputTriggerUsed(int32_t function) { return Contains(kTriggerFunctions, function); }

std::vector<bool> InputConflicts(std::span<const std::optional<int32_t>> functions) {
  // Each pair is checked once and both members are marked. With inputs {26, 0, 26, 0, 16, 23,
  // ...}, inputs 1 and 3 conflict on the same function, 2 and 4 do not because No Function is
  // sharable, and 5 and 6 conflict as an exclusive pair. Empty entries never conflict.
  std::vector<bool> conflicts(functions.size(), false);
  for (size_t i = 0; i < functions.size(); ++i)
    for (size_t j = i + 1; j < functions.size(); ++j)
      if (functions[i] && functions[j] && InConflict(*functions[i], *functions[j])) conflicts[i] = conflicts[j] = true;
  return conflicts;
}

MaskWord MaskWordOf(int32_t outputFunction) {
  // The first matching row wins.
  for (const auto& row : kMaskFunctions)
    if (row.function == outputFunction) return row.word;
  return MaskWord::kNone;
}

std::string_view Output3TriggerLabel(int32_t outputFunction) {
  switch (MaskWordOf(outputFunction)) {
    case MaskWord::kDriveStatus: return "DRVSTAT Bit Mask";
    case MaskWord::kTrajectoryStatus: return "TRJSTAT Bit Mask";
    case MaskWord::kPositionStatus: return "POSRSTAT Bit Mask";
    case MaskWord::kNone: break;
  }
  // Functions without a mask word trigger on a threshold instead of a bit mask.
  return "Threshold";
}

std::array<std::string_view, 32> MaskBitNames(MaskWord word) {
  std::array<std::string_view, 32> names;
  // Every position starts as kNotUsedBit, and only the named bits of the drive or trajectory
  // status are overwritten. The position status word has no named bits, so all 32 stay "Not Used".
  names.fill(kNotUsedBit);
  std::span<const NamedBit> named;
  if (word == MaskWord::kDriveStatus) named = kDriveStatusBits;
  if (word == MaskWord::kTrajectoryStatus) named = kTrajectoryStatusBits;
  for (const auto& bit : named) names[static_cast<size_t>(bit.bit)] = bit.name;
  return names;
}

std::string DriveModelText(uint32_t code) {
  const std::string_view name = CParameter::ModelName(code);
  if (!name.empty()) return std::string(name);
  char text[16];
  // Unknown codes print as eight upper-case hex digits, so 4660 gives "0x00001234". 16 characters
  // fit "0x", eight digits and the terminator.
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

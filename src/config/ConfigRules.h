#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The rules the configuration pages apply, without a window: the windows and z520ctl's
// "config" command call the same functions.

// ---- Drive setup ----

// The markup text under the current limits when the page shows a configured motor; empty
// when neither peak current is zero.
std::string_view PeakCurrentWarning(float drivePeak, float motorPeak);

// ---- Analog inputs and outputs ----

// One signal an analog output offers, with its scale in markup ("2288 RPM/V"; a scale of -1
// shows only the unit).
struct AnalogOutputSignal {
  int32_t code;
  std::string_view signal;
  double scale;
  std::string_view unit;  // markup
};
std::span<const AnalogOutputSignal> AnalogOutput1Signals();  // "DM1MAP(BU)"
std::span<const AnalogOutputSignal> AnalogOutput2Signals();  // "DM2MAP(BU)"
const AnalogOutputSignal* FindAnalogOutputSignal(std::span<const AnalogOutputSignal> table, int32_t code);
// "0.25 Rev/V", or only the unit for a scale of -1; markup.
std::string AnalogScaleMarkup(const AnalogOutputSignal& signal);

// What the analog input commands in an operation mode.
enum class AnalogInputMode { kNone, kCurrent, kVelocity };
AnalogInputMode AnalogInputModeOf(int32_t opmode);
std::string_view AnalogInputModeText(AnalogInputMode mode);
// The PDID that holds the maximum command, and the title a refused value is reported under.
std::string_view MaxCommandPdid(AnalogInputMode mode);
std::string_view MaxCommandRefusalTitle(AnalogInputMode mode);

// The drive's "VSCALE1" holds the velocity at full input times 0.6425.
inline constexpr double kVelocityScaleFactor = 0.6425;
// What the page writes for an entered maximum command ("VSCALE1" for velocity), and what it
// shows for the drive's value.
double MaxCommandToDrive(AnalogInputMode mode, double entered);
double MaxCommandFromDrive(AnalogInputMode mode, double driveValue);

// Auto-zero adjusts an input that reads within -75 ... 75; otherwise the message says to use
// the offset instead.
inline constexpr int32_t kAutoZeroMin = -75;
inline constexpr int32_t kAutoZeroMax = 75;
inline constexpr int kAutoZeroSettleMs = 1000;
bool AutoZeroAllowed(int32_t inputValue);
std::string AutoZeroRangeMessage(int32_t inputValue);

// ---- Digital inputs ----

inline constexpr int kDigitalInputCount = 9;
inline constexpr std::string_view kConflictMarkup = "$Red{$B{Conflict}}";
// Only these functions use the input's trigger value: 20 Jog Move, 26 Registration,
// 16 Start Move Discrete - Level, 23 Start Move Discrete - Edge.
bool InputTriggerUsed(int32_t function);
// Which inputs are in conflict with another. Two inputs conflict when they carry the same
// function and that function may be wired to one input only (everything but "No Function"
// and "Move Select Bit (BCD)", which takes several inputs by design), or when they carry the
// two forms of one exclusive function (start move discrete by level and by edge, gearing with
// and without correction), which the drive cannot honour at once. An unknown function (a
// failed read) conflicts with nothing.
std::vector<bool> InputConflicts(std::span<const std::optional<int32_t>> functions);

// ---- Digital outputs ----

// The status word output 3's logical function masks, if any.
enum class MaskWord { kNone, kDriveStatus, kTrajectoryStatus, kPositionStatus };
MaskWord MaskWordOf(int32_t outputFunction);
// "DRVSTAT Bit Mask", "TRJSTAT Bit Mask", ...; "Threshold" for functions without a mask.
std::string_view Output3TriggerLabel(int32_t outputFunction);
// The 32 bit names of a status word, bit 0 first; "Not Used" for bits that carry no function.
std::array<std::string_view, 32> MaskBitNames(MaskWord word);
inline constexpr std::string_view kNotUsedBit = "Not Used";

// ---- Shared ----

// The drive model's name, or the code in hexadecimal when the table does not know it.
std::string DriveModelText(uint32_t code);

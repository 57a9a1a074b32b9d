/*
 * Holds fixed code-to-text tables for a handful of enumerated PDIDs and looks codes up in them.
 * Each accessor hands out a span over a namespace-scope constexpr array. CodeTextOf walks any such
 * span and returns the first row whose code matches, else the caller's fallback. The tables leave
 * out codes they do not name, so gaps are normal and fall through to the fallback.
 */
#include "params/CodeTexts.h"

namespace {

// OPMODE
constexpr CodeText kOperatingModes[] = {
    {0, "Digital Velocity"},
    {1, "Analog Velocity"},
    {2, "Digital Current"},
    {3, "Analog Current"},
    {4, "Electronic Gearing"},
    {5, "External Trajectory"},
    {6, "Sercos Position"},
    {8, "Motion Tasks"},
};

// IN1MODE ... IN20MODE
constexpr CodeText kInputFunctions[] = {
    {0, "No Function"},
    {1, "Fault Reset"},
    {2, "CW Inhibit"},
    {3, "CCW Inhibit"},
    {9, "Move Select Bit (BCD)"},
    {12, "Home Switch"},
    {14, "Clear Following Error"},
    {16, "Start Move Discrete - Level"},
    {17, "Start Move (BCD)"},
    {20, "Jog Move"},
    {23, "Start Move Discrete - Edge"},
    {26, "Registration"},
    {27, "Stop"},
    {40, "Additional Hardware Enable"},
    {42, "Gearing Active w/o Correction"},
    {43, "Gearing Active with Correction"},
};

// O1MODE ...
constexpr CodeText kOutputFunctions[] = {
    {0, "No Function"},
    {1, "Motor Velocity < Threshold"},
    {2, "Motor Velocity > Threshold"},
    {6, "Position > Threshold"},
    {7, "InPosition"},
    {10, "Excess Position Error"},
    {16, "InPosition (Linked Tasks)"},
    {19, "DC Bus > Threshold"},
    {20, "DC Bus < Threshold"},
    {24, "Home Complete"},
    {36, "Logical OR: DRVSTAT-MASK"},
    {37, "Logical AND: DRVSTAT-MASK"},
    {38, "Logical OR: TRJSTAT-MASK"},
    {39, "Logical AND: TRJSTAT-MASK"},
    {40, "Logical OR: POSRSTAT-MASK"},
    {41, "Logical AND: POSRSTAT-MASK"},
    {48, "Logical NOR: DRVSTAT-MASK"},
    {49, "Logical NAND: DRVSTAT-MASK"},
    {50, "Logical NOR: TRJSTAT-MASK"},
    {51, "Logical NAND: TRJSTAT-MASK"},
};

// DM1Map(BU)
constexpr CodeText kMonitor1Maps[] = {
    {1, "Position Feedback (Coarse)"}, {2, "IdFB"},  {3, "Velocity Feedback (Medium)"},
    {4, "Velocity Feedback (Coarse)"}, {6, "VdCmd"}, {7, "Position Feedback (Fine)"},
};

// DM2Map(BU)
constexpr CodeText kMonitor2Maps[] = {
    {0, "Bus Voltage"}, {2, "Current Feedback"}, {3, "Velocity Feedback (Fine)"}, {4, "I2TFilt"}, {5, "VU"},
    {6, "VqCmd"},       {7, "Current Command"},
};
}  // namespace

// The spans and the string_views inside them point at static constexpr data, so callers may keep
// them for the life of the program without copying.
std::span<const CodeText> OperatingModeTexts() { return kOperatingModes; }
std::span<const CodeText> InputFunctionTexts() { return kInputFunctions; }
std::span<const CodeText> OutputFunctionTexts() { return kOutputFunctions; }
std::span<const CodeText> Monitor1MappingTexts() { return kMonitor1Maps; }
std::span<const CodeText> Monitor2MappingTexts() { return kMonitor2Maps; }

// A linear scan, which suits tables this short. With a gap such as OPMODE code 7, which
// kOperatingModes lacks, CodeTextOf(OperatingModeTexts(), 7, "?") returns "?". The result is
// either a table entry or the caller's fallback view, so the fallback's storage must outlive the
// result.
std::string_view CodeTextOf(std::span<const CodeText> table, int32_t code, std::string_view fallback) {
  for (const auto& row : table)
    if (row.code == code) return row.text;
  return fallback;
}

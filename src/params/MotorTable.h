#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One rotary motor of the drive family as the built-in table holds it.
struct MotorRow {
  const char* name;
  float ke;          // Vrms/kRPM
  float kt;          // N·m/Arms
  float inertia;     // kg·cm²
  float inductance;  // mH
  float resistance;  // Ω
  int32_t polePairs;
  float ics;          // Arms
  float ipeak;        // Arms
  float thermalTime;  // min
  int32_t maxBusVoltage;  // V
  uint32_t reserved;
};

// The 76 rows in table order.
std::span<const MotorRow> MotorRows();
std::vector<std::string> MotorRowNames();
bool IsBuiltInMotorName(std::string_view name);  // ignoring case
// The row whose name matches ignoring case; the first row when none does.
const MotorRow& MotorRowOf(std::string_view name);

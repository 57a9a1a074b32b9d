#pragma once

// The tuning tabs' rules: writing one value with read-back, the presets, KVP from a
// velocity-loop bandwidth, and the average time.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class CDriveBase;

namespace scope {

struct TuningPreset {
  std::string_view name;
  std::string_view tooltip;
  float arlpf, arhpf, arlpd, arhpd;
  double bandwidthHz;
  float kvi, kpp;
};

inline constexpr std::array<TuningPreset, 4> kTuningPresets{{
    {"Gentle", "Click For Gentle Stiffness Tuning Settings (25Hz Velocity Loop Bandwidth)", 100, 200, 0, 0, 25, 1, 5},
    {"Medium", "Click For Medium Stiffness Tuning Settings (75Hz Velocity Loop Bandwidth)", 160, 1000, 0, 0, 75, 5, 15},
    {"Stiff", "Click For Stiff Stiffness Tuning Settings (200Hz Velocity Loop Bandwidth)", 1000, 4000, 0, 0, 200, 15, 40},
    {"Default", "Click To Reset All Tuning Parameters to their Default Values", 160, 1000, 0, 0, 75, 5, 15},
}};

// The four gains of the "Tuning" tab and the four filters of "Advanced Tuning".
struct TuningGains {
  float kvp = 0, kvi = 0, kpp = 0, kvff = 0;
};
struct AdvancedFilters {
  float arlpf = 0, arlpd = 0, arhpf = 0, arhpd = 0;
};

// (JRATIO + 1) × f × J × 2π ÷ Kt with J = inertia (kg·cm²) × 0.0001; 0 when Kt is 0.
double KvpForBandwidth(double jratio, double inertiaKgCm2, double kt, double bandwidthHz);

// Writes a "Float" value, reads it back into `field` when the write succeeded. Takes the
// drive's lock. A failed write or read-back leaves the field as it was.
bool WriteTuningValue(CDriveBase& drive, std::string_view name, float& field);

// Reads the motor data and JRATIO, computes KVP, clamps it to KVP's range and writes it.
// Takes the drive's lock. The value written, or nullopt when a read or the write failed.
std::optional<float> SetKvpFromBandwidth(CDriveBase& drive, double bandwidthHz);

// A preset: the filters written one by one, KVP from its bandwidth, then KVI and KPP and the
// tab's four gains again (KVP as the drive now has it).
void ApplyPreset(CDriveBase& drive, const TuningPreset& preset, TuningGains& gains, AdvancedFilters& filters);
void WriteGains(CDriveBase& drive, TuningGains& gains);
void WriteFilters(CDriveBase& drive, AdvancedFilters& filters);

// The drive's present gains and filters; a value the drive does not give keeps its field.
void ReadGains(CDriveBase& drive, TuningGains& gains);
void ReadFilters(CDriveBase& drive, AdvancedFilters& filters);

bool ReadAverageTime(CDriveBase& drive, uint32_t& value);
bool WriteAverageTime(CDriveBase& drive, uint32_t value);

}  // namespace scope

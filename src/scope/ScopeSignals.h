#pragma once

// The recorder's channelSignals and sample rates, the operator's channel and trigger settings, and
// the acquisition configuration built from them at each start.

#include <array>
#include <cstdint>
#include <string_view>

namespace scope {

inline constexpr int kChannels = 4;
inline constexpr int kRecordSamples = 2048;
inline constexpr int kSignalImmediate = 9;

enum class SampleEncoding { None, Int32, Float, Int16 };

struct SignalInfo {
  std::string_view name;
  std::string_view unitPerDivision;
  std::string_view unit;
  std::string_view variable;
  SampleEncoding encoding;
};

// Ids 0..9; anything else is "None" with no variable.
const SignalInfo& Signal(int id);
inline constexpr int kLastListedSignal = 8;

struct SampleRate {
  std::string_view text;
  int32_t periodUs;
};
inline constexpr std::array<SampleRate, 6> kSampleRates{{
    {"0.25", 250}, {"0.50", 500}, {"1.00", 1000}, {"2.50", 2500}, {"10.00", 10000}, {"25.00", 25000},
}};
// An index outside the table counts as 0.
int32_t SamplePeriodUs(int rateIndex);
// The rate table's index for its text ("1.00"), or -1.
int RateIndexForText(std::string_view text);

inline constexpr int kTriggerFreeRunning = 4;

struct ChannelSettings {
  int selection = 0;  // index in the channel's list
  bool autoScale = true;
  int scaler = 1;
  int offset = 0;
};

// What the "Configuration" tab and the window's trigger row keep.
struct ScopeSettings {
  std::array<ChannelSettings, kChannels> channels{{{3, true, 1, 0}, {}, {}, {}}};
  int triggerSource = 0;  // 0..3 channel, 4 free running
  int triggerLevel = 0;
  int triggerDelay = 0;
  int edge = 0;           // 0 rising, 1 falling
  int rateIndex = 0;
};

// Channel 1's list has no "None": its index i is signal i + 1; the others' index is the id.
int SignalIdOf(const ScopeSettings& settings, int channel /* 0..3 */);
int ActiveChannelCount(const ScopeSettings& settings);
// Sample period × 2048 ÷ active channels, in seconds.
double RecordedSpanSeconds(int32_t periodUs, int activeChannels);

struct AcquisitionConfig {
  int32_t samplePeriodUs = 250;
  std::array<int32_t, kChannels> channelSignals{};
  int32_t triggerSignal = kSignalImmediate;
  float triggerLevel = 0.0f;
  int32_t triggerDelay = 0;
  uint8_t risingEdge = 0;
};

AcquisitionConfig BuildAcquisitionConfig(const ScopeSettings& settings, bool forced);

// Maps a variable name the drive reports back to its id by exact name; unknown gives 0.
int SignalIdForVariable(std::string_view variable);

}  // namespace scope

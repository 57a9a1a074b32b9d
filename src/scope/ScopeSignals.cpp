/*
 * Looks signals and sample rates up by index with out-of-range fallbacks, and turns the operator's
 * per-channel list selections into signal ids. It then builds the recorder's acquisition
 * configuration from them. SignalIdOf holds the rule from list index to id; ActiveChannelCount and
 * BuildAcquisitionConfig both go through it. RecordedSpanSeconds turns the active count into the
 * time the 2048 samples cover.
 */
#include "scope/ScopeSignals.h"

namespace scope {

namespace {

// The row index is the signal id. Row 9 is the immediate trigger (kSignalImmediate); it lies past
// kLastListedSignal, so SignalIdOf never yields it.
constexpr std::array<SignalInfo, 10> kSignals{{
    {"None", "", "", "", SampleEncoding::None},
    {"Position Command", "counts/div", "counts", "S_SET", SampleEncoding::Int32},
    {"Position Feedback", "counts/div", "counts", "PFB", SampleEncoding::Int32},
    {"Position Error", "counts/div", "counts", "PE", SampleEncoding::Int32},
    {"Velocity Command", "RPM/div", "RPM", "VCMD", SampleEncoding::Float},
    {"Velocity Feedback", "RPM/div", "RPM", "V", SampleEncoding::Float},
    {"Current Command", "mArms/div", "mArms", "ICMDVAL", SampleEncoding::Int16},
    {"Current Feedback", "mArms/div", "mArms", "I", SampleEncoding::Int16},
    {"Bus Voltage", "Volts/div", "Volts", "VBUS", SampleEncoding::Float},
    {"", "", "", "IMM", SampleEncoding::None},
}};

}  // namespace

const SignalInfo& Signal(int id) {
  return id >= 0 && id < static_cast<int>(kSignals.size()) ? kSignals[static_cast<size_t>(id)] : kSignals[0];
}

int32_t SamplePeriodUs(int rateIndex) {
  return rateIndex >= 0 && rateIndex < static_cast<int>(kSampleRates.size())
             ? kSampleRates[static_cast<size_t>(rateIndex)].periodUs
             : kSampleRates[0].periodUs;
}

int RateIndexForText(std::string_view text) {
  for (size_t i = 0; i < kSampleRates.size(); ++i)
    if (kSampleRates[i].text == text) return static_cast<int>(i);
  return -1;
}

int SignalIdOf(const ScopeSettings& settings, int channel) {
  if (channel < 0 || channel >= kChannels) return 0;
  const int selection = settings.channels[static_cast<size_t>(channel)].selection;
  // Example: channel 0 with selection 3 gives id 4. Selection 8 gives 9, which is past
  // kLastListedSignal, so it falls back to 1. The other channels fall back to 0 (None).
  const int id = channel == 0 ? selection + 1 : selection;
  return id >= (channel == 0 ? 1 : 0) && id <= kLastListedSignal ? id : (channel == 0 ? 1 : 0);
}

int ActiveChannelCount(const ScopeSettings& settings) {
  int active = 0;
  for (int c = 0; c < kChannels; ++c) active += SignalIdOf(settings, c) != 0;
  return active;
}

double RecordedSpanSeconds(int32_t periodUs, int activeChannels) {
  if (activeChannels <= 0) activeChannels = 1;
  // Active channels share the sample buffer: 250 µs × 2048 = 0.512 s for one channel and 0.128 s
  // for four. Zero active channels count as one.
  return periodUs * 1e-6 * kRecordSamples / activeChannels;
}

AcquisitionConfig BuildAcquisitionConfig(const ScopeSettings& settings, bool forced) {
  AcquisitionConfig config;
  config.samplePeriodUs = SamplePeriodUs(settings.rateIndex);
  for (int c = 0; c < kChannels; ++c) config.channelSignals[static_cast<size_t>(c)] = SignalIdOf(settings, c);
  config.triggerSignal = kSignalImmediate;
  // A forced start keeps the immediate trigger and the struct's zero level, delay and edge. Free
  // running (source 4) also stays immediate, but still copies the level, delay and edge.
  if (!forced) {
    if (settings.triggerSource >= 0 && settings.triggerSource < kChannels)
      config.triggerSignal = SignalIdOf(settings, settings.triggerSource);
    config.triggerLevel = static_cast<float>(settings.triggerLevel);
    config.triggerDelay = settings.triggerDelay;
    // Setting edge 0 (rising) sends risingEdge 1, and edge 1 sends 0.
    config.risingEdge = settings.edge == 0 ? 1 : 0;
  }
  return config;
}

int SignalIdForVariable(std::string_view variable) {
  if (variable.empty()) return 0;
  // The search starts at 1, so the "None" row with its empty variable never matches; "IMM" maps to
  // 9.
  for (size_t id = 1; id < kSignals.size(); ++id)
    if (kSignals[id].variable == variable) return static_cast<int>(id);
  return 0;
}

}  // namespace scope

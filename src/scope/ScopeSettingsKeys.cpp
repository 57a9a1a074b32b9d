/*
 * Moves the scope window's settings, and the plot's colours and flags, to and from a settings
 * store. Each group has one routine, and the ExchangeDirection argument picks load or save. Index
 * fields pass a range predicate to the store. Colour fields are reached through a small function
 * that returns a reference, and flag fields through a pointer to member, so each table drives a
 * single loop in either direction. Float gains and filters go through the store's double exchange
 * and are narrowed back afterwards.
 */
#include "scope/ScopeSettingsKeys.h"

#include <string>

namespace scope {

namespace {

// Channel 1's list has no "None", so its selection runs 0..7, which SignalIdOf maps to ids 1..8.
// The strict bound rejects 8, which would map to id 9.
bool ChannelOneIndex(int v) { return v >= 0 && v < kLastListedSignal; }
bool OtherChannelIndex(int v) { return v >= 0 && v <= kLastListedSignal; }
// 0..3 pick a channel and 4 is free running, matching ScopeSettings::triggerSource.
bool TriggerIndex(int v) { return v >= 0 && v <= kTriggerFreeRunning; }
bool EdgeIndex(int v) { return v == 0 || v == 1; }
bool RateIndex(int v) { return v >= 0 && v < static_cast<int>(kSampleRates.size()); }
// Five tabs, 0..4, as the window adds them.
bool TabIndex(int v) { return v >= 0 && v <= 4; }
bool MotionType(int v) { return v == 0 || v == 1; }

// The store exchanges numbers as double. On save the float widens exactly; on load the stored
// double is narrowed, so a stored 0.1 comes back as the nearest float.
void ExchangeFloat(CSettingsStore& store, ExchangeDirection direction, std::string_view key, float& value) {
  double number = value;
  store.ExchangeNumber(direction, key, number);
  value = static_cast<float>(number);
}

}  // namespace

// Each lambda returns a reference into the ScopeColours it is given, so the same entry reads into
// the struct on load and from it on save.
const std::array<ScopeColourKey, 13> kScopeColourKeys{{
    {"ScopeTopGradientColor", "Background, top", [](ScopeColours& c) -> uint32_t& { return c.topGradient; }},
    {"ScopeBottomGradientColor", "Background, bottom", [](ScopeColours& c) -> uint32_t& { return c.bottomGradient; }},
    {"ScopeTimeTitleText", "Titles and labels", [](ScopeColours& c) -> uint32_t& { return c.text; }},
    {"ScopeShadowColor", "Shadows", [](ScopeColours& c) -> uint32_t& { return c.shadow; }},
    {"ScopeMajorLineColor", "Major grid lines", [](ScopeColours& c) -> uint32_t& { return c.majorLine; }},
    {"ScopeMinorLineColor", "Minor grid lines", [](ScopeColours& c) -> uint32_t& { return c.minorLine; }},
    {"ScopePlot1Color", "Channel 1", [](ScopeColours& c) -> uint32_t& { return c.plot[0]; }},
    {"ScopePlot2Color", "Channel 2", [](ScopeColours& c) -> uint32_t& { return c.plot[1]; }},
    {"ScopePlot3Color", "Channel 3", [](ScopeColours& c) -> uint32_t& { return c.plot[2]; }},
    {"ScopePlot4Color", "Channel 4", [](ScopeColours& c) -> uint32_t& { return c.plot[3]; }},
    {"ScopeTuningButtons", "Tuning buttons", [](ScopeColours& c) -> uint32_t& { return c.tuningButtons; }},
    {"ScopeTuningButtonText", "Tuning button text", [](ScopeColours& c) -> uint32_t& { return c.tuningButtonText; }},
    {"ScopeDefaultButtonText", "Default button text", [](ScopeColours& c) -> uint32_t& { return c.defaultButtonText; }},
}};

// Each flag is a pointer to a bool member; ExchangeScopeColours reaches it as c.*entry.flag.
const std::array<ScopeFlagKey, 5> kScopeFlagKeys{{
    {"ScopeUseThinBorder", "Thin plot border", &ScopeColours::thinBorder},
    {"ScopeShowXGridLines", "Vertical grid lines", &ScopeColours::showXGrid},
    {"ScopeShowYGridLines", "Horizontal grid lines", &ScopeColours::showYGrid},
    {"ScopeShadowPlotLines", "Shadow under the curves", &ScopeColours::shadowPlotLines},
    {"ScopeShadowLabels", "Shadow under the labels", &ScopeColours::shadowLabels},
}};

void ExchangeScopeWindowSettings(CSettingsStore& store, ExchangeDirection d, ScopeWindowSettings& s) {
  for (int c = 0; c < kChannels; ++c) {
    auto& channel = s.scope.channels[static_cast<size_t>(c)];
    const std::string n = std::to_string(c + 1);
    // Keys are numbered from 1 ("ScopeChannel1".."ScopeChannel4") while c runs 0..3. Only channel
    // 1 gets the bound without "None".
    store.ExchangeInt(d, "ScopeChannel" + n, channel.selection, c == 0 ? ChannelOneIndex : OtherChannelIndex);
    store.ExchangeFlag(d, "ScopeAutoScaleChannel" + n, channel.autoScale);
    // Scaler and offset pass no range predicate here, and neither do the trigger level and delay
    // below.
    store.ExchangeInt(d, "ScopeScalerChannel" + n, channel.scaler);
    store.ExchangeInt(d, "ScopeOffsetChannel" + n, channel.offset);
  }
  store.ExchangeInt(d, "ScopeTrigger", s.scope.triggerSource, TriggerIndex);
  store.ExchangeInt(d, "ScopeTriggerLevel", s.scope.triggerLevel);
  store.ExchangeInt(d, "ScopeTriggerDelay", s.scope.triggerDelay);
  store.ExchangeInt(d, "ScopeEdge", s.scope.edge, EdgeIndex);
  store.ExchangeInt(d, "ScopeSamplingRate", s.scope.rateIndex, RateIndex);
  store.ExchangeInt(d, "ScopeCurrentTab", s.currentTab, TabIndex);
  store.ExchangeInt(d, "ScopeMotionServiceType", s.motion.type, MotionType);
  store.ExchangeNumber(d, "ScopeReversingModeVelocity", s.motion.velocity);
  store.ExchangeInt(d, "ScopeReversingModeTime", s.motion.timeMs);
  ExchangeFloat(store, d, "ScopeVelocityLoopProportionalGain", s.gains.kvp);
  ExchangeFloat(store, d, "ScopeIntegralGain", s.gains.kvi);
  ExchangeFloat(store, d, "ScopePositionLoopProportionalGain", s.gains.kpp);
  ExchangeFloat(store, d, "ScopeFeedForwardGain", s.gains.kvff);
  ExchangeFloat(store, d, "ScopeAdvancedARLPF", s.filters.arlpf);
  ExchangeFloat(store, d, "ScopeAdvancedARLPD", s.filters.arlpd);
  ExchangeFloat(store, d, "ScopeAdvancedARHPF", s.filters.arhpf);
  ExchangeFloat(store, d, "ScopeAdvancedARHPD", s.filters.arhpd);
}

void ExchangeScopeColours(CSettingsStore& store, ExchangeDirection d, ScopeColours& c) {
  for (const auto& entry : kScopeColourKeys) store.ExchangeColour(d, entry.key, entry.colour(c));
  for (const auto& entry : kScopeFlagKeys) store.ExchangeFlag(d, entry.key, c.*entry.flag);
}

}  // namespace scope

#include "scope/ScopeSettingsKeys.h"

#include <string>

namespace scope {

namespace {

bool ChannelOneIndex(int v) { return v >= 0 && v < kLastListedSignal; }
bool OtherChannelIndex(int v) { return v >= 0 && v <= kLastListedSignal; }
bool TriggerIndex(int v) { return v >= 0 && v <= kTriggerFreeRunning; }
bool EdgeIndex(int v) { return v == 0 || v == 1; }
bool RateIndex(int v) { return v >= 0 && v < static_cast<int>(kSampleRates.size()); }
bool TabIndex(int v) { return v >= 0 && v <= 4; }
bool MotionType(int v) { return v == 0 || v == 1; }

void ExchangeFloat(CSettingsStore& store, ExchangeDirection direction, std::string_view key, float& value) {
  double number = value;
  store.ExchangeNumber(direction, key, number);
  value = static_cast<float>(number);
}

}  // namespace

void ExchangeScopeWindowSettings(CSettingsStore& store, ExchangeDirection d, ScopeWindowSettings& s) {
  for (int c = 0; c < kChannels; ++c) {
    auto& channel = s.scope.channels[static_cast<size_t>(c)];
    const std::string n = std::to_string(c + 1);
    store.ExchangeInt(d, "ScopeChannel" + n, channel.selection, c == 0 ? ChannelOneIndex : OtherChannelIndex);
    store.ExchangeFlag(d, "ScopeAutoScaleChannel" + n, channel.autoScale);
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
  store.ExchangeColour(d, "ScopeTopGradientColor", c.topGradient);
  store.ExchangeColour(d, "ScopeBottomGradientColor", c.bottomGradient);
  store.ExchangeColour(d, "ScopeTimeTitleText", c.text);
  store.ExchangeColour(d, "ScopeShadowColor", c.shadow);
  store.ExchangeColour(d, "ScopeMajorLineColor", c.majorLine);
  store.ExchangeColour(d, "ScopeMinorLineColor", c.minorLine);
  for (int n = 0; n < kChannels; ++n)
    store.ExchangeColour(d, "ScopePlot" + std::to_string(n + 1) + "Color", c.plot[static_cast<size_t>(n)]);
  store.ExchangeFlag(d, "ScopeUseThinBorder", c.thinBorder);
  store.ExchangeFlag(d, "ScopeShowXGridLines", c.showXGrid);
  store.ExchangeFlag(d, "ScopeShowYGridLines", c.showYGrid);
  store.ExchangeFlag(d, "ScopeShadowPlotLines", c.shadowPlotLines);
  store.ExchangeFlag(d, "ScopeShadowLabels", c.shadowLabels);
  store.ExchangeColour(d, "ScopeTuningButtons", c.tuningButtons);
  store.ExchangeColour(d, "ScopeTuningButtonText", c.tuningButtonText);
  store.ExchangeColour(d, "ScopeDefaultButtonText", c.defaultButtonText);
}

}  // namespace scope

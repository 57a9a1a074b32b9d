#pragma once

// The scope window's keys in the settings file: channels, trigger and rate, tabs, motion
// service, tuning fields and the plot's colours and flags.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/SettingsStore.h"
#include "scope/ScopePlot.h"
#include "scope/ScopeSignals.h"
#include "scope/ScopeTuning.h"

namespace scope {

struct MotionServiceSettings {
  int type = 0;  // 0 reversing, 1 motion task
  double velocity = 1000.0;
  int timeMs = 500;
};

struct ScopeWindowSettings {
  ScopeSettings scope;
  int currentTab = 0;
  MotionServiceSettings motion;
  TuningGains gains;
  AdvancedFilters filters;
};

// The plot's colour and flag keys with the names the options page gives them; their defaults
// are those of ScopeColours, for the window and the options alike.
struct ScopeColourKey {
  std::string_view key;
  std::string_view label;
  uint32_t& (*colour)(ScopeColours&);
};
struct ScopeFlagKey {
  std::string_view key;
  std::string_view label;
  bool ScopeColours::*flag;
};
extern const std::array<ScopeColourKey, 13> kScopeColourKeys;
extern const std::array<ScopeFlagKey, 5> kScopeFlagKeys;

// Out-of-range indices fall back to their defaults when loaded.
void ExchangeScopeWindowSettings(CSettingsStore& store, ExchangeDirection direction, ScopeWindowSettings& s);
void ExchangeScopeColours(CSettingsStore& store, ExchangeDirection direction, ScopeColours& colours);

}  // namespace scope

#pragma once

// The scope window's keys in the settings file: channels, trigger and rate, tabs, motion
// service, tuning fields and the plot's colours and flags.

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

// Out-of-range indices fall back to their defaults when loaded.
void ExchangeScopeWindowSettings(CSettingsStore& store, ExchangeDirection direction, ScopeWindowSettings& s);
void ExchangeScopeColours(CSettingsStore& store, ExchangeDirection direction, ScopeColours& colours);

}  // namespace scope

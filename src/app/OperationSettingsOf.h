#pragma once

#include "app/MainSettings.h"
#include "ops/OperationChain.h"

// The long operations' part of the main settings, and the step choices an operation dialog
// hands back to be kept.
OperationSettings OperationSettingsOf(const CMainSettings& settings);
void StoreOperationChoices(const OperationSettings& choices, CMainSettings& settings);

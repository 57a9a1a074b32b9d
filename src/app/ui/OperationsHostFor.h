#pragma once

#include "ops/ui/OperationsMenu.h"

class CMainFrame;

// The drive operations' view of the main window: its drive, history, settings, reaper and
// status panel, and where their results go.
OperationsHost OperationsHostFor(CMainFrame& frame);

#pragma once

#include "base/ui/DialogPosition.h"

class CSettingsStore;

// "Change Operating Mode": says which mode the drive is in and offers the modes a feature
// needs. exec() returns kSwitchToDigitalVelocity (1232), kSwitchToMotionTasks (1233) or
// Rejected; the caller writes OPMODE itself.
class CChangeOpmode : public CPlacedDialog {
  Q_OBJECT
 public:
  CChangeOpmode(int currentMode, const QString& question, CSettingsStore* settings, QWidget* parent = nullptr);
};

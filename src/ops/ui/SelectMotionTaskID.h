#pragma once

#include <vector>

#include "base/ui/DialogPosition.h"

class CSettingsStore;
class QComboBox;

// "Select Motion Task ID": picks a free task number for a new task.
class CSelectMotionTaskID : public CPlacedDialog {
  Q_OBJECT
 public:
  CSelectMotionTaskID(const std::vector<int>& freeNumbers, int preselect, CSettingsStore* settings,
                      QWidget* parent = nullptr);
  int Chosen() const;

 private:
  QComboBox* m_numbers;
};

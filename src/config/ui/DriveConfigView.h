#pragma once

#include "config/ui/FormPage.h"
#include "config/ui/TabbedPanelView.h"

class DStatic;

// "Drive Setup": the limits, with a warning under the current limits when a configured
// motor's or the drive's peak current is zero.
class CDriveSetup : public CFormPage {
  Q_OBJECT
 public:
  explicit CDriveSetup(QWidget* parent = nullptr);
  QString WarningText() const;

 protected:
  void AfterRow(QGridLayout* grid, const PageBinding& binding, int& row) override;
  void ApplyRules() override;

 private:
  DStatic* m_warning = nullptr;
};

class CDriveGearing : public CFormPage {
  Q_OBJECT
 public:
  explicit CDriveGearing(QWidget* parent = nullptr);
};

class CDriveTuning : public CFormPage {
  Q_OBJECT
 public:
  explicit CDriveTuning(QWidget* parent = nullptr);
};

class CDriveFaultDisableConditions : public CFormPage {
  Q_OBJECT
 public:
  explicit CDriveFaultDisableConditions(QWidget* parent = nullptr);
};

class CDriveFaultThresholds : public CFormPage {
  Q_OBJECT
 public:
  explicit CDriveFaultThresholds(QWidget* parent = nullptr);
};

class CDriveConfigView : public CTabbedPanelView {
  Q_OBJECT
 public:
  explicit CDriveConfigView(QWidget* parent = nullptr);
};

/*
 * Defines the drive configuration view as five form pages, added as tabs in order. Each page
 * passes its page definition to CFormPage and calls Build itself, so its own overridden hooks take
 * part in the layout. The setup page adds a warning label under the ILmtMinus row. On every rule
 * pass it fills that label from PeakCurrentWarning and hides it when the text is empty.
 */
#include "config/ui/DriveConfigView.h"

#include <QGridLayout>

#include "base/ui/DStatic.h"
#include "config/ConfigRules.h"

CDriveSetup::CDriveSetup(QWidget* parent) : CFormPage(ConfigPage(PageId::kDriveSetup), parent) { Build(); }

void CDriveSetup::AfterRow(QGridLayout* grid, const PageBinding& binding, int& row) {
  if (binding.pdid != "ILmtMinus") return;
  m_warning = new DStatic;
  grid->addWidget(m_warning, ++row, 0, 1, 6);
}

void CDriveSetup::ApplyRules() {
  const auto configured = Values().Integer("Motor.Configured");
  const auto drivePeak = Values().Number("DIPEAK");
  const auto motorPeak = Values().Number("MDB.Ipeak");
  // Stays empty, and the label hidden, when Motor.Configured is unread or zero, or when either
  // peak current has not been read.
  std::string_view warning;
  if (configured.value_or(0) != 0 && drivePeak && motorPeak)
    warning = PeakCurrentWarning(static_cast<float>(*drivePeak), static_cast<float>(*motorPeak));
  m_warning->setText(QString::fromUtf8(warning.data(), static_cast<int>(warning.size())));
  m_warning->setVisible(!warning.empty());
}

QString CDriveSetup::WarningText() const { return m_warning->text(); }

CDriveGearing::CDriveGearing(QWidget* parent) : CFormPage(ConfigPage(PageId::kGearing), parent) { Build(); }
CDriveTuning::CDriveTuning(QWidget* parent) : CFormPage(ConfigPage(PageId::kTuning), parent) { Build(); }
CDriveFaultDisableConditions::CDriveFaultDisableConditions(QWidget* parent)
    : CFormPage(ConfigPage(PageId::kFaultDisableConditions), parent) {
  Build();
}
CDriveFaultThresholds::CDriveFaultThresholds(QWidget* parent) : CFormPage(ConfigPage(PageId::kFaultThresholds), parent) {
  Build();
}

CDriveConfigView::CDriveConfigView(QWidget* parent) : CTabbedPanelView(parent) {
  setObjectName("CDriveConfigView");
  AddPage(new CDriveSetup);
  AddPage(new CDriveGearing);
  AddPage(new CDriveTuning);
  AddPage(new CDriveFaultDisableConditions);
  AddPage(new CDriveFaultThresholds);
}

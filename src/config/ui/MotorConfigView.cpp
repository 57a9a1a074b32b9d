/*
 * Builds the motor configuration view as three form pages (motor, feedback, mechanical), added as
 * tabs in that order; each page builds its form from its own definition.
 */
#include "config/ui/MotorConfigView.h"

CMotorMotor::CMotorMotor(QWidget* parent) : CFormPage(ConfigPage(PageId::kMotor), parent) { Build(); }
CMotorFeedback::CMotorFeedback(QWidget* parent) : CFormPage(ConfigPage(PageId::kFeedback), parent) { Build(); }
CMotorMechanical::CMotorMechanical(QWidget* parent) : CFormPage(ConfigPage(PageId::kMechanical), parent) { Build(); }

CMotorConfigView::CMotorConfigView(QWidget* parent) : CTabbedPanelView(parent) {
  setObjectName("CMotorConfigView");
  AddPage(new CMotorMotor);
  AddPage(new CMotorFeedback);
  AddPage(new CMotorMechanical);
}

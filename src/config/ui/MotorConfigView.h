/*
 * Declares the motor configuration view and its three form pages. Each page only passes its page
 * definition to CFormPage, which lays out labelled rows from the bindings.
 */
#pragma once

#include "config/ui/FormPage.h"
#include "config/ui/TabbedPanelView.h"

class CMotorMotor : public CFormPage {
  Q_OBJECT
 public:
  explicit CMotorMotor(QWidget* parent = nullptr);
};

class CMotorFeedback : public CFormPage {
  Q_OBJECT
 public:
  explicit CMotorFeedback(QWidget* parent = nullptr);
};

class CMotorMechanical : public CFormPage {
  Q_OBJECT
 public:
  explicit CMotorMechanical(QWidget* parent = nullptr);
};

class CMotorConfigView : public CTabbedPanelView {
  Q_OBJECT
 public:
  explicit CMotorConfigView(QWidget* parent = nullptr);
};

#pragma once

#include <array>

#include "config/ConfigRules.h"
#include "config/ui/FormPage.h"
#include "config/ui/TabbedPanelView.h"

class DStatic;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Analog Inputs/Outputs": the analog input with its maximum command, filter and offset
// (applied together), auto-zero, and the two analog outputs with the scale of their signal.
class CIOsetupAnalogIO : public CRefreshDialog {
  Q_OBJECT
 public:
  explicit CIOsetupAnalogIO(QWidget* parent = nullptr);

  // The maximum command field and the button texts, for tests.
  QLineEdit* MaxCommandField() const { return m_maxCommand; }
  QPushButton* ApplyButton() const { return m_apply; }
  QPushButton* AutoZeroButton() const { return m_autoZero; }
  QString ModeText() const;
  QString OutputScaleText(int output) const;

 protected:
  void ApplyRules() override;
  void OnPlanDone(const ConfigOutcome& outcome) override;

 private:
  void Apply();
  void RunAutoZero();
  AnalogInputMode Mode() const;

  QLabel* m_modeText;
  QLabel* m_maxCommandLabel;
  QLineEdit* m_maxCommand;
  QLabel* m_maxCommandUnit;
  QPushButton* m_apply;
  QPushButton* m_autoZero;
  DStatic* m_output1Scale;
  DStatic* m_output2Scale;
  bool m_autoZeroRunning = false;
};

// "Digital Inputs": nine inputs with their function and trigger; the trigger is enabled only
// for the functions that use it, and inputs in conflict are marked.
class CIOsetupDigitalInputs : public CRefreshDialog {
  Q_OBJECT
 public:
  explicit CIOsetupDigitalInputs(QWidget* parent = nullptr);
  bool ConflictShown(int input) const;  // 1..9

 protected:
  void ApplyRules() override;

 private:
  std::array<DStatic*, kDigitalInputCount> m_conflicts{};
};

// "Digital Outputs": output 3's trigger is a status word's bit mask for the logical
// functions, with the word's bit names listed.
class CIOsetupDigitalOutputs : public CFormPage {
  Q_OBJECT
 public:
  explicit CIOsetupDigitalOutputs(QWidget* parent = nullptr);
  QString TriggerLabel() const;
  QListWidget* MaskBits() const { return m_bits; }

 protected:
  void AfterRow(QGridLayout* grid, const PageBinding& binding, int& row) override;
  void ApplyRules() override;

 private:
  void OnOutput3FunctionSelected();
  QLabel* m_triggerLabel = nullptr;
  QListWidget* m_bits = nullptr;
};

class CIOConfigView : public CTabbedPanelView {
  Q_OBJECT
 public:
  explicit CIOConfigView(QWidget* parent = nullptr);
};

#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "scope/ScopeSettingsKeys.h"

class CDriveApi;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Configuration": the four channels' channelSignals and scaling.
class CScopeConfigDlg : public QWidget {
  Q_OBJECT
 public:
  CScopeConfigDlg(scope::ScopeSettings& settings, QWidget* parent = nullptr);
  void ShowValues();
  void ResetDefaults();
  std::function<void()> onChanged;  // the window recomputes its time axis and redraws

 private:
  void TakeValues();
  struct Row {
    QComboBox* signal;
    QCheckBox* autoScale;
    QLineEdit* scaler;
    QLabel* scalerUnit;
    QLineEdit* offset;
    QLabel* offsetUnit;
  };
  scope::ScopeSettings& m_settings;
  std::array<Row, scope::kChannels> m_rows{};
  bool m_showing = false;
};

// "Motion Service": a reversing step or a motion task while a recording is made.
class CScopeMotionServiceDlg : public QWidget {
  Q_OBJECT
 public:
  CScopeMotionServiceDlg(CDriveApi& drive, scope::MotionServiceSettings& settings,
                         const std::vector<int>& taskNumbers = {}, QWidget* parent = nullptr);
  void ShowValues();
  void ResetDefaults();
  void StopMotion();
  // The motion tasks the drive holds, as the settings snapshot knows them; with none the
  // motion-task choice is off and the type is the reversing step.
  void SetTaskNumbers(const std::vector<int>& numbers);
  QComboBox* TaskList() const { return m_tasks; }
  // The drive's enable state from STATUS: 0 unknown, 1 enabled, 2 disabled.
  int EnableState() const { return m_enableState; }
  void SetStartAllowed(bool allowed);

 private:
  void TakeValues();
  void ReadEnableState();
  void OnEnableButton();
  void OnStart();
  CDriveApi& m_drive;
  scope::MotionServiceSettings& m_settings;
  QRadioButton* m_reversing;
  QRadioButton* m_task;
  QLineEdit* m_velocity;
  QLineEdit* m_time;
  QComboBox* m_tasks;
  QPushButton* m_enable;
  QPushButton* m_start;
  int m_enableState = 0;
};

// "Tuning" and "Advanced Tuning": gains and filters written at once and read back.
class CScopeTuningDlg : public QWidget {
  Q_OBJECT
 public:
  CScopeTuningDlg(CDriveApi& drive, scope::ScopeWindowSettings& settings, const scope::ScopeColours& colours,
                  QWidget* parent = nullptr);
  void ShowValues();
  void SetColours(const scope::ScopeColours& colours);
  // The window's "Reset Defaults": the "Default" preset, written and read back.
  void ResetDefaults();
  std::function<void()> onFiltersChanged;
  std::function<void()> onRefreshMainView;

 private:
  void WriteAll();
  void ApplyPresetAndShow(const scope::TuningPreset& preset);
  CDriveApi& m_drive;
  scope::ScopeWindowSettings& m_settings;
  std::array<QLineEdit*, 4> m_fields{};
  std::vector<QPushButton*> m_presetButtons;
};

class CScopeAdvancedTuningDlg : public QWidget {
  Q_OBJECT
 public:
  CScopeAdvancedTuningDlg(CDriveApi& drive, scope::AdvancedFilters& filters, QWidget* parent = nullptr);
  void ShowValues();
  std::function<void()> onRefreshMainView;

 private:
  void WriteAll();
  CDriveApi& m_drive;
  scope::AdvancedFilters& m_filters;
  std::array<QLineEdit*, 4> m_fields{};
};

// "Average Time": AVGTIME, read when the tab is made, written on Apply.
class CScopeAvgTimeDlg : public QWidget {
  Q_OBJECT
 public:
  CScopeAvgTimeDlg(CDriveApi& drive, QWidget* parent = nullptr);

 private:
  void Apply();
  CDriveApi& m_drive;
  QLineEdit* m_field;
  QLabel* m_result;
};

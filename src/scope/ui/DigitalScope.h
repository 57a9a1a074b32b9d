#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scope/ScopeAcquisition.h"
#include "scope/ScopePlot.h"
#include "scope/ScopeSettingsKeys.h"

class CDriveApi;
class CDriveSettings;
class CSettingsStore;
class CTrace;
class CScopePlotView;
class CScopeConfigDlg;
class CScopeMotionServiceDlg;
class CScopeTuningDlg;
class CScopeAdvancedTuningDlg;
class DProgressBar;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// What the scope window gets from the main frame.
struct ScopeWindowContext {
  CDriveApi& drive;
  CSettingsStore& settings;
  CTrace& trace;
  std::function<void(const std::string& operation)> recordFailure;  // saves the history
  std::function<void()> refreshMainView;
  // Opens the options at the scope's page; the window then follows the stored colours.
  std::function<void()> editColours;
  // The main window's snapshot of the drive: its motion tasks fill the motion service's list.
  const CDriveSettings* driveSettings = nullptr;
};

// Opens the "Digital Oscilloscope" window over the frame until it is closed.
void OpenDigitalScope(QWidget* frame, const ScopeWindowContext& context);

// The digital oscilloscope: trigger and rate, Start/Stop, the plot, the tabs, the export.
class CDigitalScope : public QDialog {
  Q_OBJECT

 public:
  CDigitalScope(const ScopeWindowContext& context, QWidget* parent = nullptr);
  ~CDigitalScope() override;

  CScopePlotView& PlotView() { return *m_view; }
  scope::CScopePlot& Plot() { return m_plot; }
  bool Running() const { return m_task != nullptr; }
  void ShowTab(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildTriggerRow();
  void TakeValues();
  void ShowValues();
  void ShowRunningState(bool running);
  void UpdateTriggerUnit();
  void StartAcquisition(bool forced);
  void StopAcquisition();
  void OnStartStop();
  void OnForceTrigger();
  void OnTriggerChanged();
  void OnResetDefaults();
  void OnExport();
  void OnEditColours();
  void OnTimer();
  void ApplyChannelsToPlot();
  void LoadColours();
  void SaveSettings();

  ScopeWindowContext m_context;
  scope::ScopeWindowSettings m_settings;
  scope::ScopeColours m_colours;
  scope::CScopePlot m_plot;
  std::optional<scope::AcquisitionConfig> m_config;
  std::unique_ptr<scope::CScopeAcquisitionTask> m_task;
  bool m_inTimer = false;

  CScopePlotView* m_view;
  QLabel* m_readout;
  QPushButton* m_startStop;
  QLabel* m_recording;
  QPushButton* m_force;
  QPushButton* m_stopMotion;
  QPushButton* m_reset;
  QPushButton* m_export;
  QComboBox* m_trigger;
  QLineEdit* m_level;
  QLabel* m_levelUnit;
  QLineEdit* m_delay;
  QRadioButton* m_rising;
  QRadioButton* m_falling;
  QComboBox* m_rate;
  QLabel* m_span;
  QTabWidget* m_tabs;
  CScopeConfigDlg* m_configTab;
  CScopeMotionServiceDlg* m_motionTab;
  CScopeTuningDlg* m_tuningTab;
  CScopeAdvancedTuningDlg* m_advancedTab;
  DProgressBar* m_progress;
};

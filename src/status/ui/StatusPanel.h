#pragma once

#include <QWidget>

#include <memory>

#include "status/FaultText.h"
#include "status/StatusPanelPoller.h"

class CDriveApi;
class CEnableIndicator;
class CNavigationTree;
class DStatic;
class DSummaryLamp;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The left pane: the navigation tree, and below it what the panel's poller finds about the
// online drive (enable states, fault summary and text, cold start), with the software
// enable, STOP and "Drive Reset" buttons.
class CStatusPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CStatusPanel(QWidget* parent = nullptr);
  ~CStatusPanel() override;

  // Starts polling the drive (or, with none, stops and forgets it). portText names the
  // online branch of the tree.
  void SetDrive(CDriveApi* drive, const QString& portText);
  // The poller only sleeps while the application is starting or exiting.
  void SetApplicationRunning(bool running);

  CNavigationTree* Tree() const { return m_tree; }
  int GetHardwareState() const;
  int GetSoftwareState() const;
  bool DriveDetected() const { return m_driveDetected; }
  FaultSummary Summary() const { return m_summary; }
  QString FaultText() const;
  QString SoftwareButtonText() const;
  // Why nothing answers, for the status bar: see ConnectionText.
  QString ConnectionState() const { return m_connectionShown; }
  QString PortProblem() const;
  QString CommandResult() const;

 signals:
  // A drive started or stopped answering.
  void driveDetectedChanged(bool detected);
  void connectionChanged(const QString& text);
  // A button's command was refused or failed; the main window reports it.
  void commandFailed(const QString& message, const QString& title);

 private:
  void Refresh();
  void ShowStates(const StatusPanelState& state);
  void ShowSummary(const StatusPanelState& state);
  void ShowFaultArea(const StatusPanelState& state);
  void ShowConnection(const StatusPanelState& state);
  void RunCommand(PanelCommand command);
  void PollCommand();

  CNavigationTree* m_tree;
  CEnableIndicator* m_hardware;
  CEnableIndicator* m_software;
  QPushButton* m_softwareButton;
  QPushButton* m_stopButton;
  DSummaryLamp* m_summaryPicture;
  QLabel* m_summaryLabel;
  QLabel* m_portLabel;
  QLabel* m_commandLabel;
  QPushButton* m_resetButton;
  QPlainTextEdit* m_faultText;
  DStatic* m_coldStart;
  QTimer* m_timer;

  CDriveApi* m_drive = nullptr;
  QString m_portText;
  std::unique_ptr<CStatusPanelPoller> m_poller;
  std::unique_ptr<CPanelCommandTask> m_command;
  PanelCommand m_softwareCommand = PanelCommand::kSoftwareEnable;
  bool m_applicationRunning = true;
  bool m_driveDetected = false;
  bool m_firstDisplay = true;
  FaultSummary m_summary = FaultSummary::kCommDown;
  int m_hardwareShown = -1;
  int m_softwareShown = -1;
  int m_faultAreaStep = 0;
  int m_coldStartShown = -1;
  QString m_connectionShown;
  int m_commandResultTicks = 0;  // the command's result shows this many more ticks
};

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/LongOperation.h"
#include "base/ui/DialogPosition.h"
#include "ops/FirmwareFile.h"
#include "ops/ui/OperationDlg.h"

class CColdStartTask;
class CUploadCNSTask;
class QCheckBox;
class CDownloadFirmwareTask;
class CEnableIndicator;
class CFirmwareConditionTask;
class DEnableLamp;
class DProgressBar;
class QLabel;
class QPushButton;
class QTimer;

// "Download Firmware to Drive": choose and check a BIN file, watch the drive's conditions
// (disabled, switch S13-4 down), restart it into download mode and send the image. The ready
// button sends to a drive that already is in download mode (nothing answers), which is also
// how an image is sent again after a download that stopped part-way.
class CDownloadFirmware : public CPlacedDialog {
  Q_OBJECT

 public:
  struct Context {
    OperationDlgContext drive;
    double coldStartDuration = 8.0;
    // Saves the history under the operation's name (the main window's failure record).
    std::function<void(const std::string&)> recordFailure;
  };

  explicit CDownloadFirmware(Context context, QWidget* parent = nullptr);
  ~CDownloadFirmware() override;

  // Examines the file as Browse does, without asking for one; messages go to the reporter
  // only when `report` is set.
  void ChooseFile(const QString& path, bool report);
  bool FileValid() const { return m_file.valid; }
  QString FileText() const;
  QString StepText() const;
  QPushButton* StartButton() const { return m_start; }
  QPushButton* ReadyButton() const { return m_ready; }
  QPushButton* CancelButton() const { return m_cancel; }
  // The CNS file the drive's settings are saved to before "Start" restarts the drive.
  QCheckBox* BackupBox() const { return m_backup; }
  QString BackupPath() const { return m_backupPath; }
  void SetBackupPath(const QString& path);
  // The download's status text once it has ended ("" on success).
  const std::string& Result() const { return m_result; }

 public slots:
  void reject() override;

 private:
  void OnBrowse();
  void OnStart();
  void OnChooseBackup();
  void StartBackup();
  void FinishBackup();
  void StartColdStart();
  void OnReady();
  void OnSoftwareDisable();
  void OnTick();
  void ShowConditions();
  void StopPoller();
  void StartDownload();
  void FinishDownload();
  void ShowCompleted();
  void Report(const std::string& message) const;

  Context m_context;
  std::string m_directory;
  firmware::FileCheck m_file;

  QLabel* m_fileText = nullptr;
  QLabel* m_infoText = nullptr;
  CEnableIndicator* m_hardware = nullptr;
  CEnableIndicator* m_software = nullptr;
  DEnableLamp* m_switchLamp = nullptr;
  QLabel* m_switchText = nullptr;
  QPushButton* m_softwareDisable = nullptr;
  DProgressBar* m_bar = nullptr;
  QLabel* m_stepText = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_ready = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer* m_timer = nullptr;
  QCheckBox* m_backup = nullptr;
  QLabel* m_backupText = nullptr;
  QPushButton* m_chooseBackup = nullptr;
  QString m_backupPath;
  std::string m_backupDirectory;

  std::optional<CLongOperationScope> m_longOperation;
  std::unique_ptr<CFirmwareConditionTask> m_poller;
  std::unique_ptr<CUploadCNSTask> m_backupTask;
  std::unique_ptr<CColdStartTask> m_coldStart;
  std::unique_ptr<CDownloadFirmwareTask> m_download;
  std::unique_ptr<CWorkerThread> m_disableTask;
  std::string m_result;
};

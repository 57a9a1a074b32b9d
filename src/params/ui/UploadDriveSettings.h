#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/LongOperation.h"
#include "comm/UploadDriveSettingsTask.h"

class CDriveApi;
class CDriveSettings;
class DProgressBar;
class QLabel;
class QTimer;

// "Upload Drive Settings": runs the settings upload and shows its progress, status line and
// elapsed time. Closes with OK when the upload is done; after a failure it shows the reason in
// a message box and closes with Cancel. Cancel stops the upload after its current exchange.
class CUploadDriveSettings : public QDialog {
  Q_OBJECT

 public:
  CUploadDriveSettings(CDriveApi& drive, CDriveSettings& snapshot, bool fast, std::function<void()> refreshViews,
                       QWidget* parent = nullptr);
  ~CUploadDriveSettings() override;

  const std::string& Failure() const { return m_failure; }
  QString ElapsedText() const;

 public slots:
  void reject() override;

 private:
  void OnTick();

  const CLongOperationScope m_longOperation;
  std::function<void()> m_refreshViews;
  std::chrono::steady_clock::time_point m_start;
  std::unique_ptr<CUploadDriveSettingsTask> m_task;
  std::string m_failure;
  bool m_stopping = false;
  DProgressBar* m_bar;
  QLabel* m_status;
  QLabel* m_elapsed;
  QTimer* m_timer;
};

// Runs the settings upload modally; true when it finished.
bool RunUploadDriveSettings(CDriveApi& drive, CDriveSettings& snapshot, bool fast, std::function<void()> refreshViews,
                            QWidget* parent);

#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/LongOperation.h"
#include "base/ui/DialogPosition.h"
#include "base/ui/PollingStatusIndicator.h"
#include "params/CNSFile.h"
#include "params/CNSTasks.h"

class CDriveApi;
class CDriveBase;
class CDriveSettings;
class CExtraPdidSelection;
class CPanelCommandTask;
class CSettingsStore;
class DProgressBar;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

// What the window of a CNS transfer gets from the window that opens it.
struct CnsWindowContext {
  CDriveBase* drive = nullptr;
  // The online drive: the online layout, with the enable states and "Software Disable".
  CDriveApi* onlineDrive = nullptr;
  CSettingsStore* settings = nullptr;
  // The hardware and software enable states the status panel keeps (online layout).
  std::function<std::pair<int, int>()> enableStates;
  // Records a failure of the named operation (the history saved beside the settings).
  std::function<void(const std::string&)> recordFailure;
  // Asks the main window to show what changed.
  std::function<void()> refreshViews;
  CDriveSettings* snapshot = nullptr;
  const CExtraPdidSelection* extraSelection = nullptr;
  // The offline drive's name, shown by the offline layout.
  std::string offlineDriveName;
};

// "CNS Download to Drive": pick a CNS file, see what it holds, optionally compare it with the
// drive and untick rows, then download it on a worker (CDownloadCNSTask) while the timer shows
// progress. Ends by itself when the worker is done; Result() is the worker's status text.
class CDownloadCNS : public CPlacedDialog, public CPollingStatusUI {
  Q_OBJECT

 public:
  CDownloadCNS(const CnsWindowContext& context, QWidget* parent = nullptr);
  ~CDownloadCNS() override;

  const std::string& Result() const { return m_result; }
  bool Downloaded() const { return m_downloaded; }
  std::optional<CDownloadCNSTask::FailedPhase> FailedPhase() const { return m_failedPhase; }

  // For tests and the file dialog alike.
  void LoadFile(const QString& path);
  void SetContentsShown(bool shown);
  bool ContentsShown() const { return m_contentsShown; }
  QString InformationText() const;
  bool CanDownload() const;
  void StartDownload();
  // Compares the file with the drive and shows the rows to tick (modal).
  void ShowDifferences();

 public slots:
  void reject() override;

 private:
  void BuildWindow();
  void ExchangeSettings(bool save);
  void Browse();
  void ShowFile();
  void UpdateControls();
  void OnTick();
  void Finish();
  // The rows ticked in the differences count only for the download itself.
  CnsDownloadOptions Options(bool tickedOnly) const;

  CnsWindowContext m_context;
  const bool m_online;
  QString m_path;
  QString m_directory;
  bool m_contentsShown = false;
  bool m_downloadPdids = true;
  bool m_downloadTasks = true;
  std::unique_ptr<CCNSFile> m_file;  // a file was read
  std::optional<std::set<int>> m_ticked;
  std::unique_ptr<CDownloadCNSTask> m_task;
  std::unique_ptr<CPanelCommandTask> m_disableTask;
  std::optional<CLongOperationScope> m_longOperation;
  std::string m_result;
  bool m_downloaded = false;
  bool m_closeRequested = false;
  std::optional<CDownloadCNSTask::FailedPhase> m_failedPhase;

  QLineEdit* m_pathEdit = nullptr;
  QLabel* m_information = nullptr;
  QCheckBox* m_pdidsBox = nullptr;
  QCheckBox* m_tasksBox = nullptr;
  QPushButton* m_downloadButton = nullptr;
  QPushButton* m_diffButton = nullptr;
  QPushButton* m_contentsButton = nullptr;
  QPushButton* m_disableButton = nullptr;
  QPushButton* m_closeButton = nullptr;
  QLabel* m_tickedLabel = nullptr;
  DProgressBar* m_bar = nullptr;
  QLabel* m_message = nullptr;
  QWidget* m_contentsPanel = nullptr;
  QLabel* m_counts = nullptr;
  QPlainTextEdit* m_contents = nullptr;
  QPlainTextEdit* m_taskList = nullptr;
  QTimer* m_timer = nullptr;
};

enum class CnsDownloadOutcome { kDownloaded, kFailed, kNotDone };

// Opens "CNS Download to Drive" modally and shows its result the way the design asks: a
// failure in "Download CNS" (recorded for the online drive), success as "Download CNS
// Completed". An offline drive needs no save or cold start afterwards, so its success is
// only told in the message log.
CnsDownloadOutcome OpenDownloadCNS(const CnsWindowContext& context, QWidget* parent);

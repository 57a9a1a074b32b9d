/*
 * Runs a modal window that reads a CNS file, shows its size, models and contents, lets the user
 * compare it with the drive and untick differing rows, then downloads it on a worker task. The
 * ticks are kept in m_ticked; the compare never uses them, only the download does, and loading
 * another file clears them. A 100 ms timer polls the enable states, the software-disable task and
 * the download task, and calls Finish once the download reports done, which closes the window.
 * Settings are loaded in the constructor and saved in the destructor. OpenDownloadCNS turns how
 * the window ended into an outcome and a message box.
 */
#include "params/ui/DownloadCNS.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base/LongOperation.h"
#include "base/SettingsStore.h"
#include "base/ui/DProgressBar.h"
#include "base/ui/Progress.h"
#include "comm/DriveApi.h"
#include "params/CNSDiff.h"
#include "params/DriveBase.h"
#include "params/DriveSettings.h"
#include "params/ExtraPdidSelection.h"
#include "status/StatusPanelPoller.h"

namespace {

constexpr std::string_view kPositionName = "DownloadCNS";
constexpr int kTickMilliseconds = 100;

// Copies by data and size, so the view needs no terminating null.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

// One task number per line; an empty string when the file holds no tasks.
QString TaskNumbersText(const CCNSFile& file) {
  QStringList lines;
  for (int number : file.TaskNumbers()) lines << QString::number(number);
  return lines.join('\n');
}

// The rows that differ, each with a tick; OK keeps the ticked PDIDs.
class CCnsDiffDlg : public QDialog {
 public:
  // With no earlier ticks every row starts ticked; otherwise only rows whose PDID is in the set,
  // e.g. ticks {5} over rows 5 and 7 tick 5 and untick 7.
  CCnsDiffDlg(const CnsDiff& diff, const std::optional<std::set<int>>& ticked, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Differences Between Drive and File");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(diff.pdids.empty()
                                 ? QString("The drive already holds every value of the file.")
                                 : QString(diff.pdids.size() == 1 ? "1 value differs. Only ticked rows are written."
                                                                  : "%1 values differ. Only ticked rows are written.")
                                       .arg(diff.pdids.size()));
    layout->addWidget(intro);
    // One row per differing PDID; motion tasks get no rows and can only be counted below.
    m_table = new QTableWidget(static_cast<int>(diff.pdids.size()), 5, this);
    m_table->setHorizontalHeaderLabels({"PDID", "Name", "Drive Value", "File Value", "Unit"});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < m_table->rowCount(); ++row) {
      const CnsDiffRow& d = diff.pdids[static_cast<size_t>(row)];
      auto* number = new QTableWidgetItem(QString::number(d.pdid));
      // Only the PDID cell carries the tick, and no cell is editable.
      number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      number->setCheckState(!ticked || ticked->count(d.pdid) ? Qt::Checked : Qt::Unchecked);
      // The PDID is stored as an int so Ticked reads it back without parsing the cell text.
      number->setData(Qt::UserRole, d.pdid);
      m_table->setItem(row, 0, number);
      m_table->setItem(row, 1, new QTableWidgetItem(ToQString(d.name)));
      m_table->setItem(row, 2, new QTableWidgetItem(ToQString(d.driveValue)));
      m_table->setItem(row, 3, new QTableWidgetItem(ToQString(d.fileValue)));
      m_table->setItem(row, 4, new QTableWidgetItem(ToQString(d.unit)));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
    if (!diff.tasks.empty()) {
      auto* tasks = new QLabel(QString("%1 motion tasks differ; with \"Download Motion Tasks to Drive\" every task of "
                                       "the file is written.")
                                   .arg(diff.tasks.size()));
      tasks->setWordWrap(true);
      layout->addWidget(tasks);
    }
    // Space toggles the current row's tick, so the list works from the keyboard.
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row, int) { Toggle(row); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* all = buttons->addButton("Tick All", QDialogButtonBox::ActionRole);
    auto* none = buttons->addButton("Untick All", QDialogButtonBox::ActionRole);
    connect(all, &QPushButton::clicked, this, [this] { SetAll(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [this] { SetAll(Qt::Unchecked); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
  }

  // Returns an empty set, not no value, when every row is unticked.
  std::set<int> Ticked() const {
    std::set<int> pdids;
    for (int row = 0; row < m_table->rowCount(); ++row)
      if (m_table->item(row, 0)->checkState() == Qt::Checked) pdids.insert(m_table->item(row, 0)->data(Qt::UserRole).toInt());
    return pdids;
  }

 private:
  void Toggle(int row) {
    auto* item = m_table->item(row, 0);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  void SetAll(Qt::CheckState state) {
    for (int row = 0; row < m_table->rowCount(); ++row) m_table->item(row, 0)->setCheckState(state);
  }
  QTableWidget* m_table;
};

}  // namespace

// Settings are loaded before BuildWindow so the check boxes start from the stored flags; the file
// is loaded after it because LoadFile writes into the widgets, and the timer starts last.
CDownloadCNS::CDownloadCNS(const CnsWindowContext& context, QWidget* parent)
    : CPlacedDialog(kPositionName, parent), CPollingStatusUI(this), m_context(context), m_online(context.onlineDrive != nullptr) {
  setWindowTitle(m_online ? "CNS Download to Drive" : "CNS Download to Offline Drive");
  ExchangeSettings(false);
  BuildWindow();
  SetSettings(m_context.settings);
  if (!m_path.isEmpty()) LoadFile(m_path);
  SetContentsShown(m_contentsShown);
  UpdateControls();
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CDownloadCNS::OnTick);
  m_timer->start(kTickMilliseconds);
}

CDownloadCNS::~CDownloadCNS() {
  ExchangeSettings(true);
  // Joins with a stop request; the worker ends within the exchange it is in.
  m_task.reset();
  m_disableTask.reset();
}

// One routine serves both directions: each value is copied into a temporary, exchanged with the
// store, then copied back. On save the copy-back leaves the members unchanged; on load it takes
// the stored values. Without a store nothing changes and the defaults stay.
void CDownloadCNS::ExchangeSettings(bool save) {
  if (m_context.settings == nullptr) return;
  const auto direction = save ? ExchangeDirection::Save : ExchangeDirection::Load;
  CSettingsStore& s = *m_context.settings;
  s.ExchangeFlag(direction, "DownloadCNSExpanded", m_contentsShown);
  s.ExchangeFlag(direction, "DownloadPDIDsToDrive", m_downloadPdids);
  s.ExchangeFlag(direction, "DownloadMotionTasks", m_downloadTasks);
  std::string directory = ToStd(m_directory);
  std::string file = ToStd(m_path);
  s.ExchangeText(direction, "DownloadCNSdirectory", directory);
  s.ExchangeText(direction, "DownloadCNSfile", file);
  m_directory = QString::fromStdString(directory);
  m_path = QString::fromStdString(file);
}

void CDownloadCNS::BuildWindow() {
  // The main column goes left; the contents panel goes right and takes any extra width.
  auto* top = new QHBoxLayout(this);
  auto* main = new QVBoxLayout;
  top->addLayout(main, 0);

  if (!m_online) {
    // The offline layout: which offline drive takes the file; no enable states, no bar.
    auto* target = new QLabel(QString("Offline drive: <b>%1</b>").arg(ToQString(m_context.offlineDriveName).toHtmlEscaped()));
    main->addWidget(target);
  }
  auto* fileRow = new QHBoxLayout;
  m_pathEdit = new QLineEdit;
  m_pathEdit->setReadOnly(true);
  m_pathEdit->setMinimumWidth(360);
  auto* browse = new QPushButton("&Browse...");
  fileRow->addWidget(new QLabel("CNS file:"));
  fileRow->addWidget(m_pathEdit, 1);
  fileRow->addWidget(browse);
  main->addLayout(fileRow);
  connect(browse, &QPushButton::clicked, this, &CDownloadCNS::Browse);

  m_information = new QLabel("No file selected");
  m_information->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Three lines tall, the height of the text a loaded file shows, so the window keeps its size
  // when a file is read.
  m_information->setMinimumHeight(m_information->fontMetrics().lineSpacing() * 3);
  main->addWidget(m_information);

  m_pdidsBox = new QCheckBox("Download &PDIDs to Drive");
  m_tasksBox = new QCheckBox("Download &Motion Tasks to Drive");
  m_pdidsBox->setChecked(m_downloadPdids);
  m_tasksBox->setChecked(m_downloadTasks);
  main->addWidget(m_pdidsBox);
  main->addWidget(m_tasksBox);
  // A toggle updates the member at once and re-evaluates the buttons; the flags are stored only
  // when the window is destroyed.
  connect(m_pdidsBox, &QCheckBox::toggled, this, [this](bool on) { m_downloadPdids = on; UpdateControls(); });
  connect(m_tasksBox, &QCheckBox::toggled, this, [this](bool on) { m_downloadTasks = on; UpdateControls(); });
  m_tickedLabel = new QLabel;
  main->addWidget(m_tickedLabel);

  if (m_online) {
    auto* states = new QHBoxLayout;
    states->addWidget(&HardwareIndicator());
    states->addWidget(&SoftwareIndicator());
    m_disableButton = new QPushButton("Software &Disable");
    states->addWidget(m_disableButton);
    main->addLayout(states);
    connect(m_disableButton, &QPushButton::clicked, this, [this] {
      // The guard keeps a second disable command from starting while one runs; OnTick clears
      // m_disableTask when it is done.
      if (!m_disableTask) m_disableTask = StartTask<CPanelCommandTask>(*m_context.onlineDrive, PanelCommand::kSoftwareDisable);
    });
    m_bar = new DProgressBar;
    m_bar->SetFormat(DProgressBar::kDefaultFormat);
    m_bar->SetIdleText("Press download to start");
    main->addWidget(m_bar);
  } else {
    // Offline there are no enable states, so the indicators from CPollingStatusUI are hidden.
    HardwareIndicator().hide();
    SoftwareIndicator().hide();
  }
  m_message = new QLabel;
  main->addWidget(m_message);

  auto* buttons = new QHBoxLayout;
  m_downloadButton = new QPushButton("Do&wnload");
  m_diffButton = new QPushButton("Show &Differences...");
  m_contentsButton = new QPushButton("Contents >>");
  m_closeButton = new QPushButton("Close");
  m_downloadButton->setDefault(true);
  for (auto* b : {m_downloadButton, m_diffButton, m_contentsButton}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(m_closeButton);
  main->addStretch();
  main->addLayout(buttons);
  connect(m_downloadButton, &QPushButton::clicked, this, &CDownloadCNS::StartDownload);
  connect(m_diffButton, &QPushButton::clicked, this, &CDownloadCNS::ShowDifferences);
  connect(m_contentsButton, &QPushButton::clicked, this, [this] { SetContentsShown(!m_contentsShown); });
  // Close goes through the overridden reject, so a running download is asked to stop instead of
  // the window closing at once.
  connect(m_closeButton, &QPushButton::clicked, this, &CDownloadCNS::reject);

  m_contentsPanel = new QWidget;
  auto* contents = new QGridLayout(m_contentsPanel);
  contents->setContentsMargins(0, 0, 0, 0);
  m_counts = new QLabel;
  m_contents = new QPlainTextEdit;
  m_contents->setReadOnly(true);
  m_contents->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_contents->setMinimumWidth(320);
  m_contents->setMinimumHeight(m_contents->fontMetrics().lineSpacing() * 18);
  m_taskList = new QPlainTextEdit;
  m_taskList->setReadOnly(true);
  // Wide enough for about eight digits.
  m_taskList->setMaximumWidth(m_taskList->fontMetrics().horizontalAdvance("88888888"));
  contents->addWidget(m_counts, 0, 0, 1, 2);
  contents->addWidget(m_contents, 1, 0);
  contents->addWidget(m_taskList, 1, 1);
  top->addWidget(m_contentsPanel, 1);
}

// The compare passes false so it covers the whole file; the download passes true, and the ticks
// restrict it only once a differences dialog was accepted.
CnsDownloadOptions CDownloadCNS::Options(bool tickedOnly) const {
  CnsDownloadOptions options;
  options.pdids = m_downloadPdids;
  options.motionTasks = m_downloadTasks;
  if (m_context.extraSelection != nullptr) options.extraSelection = *m_context.extraSelection;
  if (tickedOnly) options.onlyPdids = m_ticked;
  return options;
}

void CDownloadCNS::Browse() {
  const QString path = QFileDialog::getOpenFileName(this, "Open CNS File", m_directory, "CNS files (*.cns)");
  // Cancelling the file dialog keeps the current file.
  if (path.isEmpty()) return;
  m_directory = QFileInfo(path).absolutePath();
  LoadFile(path);
}

// The old file and ticks are dropped before reading, so a failed read leaves no file behind. The
// path is kept either way, so it is still saved.
void CDownloadCNS::LoadFile(const QString& path) {
  m_path = path;
  m_file.reset();
  m_ticked.reset();
  const QFileInfo info(path);
  // The extension test ignores case, so "A.CNS" is read too.
  if (path.endsWith(".cns", Qt::CaseInsensitive) && info.isFile()) {
    auto file = std::make_unique<CCNSFile>();
    // The file is kept only when ReadFile returns false.
    if (!file->ReadFile(ToStd(path))) m_file = std::move(file);
  }
  ShowFile();
  UpdateControls();
}

QString CDownloadCNS::InformationText() const { return m_information->text(); }

void CDownloadCNS::ShowFile() {
  m_pathEdit->setText(m_path);
  if (!m_file) {
    m_information->setText("No file selected");
    m_counts->clear();
    m_contents->clear();
    m_taskList->clear();
    return;
  }
  const QFileInfo info(m_path);
  const QDateTime modified = info.lastModified();
  // KB is integer division, so 2560 bytes shows as "2 KB which is 2560 bytes"; the multi-argument
  // arg fills %3 to %7 in order.
  m_information->setText(QString("%1 KB which is %2 bytes\nLast modified %3 %4\nFor %5 %6 firmware %7")
                             .arg(info.size() / 1024)
                             .arg(info.size())
                             .arg(modified.toString("yyyy-MM-dd"), modified.toString("HH:mm:ss"),
                                  ToQString(m_file->MotorModel()), ToQString(m_file->DriveModel()),
                                  ToQString(m_file->FirmwareVersion())));
  m_counts->setText(QString("Number of PDID Settings: %1\nNumber of FLASH-Based Motion Tasks: %2\n"
                            "Number of RAM-Based Motion Tasks: %3")
                        .arg(m_file->ValueCount())
                        .arg(m_file->EepromTaskCount())
                        .arg(m_file->RamTaskCount()));
  QString contents = ToQString(m_file->ContentsText() + m_file->Messages());
  // Line endings are turned into plain newlines before the text is shown.
  contents.replace("\r\n", "\n");
  m_contents->setPlainText(contents);
  m_taskList->setPlainText(TaskNumbersText(*m_file));
}

void CDownloadCNS::SetContentsShown(bool shown) {
  m_contentsShown = shown;
  m_contentsPanel->setVisible(shown);
  m_contentsButton->setText(shown ? "Contents <<" : "Contents >>");
  adjustSize();
}

// Needs a file, no running download, at least one chosen part that has content, and, online, a
// drive that is disabled. With PDIDs chosen but a value count of 0 and tasks unchosen, the result
// is false.
bool CDownloadCNS::CanDownload() const {
  if (!m_file || m_task) return false;
  const bool pdids = m_downloadPdids && m_file->ValueCount() > 0;
  const bool tasks = m_downloadTasks && m_file->EepromTaskCount() + m_file->RamTaskCount() > 0;
  if (!pdids && !tasks) return false;
  return !m_online || IsDriveDisabled();
}

void CDownloadCNS::UpdateControls() {
  m_downloadButton->setEnabled(CanDownload());
  // The compare needs neither a disabled drive nor content, only a file, no running download and
  // at least one chosen part.
  m_diffButton->setEnabled(m_file != nullptr && !m_task && (m_downloadPdids || m_downloadTasks));
  m_pdidsBox->setEnabled(!m_task);
  m_tasksBox->setEnabled(!m_task);
  // The button exists only in the online layout.
  if (m_disableButton != nullptr) m_disableButton->setEnabled(CanSoftwareDisable() && !m_disableTask);
  // The note is shown only after a differences dialog was accepted.
  m_tickedLabel->setText(m_ticked ? QString("Only the %1 ticked rows of the differences are written.").arg(m_ticked->size())
                                  : QString());
  m_tickedLabel->setVisible(m_ticked.has_value());
}

// Compares in place under a progress window, with the whole file as the scope. A failure is shown
// as a warning. A compare that did not complete returns silently. Accepting the dialog replaces
// the ticks; cancelling keeps the earlier ones.
void CDownloadCNS::ShowDifferences() {
  if (!m_file) return;
  CCNSDiffTask task(*m_context.drive, *m_file, Options(false));
  CProgress::Setup setup;
  setup.title = "Comparing Drive and File";
  setup.settings = m_context.settings;
  const CLongOperationScope longOperation;
  const std::string failure = RunWithProgress(this, task, [&task] { task.Compare(); }, setup);
  if (!failure.empty()) {
    QMessageBox::warning(this, "Download CNS", ToQString(failure));
    return;
  }
  if (!task.Completed()) return;
  // The earlier ticks are passed in, so reopening the dialog shows the user's earlier choice.
  CCnsDiffDlg dialog(task.Diff(), m_ticked, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_ticked = dialog.Ticked();
  UpdateControls();
}

// The callback captures the snapshot pointer, not the window, and exists only when a snapshot is
// given; it copies each motion task the worker writes into the snapshot.
void CDownloadCNS::StartDownload() {
  if (!CanDownload()) return;
  m_longOperation.emplace();
  CDownloadCNSTask::TaskWritten onTaskWritten;
  if (CDriveSettings* snapshot = m_context.snapshot)
    onTaskWritten = [snapshot](const CMotionTask& task) { snapshot->SetMotionTask(task); };
  m_task = StartTask<CDownloadCNSTask>(*m_context.drive, *m_file, Options(true), onTaskWritten);
  UpdateControls();
}

// Runs every 100 ms.
void CDownloadCNS::OnTick() {
  if (m_online && m_context.enableStates) {
    const auto [hardware, software] = m_context.enableStates();
    UpdatePollingStatus(hardware, software);
  }
  // The status text is read before the task is dropped; only a failure replaces the message.
  if (m_disableTask && m_disableTask->Progress() >= CWorkerThread::kProgressDone) {
    const std::string failure = m_disableTask->GetStatusText();
    m_disableTask.reset();
    if (!failure.empty()) m_message->setText(ToQString(failure));
  }
  if (m_task) {
    const int progress = m_task->Progress();
    // The bar position is capped at the bar's maximum.
    if (m_bar != nullptr) m_bar->SetPosition(std::min(progress, DProgressBar::kMaximum));
    const std::string message = m_task->TakeMessages();
    // Only a non-empty text replaces the label, so the last message stays shown.
    if (!message.empty()) m_message->setText(ToQString(message));
    if (m_task->TakeChanged() && m_context.refreshViews) m_context.refreshViews();
    if (progress >= CWorkerThread::kProgressDone) {
      // Returns without UpdateControls, because Finish closes the window.
      Finish();
      return;
    }
  }
  UpdateControls();
}

// Downloaded means not stopped and no status text. A failed phase is recorded only when the worker
// names one. When a close was requested and the stop left no status text, the window is rejected,
// which OpenDownloadCNS reports as not done with no message. Every other ending, including a
// failure, accepts.
void CDownloadCNS::Finish() {
  m_task->Join(false);
  m_result = m_task->GetStatusText();
  m_downloaded = !m_task->Stopped() && m_result.empty();
  if (m_task->Failed() != CDownloadCNSTask::FailedPhase::kNone) m_failedPhase = m_task->Failed();
  m_timer->stop();
  if (m_closeRequested && m_result.empty() && !m_downloaded) {
    QDialog::reject();
    return;
  }
  accept();
}

void CDownloadCNS::reject() {
  // With no download running this is a plain close, for Close and for Escape alike.
  if (!m_task) {
    QDialog::reject();
    return;
  }
  // The worker stops after the exchange it is in; the timer closes the window then.
  m_closeRequested = true;
  m_task->RequestStop();
  m_closeButton->setEnabled(false);
  m_message->setText("Stopping the download...");
}

// Rejected means not done. A status text means failed, and for an online drive the failed
// operation is recorded. An accepted window that is not downloaded reports a stop. Otherwise it
// reports success, with the save and cold-start notice only for an online drive.
CnsDownloadOutcome OpenDownloadCNS(const CnsWindowContext& context, QWidget* parent) {
  CDownloadCNS dialog(context, parent);
  if (dialog.exec() != QDialog::Accepted) return CnsDownloadOutcome::kNotDone;
  const std::string& result = dialog.Result();
  if (!result.empty()) {
    if (context.onlineDrive != nullptr && context.recordFailure) {
      // When the worker named no phase, the PDID phase's name is recorded.
      const auto phase = dialog.FailedPhase().value_or(CDownloadCNSTask::FailedPhase::kPdids);
      context.recordFailure(std::string(CDownloadCNSTask::FailedOperationName(phase)));
    }
    QMessageBox::warning(parent, "Download CNS", ToQString(result) + "\nThe download CNS operation is incomplete");
    return CnsDownloadOutcome::kFailed;
  }
  if (!dialog.Downloaded()) {
    QMessageBox::information(parent, "Download CNS", "The download was stopped; the drive keeps what was written.");
    return CnsDownloadOutcome::kNotDone;
  }
  if (context.onlineDrive == nullptr) return CnsDownloadOutcome::kDownloaded;
  QMessageBox::information(parent, "Download CNS Completed",
                           "The CNS file was downloaded to the drive.\n\nThe drive still needs a save to non-volatile "
                           "memory and a cold start to use and keep the new settings. Both are done by the cold start "
                           "tool with its \"Save to non-volatile memory\" option.");
  return CnsDownloadOutcome::kDownloaded;
}

/*
 * Runs the firmware download as a chain of worker tasks driven by one 100 ms timer. A condition
 * poller runs while the user prepares. Start then runs an optional CNS backup, a cold start and
 * the download, while Ready runs the download alone. At most one of poller, backup, cold start and
 * download is held at a time, and OnTick checks them in that order, so each step's end starts the
 * next. The chosen BIN file and both folders are loaded from the settings store on opening and
 * saved back on destruction.
 */
#include "ops/ui/DownloadFirmware.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/SettingsStore.h"
#include "base/TaskReaper.h"
#include "base/ui/ColorScheme.h"
#include "base/ui/DProgressBar.h"
#include "base/ui/PollingStatusIndicator.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "ops/FirmwareTasks.h"
#include "ops/LongOperationTasks.h"
#include "params/CNSTasks.h"
#include "status/StatusPanelPoller.h"

using namespace std::chrono_literals;

namespace {

// Both are milliseconds: kTick paces the dialog's timer and kPollPeriod the condition poller.
constexpr int kTick = 100;
constexpr auto kPollPeriod = 100ms;
constexpr const char* kTitle = "Download Firmware to Drive";
constexpr std::string_view kFileKey = "DownloadFirmwareFile";
constexpr std::string_view kDirectoryKey = "DownloadFirmwareDirectory";
constexpr std::string_view kBackupDirectoryKey = "DownloadFirmwareBackupDirectory";

// Only states 1 and 2 are named; SwitchIcon maps the same two states and is fed the same value, so
// lamp and text agree.
QString SwitchText(int state) {
  switch (state) {
    case 1: return "Switch S13-4 down";
    case 2: return "Switch S13-4 up";
    default: return "Switch S13-4 unknown";
  }
}

EnableIcon SwitchIcon(int state) {
  switch (state) {
    case 1: return EnableIcon::Enabled;
    case 2: return EnableIcon::Disabled;
    default: return EnableIcon::Unknown;
  }
}

// A task whose owner is going: the reaper joins it once it has ended, or it is joined here.
void Release(std::unique_ptr<CWorkerThread> task, CTaskReaper* reaper) {
  // A null task is ignored; the stop is requested before the task is either handed to the reaper
  // or joined here.
  if (!task) return;
  task->RequestStop();
  if (reaper != nullptr)
    reaper->Adopt(std::move(task));
  else
    task->Join(true);
}

}  // namespace

CDownloadFirmware::CDownloadFirmware(Context context, QWidget* parent)
    : CPlacedDialog("DownloadFirmware", parent), m_context(std::move(context)) {
  setWindowTitle(kTitle);
  setMinimumWidth(480);
  // Without a settings store nothing is loaded: the file stays empty, which ChooseFile shows as no
  // file selected, and both folders start empty.
  CSettingsStore* settings = m_context.drive.settings;
  std::string file;
  if (settings != nullptr) {
    settings->ExchangeText(ExchangeDirection::Load, kFileKey, file);
    settings->ExchangeText(ExchangeDirection::Load, kDirectoryKey, m_directory);
    settings->ExchangeText(ExchangeDirection::Load, kBackupDirectoryKey, m_backupDirectory);
  }
  const ColorSchemeEntry& scheme = LoadColorScheme(settings);

  auto* browse = new QPushButton("Browse For BIN File", this);
  m_fileText = new QLabel(this);
  m_fileText->setTextFormat(Qt::PlainText);
  m_infoText = new QLabel(this);
  m_infoText->setTextFormat(Qt::PlainText);
  auto* fileLayout = new QHBoxLayout;
  fileLayout->addWidget(browse);
  auto* fileTexts = new QVBoxLayout;
  fileTexts->addWidget(m_fileText);
  fileTexts->addWidget(m_infoText);
  fileLayout->addLayout(fileTexts, 1);

  // The download ends in a reset to factory defaults: a CNS file of the settings brings the
  // configuration and the motion tasks back afterwards.
  m_backup = new QCheckBox("Save the drive's settings as a CNS file before the download", this);
  m_backup->setChecked(true);
  m_backup->setToolTip(
      "Start reads the drive's configuration and motion tasks into this file before it restarts the drive. A drive "
      "already waiting in download mode cannot be read.");
  m_backupText = new QLabel(this);
  m_backupText->setTextFormat(Qt::PlainText);
  m_backupText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path does not widen the dialog; the tooltip shows all of it.
  m_backupText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_chooseBackup = new QPushButton("Choose CNS File...", this);
  auto* backupRow = new QHBoxLayout;
  backupRow->addWidget(m_backupText, 1);
  backupRow->addWidget(m_chooseBackup);
  // The backup goes to the folder last used for a CNS file, else the BIN file's folder, else the
  // home folder. Its name carries the current local date and time to the minute.
  const QString backupFolder = QString::fromStdString(!m_backupDirectory.empty() ? m_backupDirectory
                                                      : !m_directory.empty()     ? m_directory
                                                                                 : QDir::homePath().toStdString());
  SetBackupPath(QDir(backupFolder)
                    .filePath("Drive settings before firmware " +
                              QDateTime::currentDateTime().toString("yyyy-MM-dd hh-mm") + ".cns"));

  auto* enableGroup = new QGroupBox("Hardware and Software Must Be Disabled ", this);
  auto* enableLayout = new QHBoxLayout(enableGroup);
  auto* indicators = new QVBoxLayout;
  m_hardware = new CEnableIndicator(EnableIndicator::Hardware, enableGroup);
  m_software = new CEnableIndicator(EnableIndicator::Software, enableGroup);
  m_switchLamp = new DEnableLamp(enableGroup);
  // The switch reads unknown until ShowConditions shows the first poll result.
  m_switchText = new QLabel(SwitchText(0), enableGroup);
  auto* switchRow = new QHBoxLayout;
  switchRow->addWidget(m_switchLamp);
  switchRow->addWidget(m_switchText, 1);
  indicators->addWidget(m_hardware);
  indicators->addWidget(m_software);
  indicators->addLayout(switchRow);
  enableLayout->addLayout(indicators, 1);
  m_softwareDisable = new QPushButton("Software Disable", enableGroup);
  // Kept off until ShowConditions sees the software enabled and no disable task running.
  m_softwareDisable->setEnabled(false);
  enableLayout->addWidget(m_softwareDisable, 0, Qt::AlignVCenter);

  m_bar = new DProgressBar(this);
  m_bar->SetColorScheme(scheme.colour);
  m_stepText = new QLabel(this);
  m_stepText->setAlignment(Qt::AlignHCenter);

  m_start = new QPushButton("Start", this);
  // Start and Ready stay unusable until the poller reports conditions; only ShowConditions enables
  // them.
  m_start->setEnabled(false);
  m_ready = new QPushButton("Press If Drive Ready\nFor Firmware Download", this);
  m_ready->hide();
  m_cancel = new QPushButton("Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_ready);
  buttons->addStretch(1);
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileLayout);
  layout->addWidget(m_backup);
  layout->addLayout(backupRow);
  layout->addWidget(enableGroup);
  layout->addWidget(m_bar);
  layout->addWidget(m_stepText);
  layout->addLayout(buttons);

  connect(browse, &QPushButton::clicked, this, &CDownloadFirmware::OnBrowse);
  connect(m_start, &QPushButton::clicked, this, &CDownloadFirmware::OnStart);
  connect(m_ready, &QPushButton::clicked, this, &CDownloadFirmware::OnReady);
  connect(m_cancel, &QPushButton::clicked, this, &CDownloadFirmware::reject);
  connect(m_softwareDisable, &QPushButton::clicked, this, &CDownloadFirmware::OnSoftwareDisable);
  connect(m_chooseBackup, &QPushButton::clicked, this, &CDownloadFirmware::OnChooseBackup);
  // The path label and its choose button follow the box while the dialog is idle.
  connect(m_backup, &QCheckBox::toggled, this, [this](bool on) {
    m_backupText->setEnabled(on);
    m_chooseBackup->setEnabled(on);
  });

  // With report false, a stored file that no longer checks out fills the labels but raises no
  // message at opening.
  ChooseFile(QString::fromStdString(file), false);
  // The poller exists before the timer starts, so the first tick already takes the polling branch.
  m_poller = StartTask<CFirmwareConditionTask>(*m_context.drive.drive, kPollPeriod);
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CDownloadFirmware::OnTick);
  m_timer->start(kTick);
  SetSettings(settings);
}

CDownloadFirmware::~CDownloadFirmware() {
  m_timer->stop();
  if (CSettingsStore* settings = m_context.drive.settings) {
    // The path held in m_file is saved whether or not the file was valid.
    std::string file = m_file.path.string();
    settings->ExchangeText(ExchangeDirection::Save, kFileKey, file);
    settings->ExchangeText(ExchangeDirection::Save, kDirectoryKey, m_directory);
    settings->ExchangeText(ExchangeDirection::Save, kBackupDirectoryKey, m_backupDirectory);
  }
  // The poller goes through Release like the other tasks, after the settings are saved.
  StopPoller();
  // A backup cut short leaves the file that stood there as it was.
  Release(std::move(m_backupTask), m_context.drive.reaper);
  Release(std::move(m_coldStart), m_context.drive.reaper);
  // A download under way is never cut off half-way: it ends on its own.
  if (m_download) {
    // Unlike the other tasks, no stop is requested before the hand-over.
    if (m_context.drive.reaper != nullptr)
      m_context.drive.reaper->Adopt(std::move(m_download));
    else
      m_download->Join(false);
  }
  Release(std::move(m_disableTask), m_context.drive.reaper);
}

QString CDownloadFirmware::FileText() const { return m_fileText->text(); }

QString CDownloadFirmware::StepText() const { return m_stepText->text(); }

void CDownloadFirmware::Report(const std::string& message) const {
  if (m_context.drive.trace != nullptr) m_context.drive.trace->ReportMessage(message, kTitle);
}

// An empty path resets every check result and shows the no-file text; otherwise CheckFile fills
// all of m_file, including both label texts.
void CDownloadFirmware::ChooseFile(const QString& path, bool report) {
  if (path.isEmpty()) {
    m_file = {};
    m_file.fileText = firmware::kNoFileSelected;
  } else {
    m_file = firmware::CheckFile(path.toStdString());
  }
  m_fileText->setText(QString::fromStdString(m_file.fileText));
  m_infoText->setText(QString::fromStdString(m_file.infoText));
  // Only an invalid file that carries a message is reported, and only when asked, as Browse asks
  // and opening does not.
  if (report && !m_file.valid && !m_file.message.empty()) Report(m_file.message);
}

void CDownloadFirmware::OnBrowse() {
  const QString path = QFileDialog::getOpenFileName(this, "Open", QString::fromStdString(m_directory),
                                                    "BIN files (*.bin *.BIN)");
  if (path.isEmpty()) return;
  // The folder is remembered only when a file was picked; cancelling the file dialog changes
  // nothing.
  m_directory = QFileInfo(path).absolutePath().toStdString();
  ChooseFile(path, true);
}

void CDownloadFirmware::ShowConditions() {
  const firmware::Conditions c = m_poller->Get();
  // An enable state with no icon leaves the indicator showing its previous icon.
  if (const auto icon = IconForEnableState(c.hardware)) m_hardware->Show(*icon);
  if (const auto icon = IconForEnableState(c.software)) m_software->Show(*icon);
  m_switchLamp->SetIcon(SwitchIcon(c.dipSwitch));
  m_switchText->setText(SwitchText(c.dipSwitch));
  // Start needs the poller's ready conditions and a valid file; Ready is shown and enabled only
  // when nothing answers and the file is valid.
  m_start->setEnabled(c.ReadyForStart() && m_file.valid);
  const bool readyShown = c.NothingAnswers() && m_file.valid;
  m_ready->setVisible(readyShown);
  m_ready->setEnabled(readyShown);
  // Held off while a disable command still runs, so a second click cannot start another.
  m_softwareDisable->setEnabled(c.software == EnableState::kEnabled && !m_disableTask);
}

void CDownloadFirmware::OnTick() {
  // The disable task is collected before the other branches because each of them returns early.
  if (m_disableTask && m_disableTask->Progress() >= CWorkerThread::kProgressDone) {
    m_disableTask->Join(false);
    m_disableTask.reset();
  }
  // While polling nothing else is checked; the branches below are reached only after Start or
  // Ready stopped the poller, in run order: backup, cold start, download.
  if (m_poller) {
    if (m_poller->TakeChanged()) ShowConditions();
    return;
  }
  if (m_backupTask) {
    m_bar->SetPosition(m_backupTask->Progress());
    if (m_backupTask->Progress() >= CWorkerThread::kProgressDone) FinishBackup();
    return;
  }
  if (m_coldStart) {
    m_bar->SetPosition(m_coldStart->Progress());
    if (m_coldStart->Progress() < CWorkerThread::kProgressDone) return;
    // The cold start's end leads straight into the download within the same tick.
    m_coldStart->Join(true);
    m_coldStart.reset();
    StartDownload();
    return;
  }
  if (!m_download) return;
  m_bar->SetPosition(m_download->Progress());
  m_stepText->setText(QString::fromStdString(m_download->StepText()));
  // Once blocks flow the download is not stopped half-way.
  if (m_download->CurrentBlocks().current >= 1) m_cancel->setEnabled(false);
  if (m_download->Progress() >= CWorkerThread::kProgressDone) FinishDownload();
}

// Moving out leaves m_poller null. OnStart and OnReady test it to refuse a second run, and OnTick
// tests it to leave the polling branch.
void CDownloadFirmware::StopPoller() { Release(std::move(m_poller), m_context.drive.reaper); }

void CDownloadFirmware::SetBackupPath(const QString& path) {
  m_backupPath = path;
  m_backupText->setText(path);
  m_backupText->setToolTip(path);
}

void CDownloadFirmware::OnChooseBackup() {
  QString path = QFileDialog::getSaveFileName(this, "Save the drive's settings", m_backupPath,
                                              "CNS files (*.cns);;All Files (*.*)");
  if (path.isEmpty()) return;
  // A name with no suffix gets .cns, so "settings" becomes "settings.cns" while "settings.txt"
  // stays; the folder is remembered for the next backup.
  if (QFileInfo(path).suffix().isEmpty()) path += ".cns";
  m_backupDirectory = QFileInfo(path).absolutePath().toStdString();
  SetBackupPath(path);
}

void CDownloadFirmware::OnStart() {
  // Refuses unless still polling with a valid file, so a click after the run began does nothing.
  if (!m_poller || !m_file.valid) return;
  const bool backup = m_backup->isChecked();
  std::string reason;
  // Checked before anything runs: a path that cannot be written would stop the run later.
  if (backup && !CanWriteFileAt(m_backupPath.toStdString(), reason)) {
    // Nothing has changed yet: the poller still runs and every control stays as it was.
    Report(reason + "\nChoose another CNS file for the drive's settings, or untick the box to download without one.");
    return;
  }
  // The long-operation scope is held from here until a failed backup resets it or the dialog is
  // destroyed.
  m_longOperation.emplace();
  m_start->setEnabled(false);
  m_ready->setEnabled(false);
  m_backup->setEnabled(false);
  m_chooseBackup->setEnabled(false);
  // The poller must go before the backup starts, because OnTick serves only the poller while one
  // exists.
  StopPoller();
  if (backup) StartBackup();
  else StartColdStart();
}

void CDownloadFirmware::StartBackup() {
  m_bar->SetPosition(0);
  m_stepText->setText("Saving the drive's settings to " + QFileInfo(m_backupPath).fileName());
  m_backupTask = StartTask<CUploadCNSTask>(*m_context.drive.drive, std::filesystem::path(m_backupPath.toStdString()));
}

// The firmware is touched only once the settings are safe in the file.
void CDownloadFirmware::FinishBackup() {
  // The results are read before the task is dropped; on success the cold start follows at once.
  m_backupTask->Join(false);
  const bool saved = m_backupTask->Completed();
  const bool readsFailed = m_backupTask->ReadsFailed();
  const std::string status = m_backupTask->GetStatusText();
  m_backupTask.reset();
  if (saved) {
    StartColdStart();
    return;
  }
  // A failed backup returns the dialog to idle: the scope is released, the box and button come
  // back, and a new poller restarts the condition display, so Start can be pressed again.
  m_longOperation.reset();
  m_bar->SetPosition(0);
  m_stepText->clear();
  m_backup->setEnabled(true);
  m_chooseBackup->setEnabled(true);
  // The failure record is written only when the backup reports failed reads, not for every failed
  // backup.
  if (readsFailed && m_context.recordFailure) m_context.recordFailure(std::string(CUploadCNSTask::kOperationName));
  // An empty status is replaced by a generic line, so the message always says why.
  Report("The drive's settings could not be saved to " + m_backupPath.toStdString() + ": " +
         (status.empty() ? std::string("the upload did not finish.") : status) +
         "\nThe firmware was not touched. Press Start to try again, or untick the box to download without a copy.");
  m_poller = StartTask<CFirmwareConditionTask>(*m_context.drive.drive, kPollPeriod);
}

void CDownloadFirmware::StartColdStart() {
  m_bar->SetPosition(0);
  m_stepText->setText("Cold Start");
  // The drive restarts into download mode and does not answer: the task ends after the time.
  m_coldStart = StartTask<CColdStartTask>(*m_context.drive.drive, m_context.coldStartDuration, false);
}

void CDownloadFirmware::OnReady() {
  // Ready has the same guard as Start but skips the backup and the cold start, sending straight to
  // a drive that does not answer.
  if (!m_poller || !m_file.valid) return;
  m_longOperation.emplace();
  m_ready->setEnabled(false);
  m_start->setEnabled(false);
  m_backup->setEnabled(false);
  m_chooseBackup->setEnabled(false);
  StopPoller();
  StartDownload();
}

void CDownloadFirmware::StartDownload() {
  m_bar->SetPosition(0);
  m_download = StartTask<CDownloadFirmwareTask>(*m_context.drive.drive, m_file.image);
  m_stepText->setText(QString::fromStdString(m_download->StepText()));
}

void CDownloadFirmware::FinishDownload() {
  // No ticks run after the download ends. The dialog is accepted whether or not the download
  // succeeded, and Result tells the two apart.
  m_timer->stop();
  m_download->Join(true);
  m_result = m_download->GetStatusText();
  const int failedBlock = m_download->FailedBlock();
  m_download.reset();
  if (m_result.empty()) {
    accept();
    // The box is parented to this dialog's parent, so it stays up after this dialog has been
    // accepted.
    ShowCompleted();
    return;
  }
  // A failed block above 0 names the block in the failure record, as in "Download Firmware block
  // 12", and adds the resend advice to the report; otherwise only the operation name is recorded.
  if (m_context.recordFailure)
    m_context.recordFailure(failedBlock > 0 ? "Download Firmware block " + std::to_string(failedBlock)
                                            : std::string("Download Firmware"));
  Report(m_result + (failedBlock > 0 ? "\n\n" + std::string(firmware::kResendAdvice) : std::string()));
  accept();
}

// Not modal on its own loop: the dialog has closed, and the window behind stays live.
void CDownloadFirmware::ShowCompleted() {
  auto* box = new QMessageBox(QMessageBox::Information, "Download Firmware Completed",
                              "The download firmware operation has completed successfully. The following steps need "
                              "to be performed to complete the operation:",
                              QMessageBox::NoButton, parentWidget());
  box->setInformativeText(
      "1.  Flip the S13-4 switch back to the up position. This cannot be monitored or confirmed by the software in "
      "the current state of the drive.\n\n"
      "2.  Recycle the power on the drive. The drive should reboot in normal mode and be ready to use with the new "
      "version of the firmware.\n\n"
      "3.  Perform a reset to factory defaults after the drive has rebooted. That completes the firmware download "
      "process.");
  box->addButton("Close", QMessageBox::AcceptRole);
  // Deleted on close and shown without exec(), so ShowCompleted returns at once.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

void CDownloadFirmware::OnSoftwareDisable() {
  // A click while a disable task exists starts nothing.
  if (m_disableTask) return;
  m_softwareDisable->setEnabled(false);
  m_disableTask = StartTask<CPanelCommandTask>(*m_context.drive.drive, PanelCommand::kSoftwareDisable);
}

void CDownloadFirmware::reject() {
  // Once the first block is current this returns silently, which holds for Escape as well as
  // Cancel; otherwise the timer stops before the dialog closes.
  if (m_download && m_download->CurrentBlocks().current >= 1) return;
  m_timer->stop();
  CPlacedDialog::reject();
}

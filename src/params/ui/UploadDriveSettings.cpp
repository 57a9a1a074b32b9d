/*
 * Starts the upload task in the constructor and polls it every 100 ms from a timer. Each tick
 * copies progress, messages and elapsed time into the labels, and only a tick closes the dialog.
 * Cancel just asks the task to stop; the tick that then sees it done closes with reject. A status
 * text from the task counts as a failure: the tick stops the timer, joins the task, hides the
 * window, shows the text and rejects.
 */
#include "params/ui/UploadDriveSettings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/ui/DProgressBar.h"
#include "params/DriveSettings.h"

namespace {

constexpr int kTickMilliseconds = 100;

}  // namespace

CUploadDriveSettings::CUploadDriveSettings(CDriveApi& drive, CDriveSettings& snapshot, bool fast,
                                           std::function<void()> refreshViews, QWidget* parent)
    : QDialog(parent), m_refreshViews(std::move(refreshViews)), m_start(std::chrono::steady_clock::now()) {
  setWindowTitle("Upload Drive Settings");
  auto* layout = new QVBoxLayout(this);
  m_bar = new DProgressBar;
  m_bar->SetFormat(DProgressBar::kDefaultFormat);
  m_bar->setMinimumWidth(360);
  m_status = new QLabel;
  m_elapsed = new QLabel;
  layout->addWidget(m_bar);
  layout->addWidget(m_status);
  layout->addWidget(m_elapsed);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::rejected, this, &CUploadDriveSettings::reject);
  layout->addWidget(buttons);
  // The task is running before the timer starts, so the first tick already finds it.
  m_task = StartTask<CUploadDriveSettingsTask>(drive, snapshot, fast);
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CUploadDriveSettings::OnTick);
  m_timer->start(kTickMilliseconds);
}

// Destroys the task in the destructor body, ahead of every member and of the child widgets.
CUploadDriveSettings::~CUploadDriveSettings() { m_task.reset(); }

QString CUploadDriveSettings::ElapsedText() const {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
  // For example, 2.5 seconds shows as "2.500s".
  return QString::asprintf("%.3fs", elapsed.count());
}

void CUploadDriveSettings::OnTick() {
  const int progress = m_task->Progress();
  // A progress above the bar's maximum shows as a full bar.
  m_bar->SetPosition(std::min(progress, DProgressBar::kMaximum));
  const std::string message = m_task->TakeMessages();
  if (!message.empty()) m_status->setText(QString::fromStdString(message));
  m_elapsed->setText(ElapsedText());
  if (m_task->TakeChanged() && m_refreshViews) m_refreshViews();
  // Checked before completion, so a task that failed and also reports done takes the failure path.
  m_failure = m_task->GetStatusText();
  if (!m_failure.empty()) {
    m_timer->stop();
    m_task->Join(false);
    // Hidden first, so the warning does not sit over a progress window that no longer moves.
    hide();
    QMessageBox::warning(parentWidget(), "Upload Drive Settings", QString::fromStdString(m_failure));
    // The base reject, because this class's reject only requests a stop.
    QDialog::reject();
    return;
  }
  if (progress < CWorkerThread::kProgressDone) return;
  m_timer->stop();
  m_task->Join(false);
  // A run that was cancelled closes with Cancel, even when the task reached done.
  if (m_stopping)
    QDialog::reject();
  else
    accept();
}

void CUploadDriveSettings::reject() {
  // A second Cancel while stopping changes nothing.
  if (m_stopping) return;
  // The worker stops after its current exchange; the timer then closes the window.
  m_stopping = true;
  m_task->RequestStop();
  m_status->setText("Stopping...");
}

bool RunUploadDriveSettings(CDriveApi& drive, CDriveSettings& snapshot, bool fast, std::function<void()> refreshViews,
                            QWidget* parent) {
  CUploadDriveSettings dialog(drive, snapshot, fast, std::move(refreshViews), parent);
  // exec returns Accepted only through accept, which OnTick calls for a run that finished without
  // a failure or a stop.
  return dialog.exec() == QDialog::Accepted;
}

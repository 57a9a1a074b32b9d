/*
 * Runs the drive operations offered by the main window's menu, each in a modal window over the
 * host's parent. Every command first waits briefly for any leftover steps tracked by the host's
 * task reaper to end. All commands except the cold start then connect to the drive under its lock
 * before opening a window. After the window closes, results go back through the host's optional
 * callbacks: ticked step choices go to storeChoices on OK, settingsStale or settingsDiscarded
 * report what happened to the settings snapshot, and refreshViews runs last.
 */
#include "ops/ui/OperationsMenu.h"

#include <QMessageBox>
#include <QWidget>

#include <chrono>
#include <thread>

#include "base/TaskReaper.h"
#include "base/ui/Progress.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "ops/LongOperationTasks.h"
#include "ops/ui/DownloadFirmware.h"
#include "ops/ui/OperationDialogs.h"

namespace {

constexpr const char* kBusyTitle = "Drive Busy";
// With these two values the drive gets at most ten reaps spaced 50 ms apart, so a busy drive is
// reported after about half a second of waiting.
constexpr int kPollerEndChecks = 10;
constexpr auto kPollerEndPause = std::chrono::milliseconds(50);

// A step left running by a cancelled dialog still has the drive: a new operation would wait
// behind it with the window frozen, so the operator is told instead.
bool DriveIsFree(const OperationsHost& host) {
  // Without a reaper nothing can be left running, so the drive counts as free.
  CTaskReaper* reaper = host.context.reaper;
  if (reaper == nullptr) return true;
  // A poller handed over a moment ago (the status page's) ends within its cycle.
  for (int wait = 0; wait < kPollerEndChecks; ++wait) {
    // Finished tasks are reaped first, so only tasks still running keep the count above zero.
    reaper->ReapFinished();
    if (reaper->Count() == 0) return true;
    std::this_thread::sleep_for(kPollerEndPause);
  }
  QMessageBox::information(host.parent, kBusyTitle,
                           "The drive is still busy with an operation that was cancelled in its window. "
                           "Try again once it has ended.");
  return false;
}

bool Connected(const OperationsHost& host) {
  // Connect runs while the lock object is alive, so no other user of the drive can interleave with
  // it; false ends the command without opening a window.
  CDriveLock lock(*host.context.drive);
  return host.context.drive->Connect();
}

void Refresh(const OperationsHost& host) {
  // Every host callback is optional; an empty one is skipped.
  if (host.refreshViews) host.refreshViews();
}

}  // namespace

void OpenSaveNV(const OperationsHost& host) {
  // The busy check comes first, so a drive still held by a cancelled step is not touched.
  if (!DriveIsFree(host) || !Connected(host)) return;
  CSaveNVDlg dialog(host.context, host.settings, host.parent);
  dialog.exec();
  Refresh(host);
}

void OpenLoadNV(const OperationsHost& host) {
  if (!DriveIsFree(host) || !Connected(host)) return;
  CLoadNVDlg dialog(host.context, host.parent);
  dialog.exec();
  Refresh(host);
}

void OpenColdStart(const OperationsHost& host) {
  // No Connected check here: the cold start window gets the context and handles the drive itself.
  if (!DriveIsFree(host)) return;
  CColdStartDlg dialog(host.context, host.settings, host.parent);
  // The check boxes are read after exec, while the dialog object still exists; a cancelled window
  // leaves the stored choices as they were.
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (ok && host.storeChoices) {
    OperationSettings choices = host.settings;
    choices.coldStartAlsoSaveNV = dialog.IsChecked(CColdStartDlg::kSaveBox);
    host.storeChoices(choices);
  }
  // A run that failed part-way may still have changed the drive.
  if ((ok || dialog.Failed()) && host.settingsStale) host.settingsStale(false);
  Refresh(host);
}

void OpenFactoryDefaults(const OperationsHost& host) {
  if (!DriveIsFree(host) || !Connected(host)) return;
  CSetFactoryDefaultsDlg dialog(host.context, host.settings, host.clearList, host.parent);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // This is read whatever the outcome, because a run that failed part-way also passes it to
  // settingsStale below.
  const bool cleared = dialog.IsChecked(CSetFactoryDefaultsDlg::kClearTasksBox);
  if (ok && host.storeChoices) {
    OperationSettings choices = host.settings;
    choices.setFactoryDefaultsAlsoClearsMTs = cleared;
    choices.setFactoryDefaultsAlsoSaveNV = dialog.IsChecked(CSetFactoryDefaultsDlg::kSaveBox);
    choices.setFactoryDefaultsAlsoColdStart = dialog.IsChecked(CSetFactoryDefaultsDlg::kColdStartBox);
    host.storeChoices(choices);
  }
  if ((ok || dialog.Failed()) && host.settingsStale) host.settingsStale(cleared);
  Refresh(host);
}

void EraseAllMotionTasksCommand(const OperationsHost& host) {
  // The question comes before any drive check, and No is the default button.
  if (QMessageBox::question(host.parent, "Z520 Tools", "Do you want to erase all motion tasks?",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!DriveIsFree(host) || !Connected(host)) return;
  CProgress::Setup setup;
  setup.title = "Erase All Motion Tasks";
  setup.cancelText = "Cancel Erase All MT";
  setup.settings = host.context.settings;
  setup.onWorkerChanged = host.refreshViews;
  // The erase task starts before the progress window exists, and the window follows that task
  // until it ends or is cancelled.
  const auto task =
      StartTask<CEraseAllMotionTasks>(*host.context.drive, longop::kEraseAllMotionTasksMenuDuration, host.clearList);
  CProgress progress(*task, setup, host.parent);
  progress.exec();
  const std::string failure = progress.Result();
  if (!failure.empty()) QMessageBox::warning(host.parent, "Erase All MT Failure", QString::fromStdString(failure));
  // This is called even after a failure or a cancel, because the erase may have run part-way.
  if (host.settingsStale) host.settingsStale(true);
  Refresh(host);
}

void OpenDownloadFirmware(const OperationsHost& host) {
  if (!DriveIsFree(host) || !Connected(host)) return;
  // The firmware window also gets the cold start duration and a way to record a failure message
  // with the host.
  CDownloadFirmware::Context context{host.context, host.settings.coldStartDuration, host.recordFailure};
  CDownloadFirmware dialog(context, host.parent);
  // Not read again here: the drive stays in download mode until it is switched off and on.
  const bool downloaded = dialog.exec() == QDialog::Accepted && dialog.Result().empty();
  if (downloaded && host.settingsDiscarded) host.settingsDiscarded();
  Refresh(host);
}

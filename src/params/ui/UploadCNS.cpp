/*
 * Asks for a target file and remembers its folder under a settings key. It then checks that the
 * file can be written and runs CUploadCNSTask under a progress window. The outcome decides the
 * message: a worker failure or a cancel each say the file was not changed, and success only
 * refreshes the views.
 */
#include "params/ui/UploadCNS.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <string>

#include "base/SettingsStore.h"
#include "base/ui/Progress.h"
#include "params/CNSTasks.h"

namespace {

constexpr std::string_view kDirectoryKey = "UploadCNSdirectory";

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void UploadCNSFileToComputer(const CnsWindowContext& context, QWidget* parent) {
  std::string directory;
  // With no settings store the folder is neither loaded nor saved.
  if (context.settings != nullptr) context.settings->ExchangeText(ExchangeDirection::Load, kDirectoryKey, directory);
  QFileDialog dialog(parent, "Upload CNS File to Computer", ToQString(directory),
                     "CNS files (*.cns);;All Files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("cns");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  const std::string target = path.toUtf8().toStdString();
  // Saved before the write check, so the folder of a refused target is still remembered.
  directory = QFileInfo(path).absolutePath().toUtf8().toStdString();
  if (context.settings != nullptr) context.settings->ExchangeText(ExchangeDirection::Save, kDirectoryKey, directory);

  std::string reason;
  if (!CanWriteFileAt(target, reason)) {
    QMessageBox::warning(parent, "Save File", ToQString(reason));
    return;
  }
  CUploadCNSTask task(*context.drive, std::filesystem::path(target));
  CProgress::Setup setup;
  setup.title = "Upload to Computer";
  setup.cancelText = "Cancel Upload";
  setup.settings = context.settings;
  setup.onWorkerChanged = context.refreshViews;
  const std::string failure = RunWithProgress(parent, task, [&task] { task.Transfer(); }, setup);
  // Recorded only when reads failed, there is an online drive and a callback is set, whether or
  // not the run later counts as failed.
  if (task.ReadsFailed() && context.onlineDrive != nullptr && context.recordFailure)
    context.recordFailure(std::string(CUploadCNSTask::kOperationName));
  if (!failure.empty()) {
    QMessageBox::warning(parent, "CNS Failure", ToQString(failure) + "\n" + path + " was not changed.");
    return;
  }
  // Views are refreshed after a cancelled upload as well as a completed one.
  if (context.refreshViews) context.refreshViews();
  if (!task.Completed()) {
    QMessageBox::information(parent, "Upload to Computer", "The upload was cancelled; " + path + " was not changed.");
    return;
  }
}

/*
 * Connects the navigation tree's offline commands to a collection of offline drives stored in one
 * file, guarded by a file lock that this editor keeps once it has it. Run sends each command to
 * its step. Adding a drive, from the wizard or from a CNS file, builds it outside the collection
 * and adds it only when the dialog succeeds, then saves and selects its tree item. Deleting a
 * drive, or downloading into one, first calls the releaseDrive hook. Every save goes through Save,
 * which retries the lock, refuses an automatic save while the collection holds saving back, and
 * reports each failure through the report hook.
 */
#include "status/ui/OfflineEditor.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidgetItem>

#include <unistd.h>

#include <vector>

#include "params/OfflineTransfer.h"
#include "params/ui/DownloadCNS.h"
#include "params/ui/UploadCNS.h"
#include "status/ui/OfflineDriveWizard.h"

namespace {

constexpr const char* kTitle = "Offline Drives";

// Passes the byte count, so the whole std::string, embedded zero bytes included, is read as UTF-8.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The holder text written with the lock carries this process's id, so the lock can say which
// process holds it.
std::string Holder() { return "z520octools (process " + std::to_string(::getpid()) + ")"; }

}  // namespace

COfflineEditor::COfflineEditor(QWidget* window, CNavigationTree* tree, CSettingsStore* settings,
                               std::filesystem::path folder, int backupDepth, Hooks hooks)
    : QObject(window),
      m_window(window),
      m_tree(tree),
      m_settings(settings),
      m_hooks(std::move(hooks)),
      m_collection(std::move(folder), backupDepth) {
  // Every offline item command from the tree comes through Run, together with the drive id of that
  // item.
  connect(m_tree, &CNavigationTree::offlineCommand, this, &COfflineEditor::Run);
}

// Nothing here releases the lock, so once held it stays held and later calls return at once. A
// failed attempt leaves its reason in m_lockProblem for the caller's message and is retried on the
// next save; a success clears an older reason.
bool COfflineEditor::HoldLock() {
  if (m_lock.IsHeld()) return true;
  if (m_lock.Acquire(m_collection.LockPath(), Holder(), m_lockProblem)) {
    m_lockProblem.clear();
    return true;
  }
  return false;
}

// A missing lock does not stop loading: the drives are read and shown anyway, and only saving
// waits. Problems are collected first, so a lock problem and a read problem can both be told.
void COfflineEditor::Load() {
  std::vector<std::string> problems;
  if (!HoldLock())
    problems.push_back(m_lockProblem + " The offline drives are shown as that program last saved them; changes made "
                                       "here are saved once it lets go of the file.");
  std::string message;
  if (!m_collection.Load(message)) problems.push_back(message);
  // Runs even when reading failed, showing whatever drives the collection holds.
  ShowBranches();
  // Told once the main window runs: a message box's event loop must not run while the window
  // is still being built.
  for (const std::string& problem : problems)
    QTimer::singleShot(0, this, [this, problem] { m_hooks.report(problem, kTitle); });
}

// Adds a tree item only for a drive that has none yet, so calling this again makes no duplicates.
// Items are keyed by the collection's id of the drive, not by its position.
void COfflineEditor::ShowBranches() {
  for (size_t i = 0; i < m_collection.Count(); ++i) {
    const int id = static_cast<int>(m_collection.IdOf(m_collection.At(i)));
    if (m_tree->OfflineDriveItem(id) == nullptr) m_tree->AddOfflineDrive(ToQString(m_collection.At(i)->Name()), id);
  }
}

CDriveOffline* COfflineEditor::Drive(int driveId) const {
  // A negative id gives null before the cast, which would otherwise turn -1 into a huge unsigned
  // id. An id no longer in the collection also gives null, and every caller returns quietly on
  // null.
  if (driveId < 0) return nullptr;
  const int index = m_collection.IndexOf(static_cast<uint32_t>(driveId));
  return index < 0 ? nullptr : m_collection.At(static_cast<size_t>(index));
}

void COfflineEditor::Run(OfflineCommand command, int driveId) {
  switch (command) {
    // The add and open commands ignore driveId; the other commands act on the drive it names.
    case OfflineCommand::kAddDrive:
      AddDrive();
      break;
    case OfflineCommand::kOpenCnsFile:
      OpenCnsFile();
      break;
    case OfflineCommand::kCreateCnsFile:
      CreateCnsFile(driveId);
      break;
    case OfflineCommand::kDownloadCnsFile:
      DownloadCnsFile(driveId);
      break;
    case OfflineCommand::kDeleteDrive:
      DeleteDrive(driveId);
      break;
    case OfflineCommand::kSaveDrives:
      SaveOnPurpose();
      break;
  }
}

// name is in and out: a refused name comes back as the dialog's starting text, so the operator can
// correct it rather than type it again. Only cancelling leaves the loop.
bool COfflineEditor::AskName(QString& name) {
  while (true) {
    bool ok = false;
    name = QInputDialog::getText(m_window, "Offline Drive Name", "Name of the new offline drive:", QLineEdit::Normal,
                                 name, &ok);
    if (!ok) return false;
    std::string reason;
    if (IsNewOfflineDriveNameValid(m_collection, name.toStdString(), reason)) return true;
    QMessageBox::warning(m_window, "Offline Drive Name", ToQString(reason));
  }
}

int COfflineEditor::AddToCollection(std::unique_ptr<CDriveOffline> drive) {
  // The name is read before the move, because the drive belongs to the collection afterwards.
  const QString name = ToQString(drive->Name());
  const int id = static_cast<int>(m_collection.Add(std::move(drive)));
  QTreeWidgetItem* item = m_tree->AddOfflineDrive(name, id);
  // A failed save is only reported; the drive stays in the collection and in the tree.
  Save(false);
  m_tree->setCurrentItem(item);
  return id;
}

void COfflineEditor::AddDrive() {
  QString name;
  if (!AskName(name)) return;
  // The drive points at the collection but is not in it until the wizard is accepted; on any other
  // result the unique_ptr destroys it on return.
  auto drive = std::make_unique<CDriveOffline>(&m_collection);
  drive->SetName(name.toStdString());
  {
    // The wizard lives in its own block, so it is destroyed, and the reads its reaper waits for
    // have ended, before the drive is moved into the collection.
    COfflineDriveWizard wizard(*drive, m_settings, m_hooks.report, m_window);
    if (wizard.exec() != QDialog::Accepted) return;
  }
  AddToCollection(std::move(drive));
}

void COfflineEditor::OpenCnsFile() {
  QString name;
  if (!AskName(name)) return;
  auto drive = std::make_unique<CDriveOffline>(&m_collection);
  drive->SetName(name.toStdString());
  const CnsWindowContext context = CnsContextFor(*drive);
  // Every outcome other than kDownloaded discards the new drive.
  if (OpenDownloadCNS(context, m_window) != CnsDownloadOutcome::kDownloaded) return;
  AddToCollection(std::move(drive));
}

// The CNS windows on an offline drive: no snapshot, no extra PDIDs, no enable states.
CnsWindowContext COfflineEditor::CnsContextFor(CDriveOffline& drive) const {
  CnsWindowContext context;
  context.drive = &drive;
  context.settings = m_settings;
  context.offlineDriveName = drive.Name();
  return context;
}

void COfflineEditor::CreateCnsFile(int driveId) {
  CDriveOffline* drive = Drive(driveId);
  if (drive == nullptr) return;
  const CnsWindowContext context = CnsContextFor(*drive);
  // Only writes the drive's values out; the drive is unchanged, so nothing is saved.
  UploadCNSFileToComputer(context, m_window);
}

void COfflineEditor::DownloadCnsFile(int driveId) {
  CDriveOffline* drive = Drive(driveId);
  if (drive == nullptr) return;
  const CnsWindowContext context = CnsContextFor(*drive);
  // The page shown may be reading this drive; it lets go while the file goes in.
  if (m_hooks.releaseDrive) m_hooks.releaseDrive(driveId);
  if (OpenDownloadCNS(context, m_window) == CnsDownloadOutcome::kDownloaded) {
    m_hooks.log("A CNS file was downloaded to the offline drive \"" + drive->Name() + "\".");
    Save(false);
  }
  // Called for every outcome: the page let go of the drive before the dialog opened and must read
  // it again, even when the download was cancelled.
  if (m_hooks.driveChanged) m_hooks.driveChanged(driveId);
}

QString COfflineEditor::DeleteQuestion(const QString& name) {
  return QString("Confirm deletion of offline drive '%1'\nPress Yes to delete or No to cancel.\n").arg(name);
}

void COfflineEditor::DeleteDrive(int driveId) {
  CDriveOffline* drive = Drive(driveId);
  if (drive == nullptr) return;
  // No is the default button, so Enter alone does not delete.
  const auto answer = QMessageBox::question(m_window, "Delete Offline Drive", DeleteQuestion(ToQString(drive->Name())),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // Pages let go first, then the tree item goes, and the drive is removed last, so nothing still
  // reads it when it is destroyed.
  if (m_hooks.releaseDrive) m_hooks.releaseDrive(driveId);
  m_tree->RemoveOfflineDrive(driveId);
  m_collection.Remove(static_cast<uint32_t>(driveId));
  Save(false);
}

bool COfflineEditor::SaveOnPurpose() { return Save(true); }

// The order matters: lock first, then the held check, then the write. onPurpose skips the held
// check and is passed on to the collection's own save.
bool COfflineEditor::Save(bool onPurpose) {
  if (!HoldLock()) {
    m_hooks.report(m_lockProblem + " The offline drives were not saved; they are kept here until the next save.", kTitle);
    return false;
  }
  std::string message;
  if (m_collection.IsSaveHeld() && !onPurpose) {
    m_hooks.report("The offline drives were not saved: " + m_collection.CurrentPath().string() +
                " was damaged when it was read, and saving would replace it by the drives that could be read. "
                "Right-click \"Offline Editor\" and choose \"Save Offline Drives\" to save them anyway.",
                   kTitle);
    return false;
  }
  if (!m_collection.Save(onPurpose, message)) {
    m_hooks.report(message, kTitle);
    return false;
  }
  return true;
}

// When saving is not held back, this is an ordinary automatic save. Otherwise the operator is
// asked, with No as the default, and only Yes writes.
void COfflineEditor::SaveAtShutdown() {
  if (!m_collection.IsSaveHeld()) {
    Save(false);
    return;
  }
  // The file was damaged at start: replacing it is the operator's decision, never automatic.
  const auto answer = QMessageBox::question(
      m_window, kTitle,
      QString("%1 was damaged when it was read, so the offline drives have not been saved.\n\nSave the %2 offline "
              "drive(s) shown now? The damaged file is kept as \"%3\".\nNo keeps the damaged file as it is and "
              "loses the changes made here.")
          .arg(ToQString(m_collection.CurrentPath().string()))
          .arg(m_collection.Count())
          .arg(ToQString(m_collection.BackupPath(1).filename().string())),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes) Save(true);
}

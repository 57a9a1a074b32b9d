#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>

#include "base/FileLock.h"
#include "params/OfflineCollection.h"
#include "status/ui/NavigationTree.h"

class CSettingsStore;
class QWidget;

// The offline editor of the navigation tree: the offline drives of OfflineDrives.xml as
// branches, and what their items do (create a drive with the configuration wizard, make one
// from a CNS file, save one as a CNS file, download a CNS file into one, delete one). It owns
// the collection and holds the lock beside the file from loading to the end, so z520ctl never
// writes the file while the drives are open here.
struct CnsWindowContext;

class COfflineEditor : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // A message for the operator (a box and the message log) with its title.
    std::function<void(const std::string& message, const std::string& title)> report;
    // A line for the message log only.
    std::function<void(const std::string& message)> log;
    // Before a drive goes: every view and page lets go of it and its reads end.
    std::function<void(int driveId)> releaseDrive;
    // The drive's values changed outside the page shown (a CNS download): the page reads again.
    std::function<void(int driveId)> driveChanged;
  };

  COfflineEditor(QWidget* window, CNavigationTree* tree, CSettingsStore* settings, std::filesystem::path folder,
                 int backupDepth, Hooks hooks);

  // Takes the lock, reads the file and shows a branch per drive; tells the operator which
  // drives a damaged file dropped and why.
  void Load();
  // The save at program end: writes when anything changed, unless the load dropped drives
  // and the operator has not saved on purpose since.
  void SaveAtShutdown();

  CDriveOffline* Drive(int driveId) const;
  COfflineCollection& Collection() { return m_collection; }
  void Run(OfflineCommand command, int driveId);

  // The steps of the commands, for the tree and the tests.
  void AddDrive();
  void OpenCnsFile();
  void CreateCnsFile(int driveId);
  void DownloadCnsFile(int driveId);
  void DeleteDrive(int driveId);
  // "Save Offline Drives": the operator's own save, which may replace a file that was damaged.
  bool SaveOnPurpose();

  // The name step; false when the operator cancelled. Refused names are explained and asked again.
  bool AskName(QString& name);
  static QString DeleteQuestion(const QString& name);
  const std::string& LockProblem() const { return m_lockProblem; }

 private:
  CnsWindowContext CnsContextFor(CDriveOffline& drive) const;
  bool Save(bool onPurpose);
  bool HoldLock();
  void ShowBranches();
  int AddToCollection(std::unique_ptr<CDriveOffline> drive);

  QWidget* m_window;
  CNavigationTree* m_tree;
  CSettingsStore* m_settings;
  Hooks m_hooks;
  COfflineCollection m_collection;
  CFileLock m_lock;
  std::string m_lockProblem;
};

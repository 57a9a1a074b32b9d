#pragma once

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <string>

#include "app/MainSettings.h"
#include "app/SettingsFile.h"
#include "app/ui/HelpWindow.h"
#include "comm/ui/PacketDecodeDlg.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "base/TaskReaper.h"
#include "params/DriveSettings.h"
#include "params/ExtraPdidSelection.h"
#include "base/WorkerThread.h"

class CZ520App;
class CMotorDatabase;
class COfflineEditor;
enum class OfflineCommand;
struct CnsWindowContext;

// "Save History" to a name without an extension writes NAME.htm, as the filter suggests.
QString WithHtmExtension(const QString& path);
class CSimulatedDrive;
class CNavigationTree;
class CStatusPanel;
class CStatusOfDriveView;
class CProfileConfigView;
class CConfigViews;
class QStackedWidget;
class CZ520View;
class QAction;
class QLabel;
class QTimer;

// The main window: owns the settings, the communication history and the online drive for
// the whole run, the menus, and the splitter with the navigation tree and the view.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(CZ520App& app, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CTrace& Trace() { return m_trace; }
  CDriveApi& Drive() { return *m_drive; }
  CSettingsFile& SettingsFile() { return m_settingsFile; }
  const CMainSettings& Settings() const { return m_settings; }
  CMainSettings& MutableSettings() { return m_settings; }
  CTaskReaper& Reaper() { return m_reaper; }
  // The snapshot of the online drive's settings, and reading it again once the drive changed.
  const CDriveSettings& DriveSettings() const { return m_driveSettings; }
  void ReadDriveSettingsAgain(bool motionTasksCleared = false) { OnUploadDriveSettings(motionTasksCleared); }
  void DiscardDriveSettings();
  CZ520View* View() const { return m_view; }
  CNavigationTree* Navigation() const;
  CStatusPanel* Panel() const { return m_panel; }
  CStatusOfDriveView* StatusView() const { return m_statusView; }
  // The page the right pane shows: the main view or the drive's status.
  QWidget* CurrentPage() const;
  CPacketDecodeDlg* PacketDecoder() const { return m_packetDecode; }
  COfflineEditor* OfflineEditor() const { return m_offlineEditor; }
  // The motor database, read from the data folder on first use.
  CMotorDatabase& MotorDatabase();
  // Menu actions by their text without "&" (for the commands and the tests).
  QAction* Action(const QString& text) const;

  // Saves the most recent 1000 history entries beside the settings, named after the time and
  // the failed operation; nothing when the operator turned failure recording off.
  void RecordFailure(const std::string& operationName);

  struct MenuItem;

 protected:
  void closeEvent(class QCloseEvent* event) override;
  void showEvent(class QShowEvent* event) override;

 private:
  void LoadSettings();
  void StartSimulatedDrive();
  void CreateDrive();
  void BuildMenus();
  QAction* AddAction(class QMenu* menu, const MenuItem& item);
  void BuildToolBar();
  void RestorePlacement();
  void SaveSettingsFile(const std::string& title);
  void StoreSettings();
  void UpdateStatusBar();

  void AttachDrive();
  void DetachDrive();
  void ShowPage(int code, int driveId);
  // The drive of a navigation item: the online drive once detected, or an offline drive.
  CDriveBase* DriveOfItem(int driveId) const;
  void ReleaseOfflineDrive(int driveId);
  bool RunOnSelectedOfflineDrive(OfflineCommand command);
  std::function<std::pair<int, int>()> EnableStates() const;
  std::function<void()> RefreshView() const;
  void SetDriveDetected(bool detected);
  QString PortText() const;

  void OnShowHistory(bool checked);
  void OnPacketDecode();
  void KeepBelowMenus(QWidget& window) const;
  void OnCommConfiguration();
  void OnCommScan();
  void OnRecordSelected(qint64 record, bool open);
  void OnSaveHistory();
  void OnClearHistory();
  void OnEditOptions(int page = -1);
  void OnHelp(int page);
  void OnAbout();
  CnsWindowContext CnsContext();
  void OnUploadDriveSettings(bool motionTasksCleared = false);
  void OnEditPDIDsToTransfer();

  CZ520App& m_app;
  CSettingsFile m_settingsFile;
  CMainSettings m_settings;
  CTrace m_trace{25000};
  std::unique_ptr<CSimulatedDrive> m_simulated;
  std::unique_ptr<CDriveApi> m_drive;
  // Declared after the drive: tasks that outlive their window may still be using it.
  CTaskReaper m_reaper;
  bool m_settingsNotSavedSaid = false;
  bool m_driveDetected = false;
  // The snapshot is being read, or was read completely since the drive was last found: a
  // drive that comes back after a cold start is not read twice.
  bool m_uploadingSettings = false;
  bool m_settingsCurrent = false;

  CStatusPanel* m_panel = nullptr;
  CZ520View* m_view = nullptr;
  CStatusOfDriveView* m_statusView = nullptr;
  CProfileConfigView* m_profileView = nullptr;
  QStackedWidget* m_pages = nullptr;
  std::unique_ptr<CConfigViews> m_configViews;
  // The port the simulated drive was put on when the settings named none.
  int m_simulatedDefaultPort = 0;
  QPointer<CPacketDecodeDlg> m_packetDecode;
  QPointer<CHelpWindow> m_help;
  QLabel* m_connectionLabel = nullptr;
  std::map<QString, QAction*> m_actions;
  // The online drive's snapshot and the extra PDIDs of CNS transfers.
  CDriveSettings m_driveSettings;
  CExtraPdidSelection m_extraPdids;
  COfflineEditor* m_offlineEditor = nullptr;
  // The offline drive the profile view works on (-1 for the online drive).
  int m_profileDriveId = -1;
  std::unique_ptr<CMotorDatabase> m_motorDatabase;
};

/*
 * Builds and runs the program's main window. The constructor loads settings, starts the simulated
 * drive when asked, creates the drive interface, lays out the status panel beside a stack of
 * pages, builds menus and a toolbar from one table, and attaches the drive last. Menu commands go
 * through a Command-to-handler map. Most open windows that share m_drive, m_settingsFile, the
 * m_trace history and the m_driveSettings snapshot. Navigation selections reach ShowPage, which
 * decides which page owns the drive. m_driveDetected, m_settingsCurrent and m_uploadingSettings
 * decide when the settings snapshot is uploaded again. Pages and pollers must let go of the drive
 * before its port closes or it is replaced.
 */
#include "app/ui/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cstdlib>

#include "app/FailureRecord.h"
#include "app/PortDeviceSettings.h"
#include "app/ui/EditOptions.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/OperationsHostFor.h"
#include "status/ui/NavigationTree.h"
#include "app/ui/Z520App.h"
#include "app/ui/Z520View.h"
#include "comm/MessageLog.h"
#include "comm/NetworkSerialLine.h"
#include "comm/PortDevices.h"
#include "comm/ui/HistoryView.h"
#include "base/ui/MessageDialog.h"
#include "comm/ui/PacketDecodeDlg.h"
#include "comm/ui/PingDlg.h"
#include "comm/ui/PingScanDlg.h"
#include "ops/ui/Jog.h"
#include "ops/ui/ProfileConfigView.h"
#include "scope/ui/DigitalScope.h"
#include "params/MotorDatabase.h"
#include "params/ui/DownloadCNS.h"
#include "params/ui/MotorDatabaseEditor.h"
#include "params/ui/EditPDIDsToTransfer.h"
#include "params/ui/UploadCNS.h"
#include "params/ui/UploadDriveSettings.h"
#include "status/ui/DiagnosticsWindows.h"
#include "config/ui/ConfigViews.h"
#include "status/ui/StatusOfDriveView.h"
#include "status/ui/OfflineEditor.h"
#include "status/ui/StatusPanel.h"
#include "sim/SimulatedDrive.h"

namespace {

// Passed with each automatic failure record's SaveHtml call in RecordFailure; the user's Save
// History passes 0 instead.
constexpr int kFailureRecordEntries = 1000;
// Used for both the simulated line and the drive whenever the stored baud rate is 0.
constexpr uint32_t kDefaultBaud = 38400;
// Size used when no stored placement fits on a current screen.
constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 720;
constexpr const char* kTitle = "Z520OCTools Version 0.1";

// One value per menu feature. AddAction maps each one except kNone to its handler.
enum class Command {
  kNone,
  kExit,
  kShowHistory,
  kPacketDecode,
  kSaveHistory,
  kClearHistory,
  kCommConfiguration,
  kCommScan,
  kEditOptions,
  kHelpContents,
  kHelpIndex,
  kHelpSearch,
  kAbout,
  kToolbar,
  kStatusBar,
  kJog,
  kSaveNV,
  kLoadNV,
  kColdStart,
  kFactoryDefaults,
  kEraseAllMotionTasks,
  kDownloadFirmware,
  kDigitalScope,
  kDownloadCNS,
  kUploadCNS,
  kEditPDIDsToTransfer,
  kUploadDriveSettings,
  kQueryAndEdit,
  kEditParameters,
  kVariableBrowser,
  kDiagnostics,
  kMotorDatabaseEditor,
};

}  // namespace

// One menu entry: its exact text, the command behind it (kNone: the feature is not there
// yet and the item stays disabled), whether it is a check item, whether a separator precedes
// it, and whether only the in-house flag shows it.
struct CMainFrame::MenuItem {
  // Text as shown, with '&' marking the mnemonic; m_actions keys it with the '&' removed.
  const char* text;
  Command command;
  bool checkable = false;
  bool separatorBefore = false;
  bool inHouseOnly = false;
};

namespace {

// Only used for the table in BuildMenus: a menu title and its items in display order.
struct Menu {
  const char* title;
  std::initializer_list<CMainFrame::MenuItem> items;
};

}  // namespace

// Both sides drop '&', so Action("Show History") and Action("Show &History") find the same entry.
// Unknown text gives nullptr.
QAction* CMainFrame::Action(const QString& text) const {
  const auto it = m_actions.find(QString(text).remove('&'));
  return it == m_actions.end() ? nullptr : it->second;
}

// m_settings must be loaded before the simulated drive and CreateDrive read it. The simulated
// drive starts first so that its port override is in place when the drive is created.
CMainFrame::CMainFrame(CZ520App& app, QWidget* parent) : QMainWindow(parent), m_app(app) {
  setWindowTitle(kTitle);
  LoadSettings();
  m_trace.SetMessageLog(std::make_unique<CMessageLog>(CMessageLog::PathIn(m_app.DataFolder())));
  InstallMessageDialog(m_trace, this);
  if (m_app.Options().simulate) StartSimulatedDrive();
  CreateDrive();

  // The panel is told the application is not running until showEvent.
  m_panel = new CStatusPanel;
  m_panel->SetApplicationRunning(false);
  m_view = new CZ520View(m_trace);
  m_statusView = new CStatusOfDriveView;
  m_statusView->SetReaper(&m_reaper);
  // The stack starts with the main view, the status view and the profile view; CConfigViews adds
  // its own pages to the same stack.
  m_pages = new QStackedWidget;
  m_pages->addWidget(m_view);
  m_pages->addWidget(m_statusView);
  m_profileView = new CProfileConfigView(&m_settingsFile);
  m_pages->addWidget(m_profileView);
  m_configViews = std::make_unique<CConfigViews>(
      m_pages, &m_reaper, [this](const std::string& message, const std::string& title) { m_trace.ReportMessage(message, title); });
  auto* splitter = new QSplitter;
  splitter->addWidget(m_panel);
  // A page taller or wider than a laptop screen scrolls, so the window still fits 1366 x 768.
  auto* pageScroller = new QScrollArea;
  pageScroller->setWidget(m_pages);
  pageScroller->setWidgetResizable(true);
  pageScroller->setFrameShape(QFrame::NoFrame);
  splitter->addWidget(pageScroller);
  splitter->setStretchFactor(1, 1);
  // Example: a panel whose preferred width is 300 gets {300, 840}; a narrower hint still gets 260.
  splitter->setSizes({std::max(260, m_panel->sizeHint().width()), 840});
  setCentralWidget(splitter);
  m_view->SetShowHistory(m_settings.showHistory);
  m_view->SetDriveDetected(false);
  connect(m_panel, &CStatusPanel::driveDetectedChanged, this, &CMainFrame::SetDriveDetected);
  connect(m_panel, &CStatusPanel::connectionChanged, this, &CMainFrame::UpdateStatusBar);
  connect(m_panel, &CStatusPanel::commandFailed, this, [this](const QString& message, const QString& title) {
    m_trace.ReportMessage(message.toStdString(), title.toStdString());
  });
  connect(Navigation(), &CNavigationTree::viewRequested, this, &CMainFrame::ShowPage);
  // Callbacks, in order: report a message, log a message, release a drive, and show again the page
  // of the item currently selected in the navigation tree.
  m_offlineEditor = new COfflineEditor(
      this, Navigation(), &m_settingsFile, m_app.DataFolder(), m_settings.numberBackupLevels,
      {[this](const std::string& message, const std::string& title) { m_trace.ReportMessage(message, title); },
       [this](const std::string& message) { m_trace.LogMessage(message); },
       [this](int driveId) { ReleaseOfflineDrive(driveId); },
       [this](int) { ShowPage(CNavigationTree::CodeOf(Navigation()->currentItem()), CNavigationTree::DriveIdOf(Navigation()->currentItem())); }});
  m_offlineEditor->Load();
  // A change on the status page repaints the main view.
  connect(m_statusView, &CStatusOfDriveView::changed, m_view, qOverload<>(&QWidget::update));
  connect(m_view->History(), &CHistoryView::recordSelected, this, [this](qint64 n) { OnRecordSelected(n, false); });
  connect(m_view->History(), &CHistoryView::recordActivated, this, [this](qint64 n) { OnRecordSelected(n, true); });

  BuildMenus();
  BuildToolBar();
  m_connectionLabel = new QLabel;
  statusBar()->addPermanentWidget(m_connectionLabel);
  UpdateStatusBar();
  RestorePlacement();

  // Help > Contents falls back to the built-in copy, so a failed write needs no box.
  QString helpError;
  if (!m_app.ExtractHelpFile(helpError)) m_trace.LogMessage(helpError.toStdString());
  // Deferred to the event loop, so the decoder reopens only after the constructor has finished.
  if (m_settings.packetDecodeShow) QTimer::singleShot(0, this, &CMainFrame::OnPacketDecode);

  // The port opens only after every view that listens to the panel exists.
  AttachDrive();
}

CMainFrame::~CMainFrame() {
  // Pollers and tasks stop before the drive they use goes.
  m_profileView->SetDrive(nullptr, nullptr, {});
  m_statusView->SetDrive(nullptr, {});
  m_configViews->Leave();
  m_panel->SetDrive(nullptr, {});
  CloseDriveWindows(*this, *m_pages);
  m_reaper.JoinAll(true);
  // Windows store their settings when they close; they go while the settings file and the
  // drive are still here, not after this frame's members as Qt's child deletion would have it.
  delete takeCentralWidget();
  delete m_packetDecode;
  delete m_help;
  // The drive goes before the history it records into.
  m_drive.reset();
  // Reset after the drive, whose port may be the simulated drive's pseudo-terminal.
  m_simulated.reset();
}

// Command-line port mappings are parsed after the stored port devices, so a mapping given at start
// replaces a stored one for that port.
void CMainFrame::LoadSettings() {
  m_settingsFile.Load(m_app.SettingsPath());
  m_settings = LoadMainSettings(m_settingsFile);
  LoadPortDeviceSettings(m_settingsFile, PortDevices());
  for (const auto& mapping : m_app.Options().portDevices) PortDevices().ParseOverride(mapping);
  m_extraPdids.FromList(m_settings.extraPDIDs);
}

// The simulated drive answers on a pseudo-terminal, which takes the place of the configured
// port (COM1 when none is configured) so that every window reaches it like a real drive.
void CMainFrame::StartSimulatedDrive() {
  SimDriveOptions driveOptions;
  // The simulated drive answers at the address the drive interface will use.
  driveOptions.address = static_cast<uint8_t>(m_settings.modbusAddress);
  SimLineOptions lineOptions;
  lineOptions.baudRate = m_settings.baudRate != 0 ? static_cast<uint32_t>(m_settings.baudRate) : kDefaultBaud;
  // At wire speed the windows behave, and cost, what they will on a real line.
  lineOptions.pace = true;
  m_simulated = std::make_unique<CSimulatedDrive>(driveOptions, lineOptions);
  if (!m_simulated->Start()) {
    m_trace.ReportMessage("The simulated drive could not be started.", "Simulated Drive");
    return;
  }
  // Example: no configured port gives CPortDevices::kFirstPort, which is remembered in
  // m_simulatedDefaultPort. CreateDrive then uses it, and StoreSettings never writes it back as
  // the operator's choice.
  const int port = m_settings.commPort != 0 ? m_settings.commPort : CPortDevices::kFirstPort;
  if (m_settings.commPort == 0) m_simulatedDefaultPort = port;
  PortDevices().SetOverride(port, m_simulated->DevicePath());
}

void CMainFrame::CreateDrive() {
  // Example: a stored baud rate of 0 gives 38400.
  const uint32_t baud = m_settings.baudRate != 0 ? static_cast<uint32_t>(m_settings.baudRate) : kDefaultBaud;
  // With no configured port, the port borrowed for the simulated drive is used.
  const int port = m_settings.commPort != 0 ? m_settings.commPort : m_simulatedDefaultPort;
  m_drive = std::make_unique<CDriveApi>(
      port, baud, static_cast<uint8_t>(m_settings.modbusAddress), m_settings.commportRetries,
      CDriveApi::Waits{m_settings.setMotionTaskDelay, m_settings.getNextDataPkgDelay, m_settings.downloadFWRequestDelay});
  m_drive->SetHistory(&m_trace);
  // A slow line's notice (the wait for answers grew) goes to the message log; it comes from workers.
  m_drive->SetNoticeSink([this](const std::string& notice) { m_trace.LogMessage(notice); });
  m_drive->SetPollingUnlogged(m_settings.doNotLogPollingThreads);
  m_drive->SetLineEcho(m_settings.lineEcho);
}

void CMainFrame::BuildMenus() {
  // Positional fields after the command are checkable, separatorBefore and inHouseOnly. For
  // example, {"E&xit", Command::kExit, false, true} puts a separator before Exit, and Scan is
  // shown only in-house.
  const Menu menus[] = {
      {"&File",
       {{"&Download CNS File to Drive", Command::kDownloadCNS},
        {"&Upload CNS File to Computer", Command::kUploadCNS},
        {"Edit PDIDs To Transfer", Command::kEditPDIDsToTransfer},
        {"E&xit", Command::kExit, false, true}}},
      {"&Tools",
       {{"Query and Edit Parameters", Command::kQueryAndEdit},
        {"Variable Browser", Command::kVariableBrowser},
        {"Jog", Command::kJog},
        {"Digital Software Oscilloscope", Command::kDigitalScope},
        {"Erase All Motion Tasks", Command::kEraseAllMotionTasks, false, true},
        {"Upload Drive Settings", Command::kUploadDriveSettings},
        {"&Cold Start Drive", Command::kColdStart},
        {"&Save Drive Parameters to Permanent Memory (NVSAVE)", Command::kSaveNV},
        {"Up&load Drive Parameters from Permanent Memory (NVLOAD)", Command::kLoadNV},
        {"&Reset Drive to Factory Defaults (UNCONFIGURE)", Command::kFactoryDefaults},
        {"Motor Database Editor", Command::kMotorDatabaseEditor, false, true},
        {"Edit &Options", Command::kEditOptions},
        {"Quick Setup Configuration Wizard", Command::kNone}}},
      {"&Communication", {{"Configuration", Command::kCommConfiguration}, {"Scan", Command::kCommScan, false, false, true}}},
      {"&Advanced",
       {{"Save History", Command::kSaveHistory},
        {"Clear History", Command::kClearHistory},
        {"&Edit Parameters", Command::kEditParameters, false, true},
        {"Diagnostics Wizard", Command::kDiagnostics},
        {"&Download New Firmware to Drive", Command::kDownloadFirmware}}},
      {"&View",
       {{"&Toolbar", Command::kToolbar, true},
        {"&Status Bar", Command::kStatusBar, true},
        {"Show &History", Command::kShowHistory, true, true},
        {"Packet &Decode", Command::kPacketDecode}}},
      {"&Help",
       {{"Contents", Command::kHelpContents},
        {"Index", Command::kHelpIndex},
        {"Search", Command::kHelpSearch},
        {"&About Z520OC Tools", Command::kAbout, false, true}}},
  };
  for (const auto& menu : menus) {
    QMenu* qmenu = menuBar()->addMenu(menu.title);
    for (const auto& item : menu.items) {
      // In-house-only items are never created, so Action() returns nullptr for their text in other
      // builds.
      if (item.inHouseOnly && !m_app.InHouse()) continue;
      AddAction(qmenu, item);
    }
  }
  // Check marks start from the stored setting; the toolbar and status bar always start shown.
  Action("Show History")->setChecked(m_settings.showHistory);
  Action("Toolbar")->setChecked(true);
  Action("Status Bar")->setChecked(true);
}

QAction* CMainFrame::AddAction(QMenu* menu, const MenuItem& item) {
  if (item.separatorBefore) menu->addSeparator();
  QAction* action = menu->addAction(item.text);
  action->setCheckable(item.checkable);
  // Registered before the kNone test, so disabled items can be found too. A second item with the
  // same text would replace the first in the map.
  m_actions[QString(item.text).remove('&')] = action;
  if (item.command == Command::kNone) {
    action->setEnabled(false);
    action->setToolTip("Not available in this version yet");
    return action;
  }
  using Handler = std::function<void(bool)>;
  // Every Command except kNone has an entry, so at() below finds one for each item that gets this
  // far.
  const std::map<Command, Handler> handlers = {
      {Command::kExit, [this](bool) { close(); }},
      {Command::kShowHistory, [this](bool checked) { OnShowHistory(checked); }},
      {Command::kPacketDecode, [this](bool) { OnPacketDecode(); }},
      {Command::kSaveHistory, [this](bool) { OnSaveHistory(); }},
      {Command::kClearHistory, [this](bool) { OnClearHistory(); }},
      {Command::kCommConfiguration, [this](bool) { OnCommConfiguration(); }},
      {Command::kCommScan, [this](bool) { OnCommScan(); }},
      {Command::kEditOptions, [this](bool) { OnEditOptions(); }},
      {Command::kHelpContents, [this](bool) { OnHelp(0); }},
      {Command::kHelpIndex, [this](bool) { OnHelp(1); }},
      {Command::kHelpSearch, [this](bool) { OnHelp(2); }},
      {Command::kAbout, [this](bool) { OnAbout(); }},
      {Command::kToolbar, [this](bool checked) {
         // Covers every toolbar child, not only the one BuildToolBar makes.
         for (auto* bar : findChildren<QToolBar*>()) bar->setVisible(checked);
       }},
      {Command::kStatusBar, [this](bool checked) { statusBar()->setVisible(checked); }},
      {Command::kJog, [this](bool) { OpenJog(this, *m_drive, &m_settingsFile, {EnableStates(), RefreshView()}); }},
      {Command::kSaveNV, [this](bool) { OpenSaveNV(OperationsHostFor(*this)); }},
      {Command::kLoadNV, [this](bool) { OpenLoadNV(OperationsHostFor(*this)); }},
      {Command::kColdStart, [this](bool) { OpenColdStart(OperationsHostFor(*this)); }},
      {Command::kFactoryDefaults, [this](bool) { OpenFactoryDefaults(OperationsHostFor(*this)); }},
      {Command::kEraseAllMotionTasks, [this](bool) { EraseAllMotionTasksCommand(OperationsHostFor(*this)); }},
      {Command::kDownloadFirmware, [this](bool) { OpenDownloadFirmware(OperationsHostFor(*this)); }},
      {Command::kDigitalScope, [this](bool) {
         // The scope gets the shared drive, settings, history, a failure recorder, an empty
         // argument, an opener for Edit Options at the scope page, and the settings snapshot.
         OpenDigitalScope(this, {*m_drive, m_settingsFile, m_trace, [this](const std::string& name) { RecordFailure(name); },
                                 {}, [this] { OnEditOptions(CEditOptions::kDigitalScopePage); }, &m_driveSettings});
       }},
      {Command::kDownloadCNS,
       [this](bool) {
         // The download wrote its tasks into the snapshot; the Motion Tasks page shows them.
         if (!RunOnSelectedOfflineDrive(OfflineCommand::kDownloadCnsFile) &&
             OpenDownloadCNS(CnsContext(), this) != CnsDownloadOutcome::kNotDone)
           m_profileView->Refresh(false);
       }},
      {Command::kUploadCNS,
       [this](bool) {
         // Runs on the selected offline drive when there is one; otherwise uploads from the online
         // drive.
         if (!RunOnSelectedOfflineDrive(OfflineCommand::kCreateCnsFile)) UploadCNSFileToComputer(CnsContext(), this);
       }},
      {Command::kEditPDIDsToTransfer, [this](bool) { OnEditPDIDsToTransfer(); }},
      {Command::kUploadDriveSettings, [this](bool) { OnUploadDriveSettings(); }},
      {Command::kQueryAndEdit,
       [this](bool) { OpenQueryAndEdit(*this, *m_drive, &m_settingsFile, m_drive->PortNumber(), true); }},
      {Command::kEditParameters,
       [this](bool) { OpenQueryAndEdit(*this, *m_drive, &m_settingsFile, m_drive->PortNumber(), false); }},
      {Command::kVariableBrowser, [this](bool) { OpenVariableBrowser(*this, *m_drive, &m_settingsFile, &m_driveSettings); }},
      {Command::kDiagnostics, [this](bool) { ShowDiagnosticsPage(*m_pages, *m_drive); }},
      {Command::kMotorDatabaseEditor,
       [this](bool) {
         OpenMotorDatabaseEditor(*this, MotorDatabase(), &m_settingsFile,
                                 [this](const std::string& message, const std::string& title) { m_trace.ReportMessage(message, title); });
       }},
  };
  // The bool passed to each handler is the triggered signal's checked state, used by the check
  // items.
  connect(action, &QAction::triggered, this, handlers.at(item.command));
  return action;
}

void CMainFrame::BuildToolBar() {
  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("MainToolBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The toolbar reuses the menu's QAction objects, so check marks and enabled states stay the same
  // in both places.
  for (const char* text : {"Show History", "Packet Decode", "Save History", "Clear History", "Contents"})
    bar->addAction(Action(text));
}

void CMainFrame::RestorePlacement() {
  const QRect saved(m_settings.mainWindowX, m_settings.mainWindowY, m_settings.mainWindowWidth, m_settings.mainWindowHeight);
  // Placed only when x and y are not -1 and both sizes are positive.
  const bool placed = saved.x() != -1 && saved.y() != -1 && saved.width() > 0 && saved.height() > 0;
  bool onScreen = false;
  for (const QScreen* screen : QGuiApplication::screens())
    onScreen = onScreen || screen->availableGeometry().contains(saved);
  if (placed && onScreen) {
    setGeometry(saved);
    return;
  }
  // Off the screens (a second monitor gone) or never placed: the window system decides.
  resize(kDefaultWidth, kDefaultHeight);
}

void CMainFrame::StoreSettings() {
  const QRect g = geometry();
  m_settings.mainWindowX = g.x();
  m_settings.mainWindowY = g.y();
  m_settings.mainWindowWidth = g.width();
  m_settings.mainWindowHeight = g.height();
  // The port the simulated drive borrowed is not one the operator chose.
  if (m_drive->PortNumber() != m_simulatedDefaultPort) m_settings.commPort = m_drive->PortNumber();
  m_settings.baudRate = static_cast<int>(m_drive->BaudRate());
  m_settings.modbusAddress = m_drive->SlaveAddress();
  m_settings.showHistory = Action("Show History")->isChecked();
  // Read while the decoder is still open; closeEvent calls this before it closes that window.
  m_settings.packetDecodeShow = m_packetDecode && m_packetDecode->isVisible();
  m_settings.ExchangeMainSettings(m_settingsFile, true, false);
  SaveSettingsFile("Settings");
}

// A settings file the user made read-only is left alone; saying so once is enough.
void CMainFrame::SaveSettingsFile(const std::string& title) {
  // m_settingsNotSavedSaid stays set for the rest of the run, so later failed saves stay silent.
  if (m_settingsFile.Save() || m_settingsNotSavedSaid) return;
  m_settingsNotSavedSaid = true;
  m_trace.ReportMessage("The settings were not saved to " + m_settingsFile.Path().string() + ": " +
                            m_settingsFile.LastError().message() +
                            ". Make the file writable to keep changes; until then they last until the program ends.",
                        title);
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Set here rather than in the constructor, so the panel counts as running only once the window
  // is on screen.
  m_panel->SetApplicationRunning(true);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Order matters: the profile page leaves the drive, every page lets go of the offline drives,
  // the offline editor saves, and only then are settings stored and child windows closed.
  m_profileView->Leave();
  ReleaseOfflineDrive(navcode::kOnlineDriveId);
  m_offlineEditor->SaveAtShutdown();
  // The motor database exists only if MotorDatabase() was called, so an unopened database is not
  // saved.
  if (m_motorDatabase)
    SaveMotorDatabaseAtShutdown(this, *m_motorDatabase, [this](const std::string& message, const std::string& title) {
      m_trace.ReportMessage(message, title);
    });
  m_panel->SetApplicationRunning(false);
  StoreSettings();
  if (m_packetDecode) m_packetDecode->close();
  if (m_help) m_help->close();
  event->accept();
}

void CMainFrame::UpdateStatusBar() {
  // Port number 0 with no device path means no port has been chosen.
  if (m_drive->PortNumber() == 0 && m_drive->DevicePath().empty()) {
    m_connectionLabel->setText("No port chosen: choose one in Communication > Configuration");
    return;
  }
  const QString device = QString::fromStdString(m_drive->DevicePath());
  const bool simulated = m_simulated && m_simulated->DevicePath() == m_drive->DevicePath();
  // Example result: "COM3 (path)  38400 baud  address 1  drive detected", with "Simulated drive on
  // " in front when the drive uses the simulated device.
  const QString where = QString("%1COM%2 (%3)").arg(simulated ? "Simulated drive on " : "").arg(m_drive->PortNumber()).arg(device);
  QString connection = m_panel->ConnectionState();
  // The panel's own connection text wins; only when it is empty does the detection flag choose the
  // text.
  if (connection.isEmpty()) connection = m_driveDetected ? "drive detected" : "no answer";
  m_connectionLabel->setText(QString("%1  %2 baud  address %3  %4")
                                 .arg(where)
                                 .arg(m_drive->BaudRate())
                                 .arg(m_drive->SlaveAddress())
                                 .arg(connection));
}

std::function<std::pair<int, int>()> CMainFrame::EnableStates() const {
  // Captures the panel pointer rather than this.
  return [panel = m_panel] { return std::pair{panel->GetHardwareState(), panel->GetSoftwareState()}; };
}

std::function<void()> CMainFrame::RefreshView() const {
  return [view = m_view] { view->update(); };
}

CNavigationTree* CMainFrame::Navigation() const { return m_panel->Tree(); }

QString CMainFrame::PortText() const { return QString::fromStdString(NavigationPortText(m_drive->PortNumber())); }

QWidget* CMainFrame::CurrentPage() const { return m_pages->currentWidget(); }

// "Status" of the online drive shows its status page, whose poller runs only while it is
// shown; the configuration items show their view; every other item shows the main view.
void CMainFrame::ShowPage(int code, int driveId) {
  // Config views release the drive unless the new code is one of theirs.
  if (m_configViews->ViewOfCode(code) == nullptr) m_configViews->Leave();
  // The status page needs the online drive and a detected drive; otherwise the code falls through
  // to the other cases.
  const bool status = code == navcode::kStatus && driveId == navcode::kOnlineDriveId && m_driveDetected;
  if (status) {
    if (!m_statusView->HasDrive())
      m_statusView->SetDrive(m_drive.get(), QString::fromStdString(CommunicationText(m_drive->PortNumber(), m_drive->SlaveAddress())));
    m_pages->setCurrentWidget(m_statusView);
    return;
  }
  // nullptr when the online drive is not detected or the offline id is unknown, so the summary and
  // profile pages are skipped for it.
  CDriveBase* drive = DriveOfItem(driveId);
  if (code == navcode::kSummary && drive != nullptr) {
    // Each branch below first clears the status view's drive, which stops its poller.
    m_statusView->SetDrive(nullptr, {});
    ShowConfigSummaryPage(*m_pages, *drive, &m_settingsFile);
    return;
  }
  m_statusView->SetDrive(nullptr, {});
  if (code == navcode::kProfileSetup && drive != nullptr) {
    // Switching to another drive's profile makes the page leave the old one before taking the new
    // one.
    if (m_profileView->HasDrive() && m_profileDriveId != driveId) m_profileView->Leave();
    // Until the upload has read every task the online page reads the drive itself.
    if (!m_profileView->HasDrive()) {
      const bool online = driveId == navcode::kOnlineDriveId;
      if (online)
        m_profileView->SetDrive(drive, &m_driveSettings, {EnableStates(), RefreshView()});
      else
        m_profileView->SetDrive(drive, nullptr, {});
      m_profileDriveId = driveId;
    }
    m_pages->setCurrentWidget(m_profileView);
    return;
  }
  // From here on, the profile page and the status view no longer hold a drive.
  m_profileView->Leave();
  if (QWidget* configuration = m_configViews->Show(code, drive)) {
    m_pages->setCurrentWidget(configuration);
    return;
  }
  // Threads that have finished are collected whenever the main view comes back.
  m_reaper.ReapFinished();
  m_view->SetShowHistory(m_settings.showHistory);
  m_pages->setCurrentWidget(m_view);
}

CDriveBase* CMainFrame::DriveOfItem(int driveId) const {
  // The online drive counts only while it is detected.
  if (driveId == navcode::kOnlineDriveId) return m_driveDetected ? m_drive.get() : nullptr;
  return m_offlineEditor != nullptr ? m_offlineEditor->Drive(driveId) : nullptr;
}

// The CNS commands of the File menu work on the offline drive whose item is selected.
bool CMainFrame::RunOnSelectedOfflineDrive(OfflineCommand command) {
  const int driveId = CNavigationTree::DriveIdOf(Navigation()->currentItem());
  // Returns false when the selected item is not an offline drive, so the caller falls back to the
  // online drive.
  if (m_offlineEditor->Drive(driveId) == nullptr) return false;
  m_offlineEditor->Run(command, driveId);
  return true;
}

// Every page lets go of the offline drives and their reads end, before one goes or takes a file.
void CMainFrame::ReleaseOfflineDrive(int) {
  // Leaving for the main view makes every page let go of its drive before the threads are joined.
  ShowPage(navcode::kNone, navcode::kNone);
  LeaveConfigSummaryPage(*m_pages);
  m_reaper.JoinAll(true);
}

CMotorDatabase& CMainFrame::MotorDatabase() {
  // Loaded on first use. A failed load is reported, but the database object is still returned and
  // kept.
  if (!m_motorDatabase) {
    m_motorDatabase = std::make_unique<CMotorDatabase>(m_app.DataFolder(), m_settings.numberBackupLevels);
    std::string message;
    if (!m_motorDatabase->Load(message)) m_trace.ReportMessage(message, "Motor Database Editor");
  }
  return *m_motorDatabase;
}

// Opens the port and hands the drive to the status panel, whose poller finds out whether a
// drive answers.
void CMainFrame::AttachDrive() {
  // A serial server may take seconds to answer or not at all: its connection is left to the
  // poller's thread, which opens a closed port anyway.
  if (!IsNetworkDevicePath(m_drive->DevicePath())) {
    CDriveLock lock(*m_drive);
    m_drive->Connect();
  }
  m_panel->SetDrive(m_drive.get(), PortText());
}

// Stops every poller of the online drive and closes its port, so that a dialog can use the
// port on its own.
void CMainFrame::DetachDrive() {
  // Cleared so that the next time the drive is detected its settings are uploaded again.
  m_settingsCurrent = false;
  // The order matters: pages leave, the panel's poller stops, drive windows close and threads are
  // joined before the port closes under the drive lock.
  ShowPage(navcode::kNone, navcode::kNone);
  m_panel->SetDrive(nullptr, {});
  CloseDriveWindows(*this, *m_pages);
  m_reaper.JoinAll(true);
  CDriveLock lock(*m_drive);
  m_drive->ClosePort();
}

void CMainFrame::OnCommConfiguration() {
  DetachDrive();
  CPing dialog(m_trace, m_drive->PortNumber(), m_drive->BaudRate(), m_drive->SlaveAddress(), m_settings.commportRetries,
               std::nullopt, this);
  dialog.SetSettings(&m_settingsFile);
  // On OK the settings are saved and the drive is rebuilt with the new port, baud rate and
  // address. On Cancel the old drive is kept. Either way AttachDrive reopens it.
  if (dialog.exec() == QDialog::Accepted) {
    m_settings.commPort = dialog.Port();
    m_settings.baudRate = static_cast<int>(dialog.BaudRate());
    m_settings.modbusAddress = dialog.Address();
    m_settings.ExchangeMainSettings(m_settingsFile, true, false);
    SaveSettingsFile("Communication");
    // The old drive is destroyed before CreateDrive makes its replacement.
    m_drive.reset();
    CreateDrive();
  }
  UpdateStatusBar();
  AttachDrive();
}

void CMainFrame::OnCommScan() {
  // The scan dialog has the port to itself until AttachDrive.
  DetachDrive();
  CPingScanDlg dialog(m_trace, m_settings.commportRetries, this);
  dialog.SetSettings(&m_settingsFile);
  dialog.exec();
  AttachDrive();
}

CnsWindowContext CMainFrame::CnsContext() {
  CnsWindowContext context;
  context.drive = m_drive.get();
  // Both fields point to the same online drive.
  context.onlineDrive = m_drive.get();
  context.settings = &m_settingsFile;
  context.enableStates = [this] { return std::pair{m_panel->GetHardwareState(), m_panel->GetSoftwareState()}; };
  context.recordFailure = [this](const std::string& operation) { RecordFailure(operation); };
  context.refreshViews = [this] { m_view->update(); };
  context.snapshot = &m_driveSettings;
  context.extraSelection = &m_extraPdids;
  return context;
}

void CMainFrame::OnUploadDriveSettings(bool motionTasksCleared) {
  // A second request during an upload does nothing.
  if (m_uploadingSettings) return;
  m_uploadingSettings = true;
  // The snapshot is emptied first, so a failed upload leaves it empty and m_settingsCurrent false.
  m_driveSettings.Clear();
  m_settingsCurrent =
      RunUploadDriveSettings(*m_drive, m_driveSettings, m_settings.useFastDriveUpload, [this] { m_view->update(); }, this);
  m_uploadingSettings = false;
  // The profile page is refreshed with the new snapshot even after a failed upload.
  m_profileView->Refresh(motionTasksCleared);
}

void CMainFrame::DiscardDriveSettings() {
  m_driveSettings.Clear();
  m_settingsCurrent = false;
}

void CMainFrame::OnEditPDIDsToTransfer() {
  CEditPDIDsToTransfer dialog(m_extraPdids, &m_settingsFile, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_settings.extraPDIDs = m_extraPdids.ToList();
  StoreSettings();
}

void CMainFrame::SetDriveDetected(bool detected) {
  // A newly found drive gets a fresh snapshot of its settings, unless it was just read (a
  // drive back from a cold start the tool ran).
  if (detected && !m_driveDetected && !m_settingsCurrent)
    QTimer::singleShot(0, this, [this] { OnUploadDriveSettings(); });
  // A drive lost during an upload, such as one the tool is cold-starting, keeps its snapshot
  // marked current.
  if (!detected && !m_uploadingSettings) m_settingsCurrent = false;
  m_driveDetected = detected;
  // Only the pages of the online drive lose it; an offline drive's page stays.
  const bool onlinePage = CNavigationTree::DriveIdOf(Navigation()->currentItem()) == navcode::kOnlineDriveId;
  // Moves away only from online-drive pages other than the main view.
  if (!detected && onlinePage && m_pages->currentWidget() != m_view) ShowPage(navcode::kNone, navcode::kNone);
  m_view->SetDriveDetected(detected);
  // A new connection would start with a fresh snapshot of the drive's settings; that upload
  // comes with the CNS files.
  UpdateStatusBar();
}

void CMainFrame::OnShowHistory(bool checked) {
  m_settings.showHistory = checked;
  m_view->SetShowHistory(checked);
}

void CMainFrame::OnPacketDecode() {
  // Created once as a child of this window and reused; later calls only show it again.
  if (!m_packetDecode) m_packetDecode = new CPacketDecodeDlg(&m_settingsFile, this);
  m_packetDecode->show();
  KeepBelowMenus(*m_packetDecode);
  m_packetDecode->raise();
  m_packetDecode->activateWindow();
}

// A window placed over the menu and tool bars (a stored position from another layout, or
// opened before the main window was placed) hides the commands; it moves down below them.
void CMainFrame::KeepBelowMenus(QWidget& window) const {
  // Bottom edge of the menu and tool bars in screen coordinates: the top of the central widget.
  const int barsBottom = mapToGlobal(QPoint(0, centralWidget()->y())).y();
  const QRect bars(mapToGlobal(QPoint(0, 0)), QPoint(mapToGlobal(QPoint(width(), 0)).x(), barsBottom));
  const QRect frame = window.frameGeometry();
  if (!frame.intersects(bars)) return;
  // Example: bars ending at y 150 and a frame top at 100 move the window down by 51, so its frame
  // starts at 151.
  window.move(window.x(), window.y() + barsBottom - frame.top() + 1);
}

void CMainFrame::OnRecordSelected(qint64 record, bool open) {
  // Selecting a record updates an open decoder only; activating a record also opens the decoder.
  if (!m_packetDecode || !m_packetDecode->isVisible()) {
    if (!open) return;
    OnPacketDecode();
  }
  TraceRecord copy;
  if (m_trace.GetRecord(record, copy)) m_packetDecode->ShowRecord(copy);
}

void CMainFrame::OnSaveHistory() {
  const QString folder = QString::fromStdString(m_settings.saveDirectory);
  QFileDialog dialog(this, "Save History", folder, "HTML files (*.htm);;All Files (*.*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds the extension before it asks about replacing a file.
  dialog.setDefaultSuffix("htm");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The extension is also added here, for a name the dialog returned without one.
  const QString path = WithHtmExtension(dialog.selectedFiles().front());
  // The folder is remembered for the next save and stored with the settings.
  m_settings.saveDirectory = QFileInfo(path).absolutePath().toStdString();
  std::error_code ec;
  if (!m_trace.SaveHtml(path.toStdString(), 0, ec))
    m_trace.ReportMessage("Unable to open HTML file " + path.toStdString(), "Open File");
}

void CMainFrame::OnClearHistory() {
  m_trace.Clear();
  m_view->History()->ClearSelection();
  m_view->History()->viewport()->update();
}

// The dialog writes into the settings store; the file is saved, the main settings are read back
// and clamped, and then the values are applied to the live drive.
void CMainFrame::OnEditOptions(int page) {
  CEditOptions dialog(m_settingsFile, this, page);
  if (dialog.exec() != QDialog::Accepted) return;
  SaveSettingsFile("Edit Options");
  m_settings.ExchangeMainSettings(m_settingsFile, false, true);
  m_settings.Clamp();
  m_drive->SetPollingUnlogged(m_settings.doNotLogPollingThreads);
  // The wait times change under the drive lock.
  CDriveLock lock(*m_drive);
  m_drive->SetWaits({m_settings.setMotionTaskDelay, m_settings.getNextDataPkgDelay, m_settings.downloadFWRequestDelay});
}

void CMainFrame::OnHelp(int page) {
  if (!m_help) m_help = new CHelpWindow(QString::fromStdString(m_app.HelpFilePath().string()), this);
  m_help->ShowPage(static_cast<CHelpWindow::Page>(page));
}

QString WithHtmExtension(const QString& path) {
  // Example: "log" gives "log.htm"; "log.txt" stays as it is.
  return QFileInfo(path).suffix().isEmpty() ? path + ".htm" : path;
}

namespace {

QString OperatingSystemName() {
  QFile file("/etc/os-release");
  if (file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.startsWith("PRETTY_NAME=")) continue;
      // 12 is the length of "PRETTY_NAME=". Surrounding quotes are then removed, so PRETTY_NAME="X
      // Y" gives X Y.
      QString value = QString::fromUtf8(line.mid(12)).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      if (!value.isEmpty()) return value;
    }
  }
  return "OS Not Determined";
}

// The account name, from the password database when $USER is not set (a service, su, cron).
QString UserName() {
  // Tried in turn: $USER, the password database, getlogin, then "uid N".
  const char* user = std::getenv("USER");
  if (user != nullptr && *user != '\0') return user;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  const char* login = getlogin();
  return login != nullptr ? QString(login) : QString("uid %1").arg(getuid());
}

}  // namespace

void CMainFrame::OnAbout() {
  // The text is rich text, so the system and user names are HTML-escaped; the build time comes
  // from the compiler's __DATE__ and __TIME__.
  QMessageBox::about(this, "About Z520OC Tools",
                     QString("<b>Z520 OC Tools</b> version 0.1<br>Commissioning and configuration of Z520 servo drives."
                             "<br><br>Operating system: %1<br>User: %2<br>Built: %3 %4")
                         .arg(OperatingSystemName().toHtmlEscaped(), UserName().toHtmlEscaped(), __DATE__, __TIME__));
}

void CMainFrame::RecordFailure(const std::string& operationName) {
  bool doNotRecord = false;
  // The flag is read from the store on each failure, so a change made in Edit Options takes effect
  // at once.
  m_settingsFile.ExchangeFlag(ExchangeDirection::Load, "DoNotAutomateFailureRecording", doNotRecord);
  if (doNotRecord) return;
  // The file name is made from the data folder, the current time and the operation name.
  const auto path = FailureRecordPath(m_app.DataFolder(), std::chrono::system_clock::now(), operationName);
  std::error_code ec;
  if (!m_trace.SaveHtml(path, kFailureRecordEntries, ec))
    m_trace.ReportMessage("Unable to open automatically saved HTML file " + path.string(), "AutoSave File");
}

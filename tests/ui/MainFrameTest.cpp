// The main window on the offscreen platform: menus, the in-house flag, the history with the
// packet decode window, against the simulated drive.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <QLabel>
#include <QStatusBar>

#include <memory>

#include "app/ui/MainFrame.h"
#include "sim/SimulatedDrive.h"
#include "comm/DriveApi.h"
#include "comm/ui/PingDlg.h"
#include "status/ui/StatusOfDriveView.h"
#include "status/ui/StatusPanel.h"
#include "status/ui/NavigationTree.h"
#include "app/ui/Z520App.h"
#include "app/ui/Z520View.h"
#include "comm/ui/HistoryView.h"
#include "comm/ui/PacketDecodeDlg.h"

namespace {

// Flattens the menu bar into one list: each top-level title, then its non-separator items indented
// by two spaces, in the menus' own order. This lets a whole menu layout be compared in one
// QCOMPARE. It expects every top-level action to carry a menu.
QStringList MenuTexts(QMainWindow& window) {
  QStringList texts;
  for (QAction* top : window.menuBar()->actions()) {
    texts << top->text();
    for (QAction* item : top->menu()->actions())
      if (!item->isSeparator()) texts << "  " + item->text();
  }
  return texts;
}

// A main window shown on the simulated drive, with its own data folder.
struct SimulatedMainFrame {
  // The members are built in declaration order, so the folder exists before Options reads its
  // path. The app is then built from the options and the frame from the app; they are destroyed in
  // reverse, so the folder goes last.
  QTemporaryDir folder;
  AppOptions options = Options(folder);
  CZ520App app{options};
  CMainFrame frame{app};

  SimulatedMainFrame() {
    frame.resize(1000, 600);
    frame.show();
  }
  // Options for a simulated drive whose settings and other data live in the temporary folder, so
  // no test touches the real data folder.
  static AppOptions Options(const QTemporaryDir& folder) {
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.simulate = true;
    return options;
  }
};

// Settings lines written before the main window reads them.
void WriteSettings(const QTemporaryDir& folder, const QString& lines) {
  // The settings file name must be the one the app reads from its data folder; opening WriteOnly
  // truncates any earlier file.
  QFile file(folder.path() + "/z520octools.INI");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(lines.toUtf8());
}

// Joins the text of every QLabel in the status bar with no separator, so callers test with
// contains rather than equality.
QString StatusBarText(CMainFrame& frame) {
  QString text;
  for (const auto* label : frame.statusBar()->findChildren<QLabel*>()) text += label->text();
  return text;
}

// Waits up to 10 s for an online drive, then selects the one "Status" item found anywhere in the
// tree (MatchRecursive). It checks that the frame switched to the status view and waits until the
// view's summary reads "Drive OK".
void OpenStatusPage(CMainFrame& frame) {
  QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
  const auto status = frame.Navigation()->findItems("Status", Qt::MatchExactly | Qt::MatchRecursive);
  QCOMPARE(status.size(), 1);
  frame.Navigation()->setCurrentItem(status.front());
  QCOMPARE(frame.CurrentPage(), frame.StatusView());
  QTRY_COMPARE_WITH_TIMEOUT(frame.StatusView()->SummaryText(), QString("Drive OK"), 10000);
}

// The frames recorded while the Status page and the panel poll for two seconds.
int64_t RecordsWhileStatusPageIsOpen(const QString& settings) {
  // Returns the number of trace records kept during two seconds on the Status page, or -1 when a
  // ping afterwards leaves fewer than two new records, so a trace that records nothing cannot pass
  // as polling that is not logged.
  QTemporaryDir folder;
  WriteSettings(folder, settings);
  AppOptions options = SimulatedMainFrame::Options(folder);
  CZ520App app(options);
  CMainFrame frame(app);
  frame.show();
  OpenStatusPage(frame);
  // The records made while detecting the drive and opening the page are dropped here, so
  // Kept().end afterwards is taken as the count recorded since this point.
  frame.Trace().Clear();
  QTest::qWait(2000);
  const int64_t polled = frame.Trace().Kept().end;
  // What the operator does is recorded either way.
  {
    // The read runs under the drive lock like any other drive access in these tests.
    CDriveLock lock(frame.Drive());
    CPDIDValue ping;
    if (!frame.Drive().ReadPDIDByName("Ping", ping)) return -1;
  }
  if (frame.Trace().Kept().end < polled + 2) return -1;
  return polled;
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  // Registers the compiled "resources" bundle so the ':/' paths the windows load resolve in the
  // test binary.
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  // The settings read when the drive was found carry its motion tasks: Profile Setup shows
  // them without asking the drive for each task again.
  void profileSetupTakesTheTasksFromTheSnapshot() {
    SimulatedMainFrame s;
    QTRY_VERIFY_WITH_TIMEOUT(s.frame.Navigation()->HasOnlineDrive(), 10000);
    // Waits up to 30 s until the settings snapshot holds the motion tasks; only then may the page
    // rely on it alone.
    QTRY_VERIFY_WITH_TIMEOUT(s.frame.DriveSettings().MotionTasksComplete(), 30000);
    // Only records made after this mark count, so reads done during detection do not count against
    // the page.
    const int64_t before = s.frame.Trace().Kept().end;
    const auto items = s.frame.Navigation()->findItems("Profile Setup", Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    s.frame.Navigation()->setCurrentItem(items.front());
    // View() is the page shown before any selection, so a different page shows the tree selection
    // took effect.
    QVERIFY(s.frame.CurrentPage() != s.frame.View());
    // Gives the page time to load before the trace is scanned.
    QTest::qWait(300);
    int taskReads = 0;
    TraceRecord record;
    // Counts every record from the mark to the current end whose description mentions "motion
    // task" in any case; one such read fails the test.
    for (int64_t n = before; n < s.frame.Trace().Kept().end; ++n)
      if (s.frame.Trace().GetRecord(n, record) &&
          QString::fromLatin1(record.description.data()).contains("motion task", Qt::CaseInsensitive))
        ++taskReads;
    QCOMPARE(taskReads, 0);
  }

  void inHouseFlagIsFoundInAnyCase() {
    AppOptions options;
    QString message;
    // A single-dash, mixed-case "-InHouse" sets the in-house flag, and "--data-dir" takes the next
    // argument as the path.
    QVERIFY(CZ520App::ParseArguments({"--data-dir", "/tmp/x", "-InHouse"}, options, message));
    QVERIFY(options.inHouse);
    QCOMPARE(QString::fromStdString(options.dataDir->string()), QString("/tmp/x"));
    AppOptions plain;
    QVERIFY(CZ520App::ParseArguments({"--simulate"}, plain, message));
    QVERIFY(!plain.inHouse);
    QVERIFY(plain.simulate);
    AppOptions bad;
    // An unknown option makes ParseArguments return false.
    QVERIFY(!CZ520App::ParseArguments({"--no-such-option"}, bad, message));
  }

  void menusHaveTheExactTexts() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    // No simulation and no show(): the menus must exist as soon as the frame is built.
    CZ520App app(options);
    CMainFrame frame(app);
    const QStringList texts = MenuTexts(frame);
    // Titles are unindented and items have two leading spaces, as MenuTexts makes them; '&'
    // mnemonics are part of the compared text.
    const QStringList expected = {
        "&File", "  &Download CNS File to Drive", "  &Upload CNS File to Computer", "  Edit PDIDs To Transfer", "  E&xit",
        "&Tools", "  Query and Edit Parameters", "  Variable Browser", "  Jog", "  Digital Software Oscilloscope",
        "  Erase All Motion Tasks", "  Upload Drive Settings", "  &Cold Start Drive",
        "  &Save Drive Parameters to Permanent Memory (NVSAVE)",
        "  Up&load Drive Parameters from Permanent Memory (NVLOAD)",
        "  &Reset Drive to Factory Defaults (UNCONFIGURE)", "  Motor Database Editor", "  Edit &Options",
        "  Quick Setup Configuration Wizard",
        "&Communication", "  Configuration",
        "&Advanced", "  Save History", "  Clear History", "  &Edit Parameters", "  Diagnostics Wizard",
        "  &Download New Firmware to Drive",
        "&View", "  &Toolbar", "  &Status Bar", "  Show &History", "  Packet &Decode",
        "&Help", "  Contents", "  Index", "  Search", "  &About Z520OC Tools"};
    QCOMPARE(texts, expected);
    // Action() looks up by text, so a null result shows these actions do not exist at all, not
    // only that they are missing from the menus. Without the in-house flag this includes "Scan".
    for (const char* removed : {"Full Setup Configuration Wizard", "Tuning Wizard", "Inertia Calculator",
                                "Motion Task Preview", "Config Base Unit", "Base Unit Stats", "Design Center",
                                "Show PDID changes", "Scan"})
      QVERIFY2(frame.Action(removed) == nullptr, removed);
  }

  void inHouseShowsScan() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    // With the in-house flag the otherwise absent "Scan" item appears.
    options.inHouse = true;
    CZ520App app(options);
    CMainFrame frame(app);
    QVERIFY(MenuTexts(frame).contains("  Scan"));
  }

  void historyRowFillsThePacketDecodeWindow() {
    SimulatedMainFrame simulated;
    CMainFrame& frame = simulated.frame;
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    {
      // A direct ping puts at least two records in the trace for the history to show.
      CDriveLock lock(frame.Drive());
      CPDIDValue ping;
      QVERIFY(frame.Drive().ReadPDIDByName("Ping", ping));
    }
    QVERIFY(frame.Trace().Kept().Size() >= 2);

    // History must be shown before the decode window is opened; both are reached through their
    // menu actions by text.
    frame.Action("Show History")->trigger();
    QVERIFY(frame.View()->ShowsHistory());
    frame.Action("Packet Decode")->trigger();
    QVERIFY(frame.PacketDecoder() != nullptr);
    // Emitting the history's recordSelected with the first kept record number stands in for the
    // operator clicking the first row.
    emit frame.View()->History()->recordSelected(frame.Trace().Kept().first);
    const auto fields = frame.PacketDecoder()->findChildren<QLineEdit*>();
    QVERIFY(!fields.isEmpty());
    // The decode window's first line edit names the kind of the selected packet.
    QCOMPARE(fields.front()->text(), QString("Read register request"));
  }

  void statusItemShowsTheStatusPageOfTheOnlineDrive() {
    SimulatedMainFrame simulated;
    CMainFrame& frame = simulated.frame;
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    const auto status = frame.Navigation()->findItems("Status", Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(status.size(), 1);
    frame.Navigation()->setCurrentItem(status.front());
    QCOMPARE(frame.CurrentPage(), frame.StatusView());
    // The group name "General Information " includes its trailing space. The simulated drive is
    // expected to report "COM1 modbus 0".
    QTRY_COMPARE_WITH_TIMEOUT(frame.StatusView()->FieldText("General Information ", "Communication"),
                              QString("COM1 modbus 0"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(frame.StatusView()->SummaryText(), QString("Drive OK"), 10000);

    // Moving to another page must stop the status view's polling, which shows as the view no
    // longer holding a drive.
    const auto summary = frame.Navigation()->findItems("Configuration Summary", Qt::MatchExactly | Qt::MatchRecursive);
    frame.Navigation()->setCurrentItem(summary.front());
    QCOMPARE(QString(frame.CurrentPage()->metaObject()->className()), QString("CConfigSummaryView"));
    QVERIFY2(!frame.StatusView()->HasDrive(), "the status poller runs only while its page is shown");
  }

  // The diagnostics menu rows open their windows; both query/edit rows share one window, and
  // the windows go before the drive they use is replaced.
  void diagnosticsRowsOpenTheirWindows() {
    SimulatedMainFrame simulated;
    CMainFrame& frame = simulated.frame;
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    // The Diagnostics Wizard row changes the current page rather than opening a window.
    frame.Action("Diagnostics Wizard")->trigger();
    QCOMPARE(QString(frame.CurrentPage()->metaObject()->className()), QString("CDiagnosticsView"));
    // Triggering twice must not open a second browser.
    frame.Action("Variable Browser")->trigger();
    frame.Action("Variable Browser")->trigger();
    // "Edit Parameters" and "Query and Edit Parameters" open the same single CQueryAndEdit window.
    frame.Action("Edit Parameters")->trigger();
    frame.Action("Query and Edit Parameters")->trigger();
    int browsers = 0;
    int queries = 0;
    // Only direct children of the frame are counted by class name, so these windows are expected
    // to be parented to the frame.
    for (const QObject* child : frame.children()) {
      browsers += QString(child->metaObject()->className()) == "CVariableBrowser";
      queries += QString(child->metaObject()->className()) == "CQueryAndEdit";
    }
    QCOMPARE(browsers, 1);
    QCOMPARE(queries, 1);
  }

  // Cancelling leaves the drive as it was; OK stores the choice and puts a new drive in place.
  void communicationConfigurationReplacesTheDriveOnlyOnOk() {
    SimulatedMainFrame simulated;
    CMainFrame& frame = simulated.frame;
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    // The drive object's address shows whether the drive was replaced.
    const CDriveApi* before = &frame.Drive();

    // trigger() blocks in the modal dialog until it closes, so the answer is scheduled 200 ms
    // ahead. The answer finds the combo box whose items carry the baud rate as data, picks that
    // rate, then accepts or rejects.
    const auto answer = [](bool accept, uint32_t baud) {
      QTimer::singleShot(200, [accept, baud] {
        auto* dialog = qobject_cast<CPing*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QComboBox* rates = nullptr;
        for (auto* box : dialog->findChildren<QComboBox*>())
          if (box->findData(baud) >= 0) rates = box;
        QVERIFY(rates != nullptr);
        rates->setCurrentIndex(rates->findData(baud));
        if (accept)
          dialog->accept();
        else
          dialog->reject();
      });
    };
    // Scheduled before the trigger, because the trigger does not return until the dialog is
    // closed.
    answer(false, 19200);
    frame.Action("Configuration")->trigger();
    // After Cancel the same drive object is in place at its earlier 38400 baud, even though 19200
    // was picked in the box.
    QCOMPARE(&frame.Drive(), before);
    QCOMPARE(frame.Drive().BaudRate(), 38400u);
    // Waits for the panel to report a software state before opening the dialog again.
    QTRY_VERIFY_WITH_TIMEOUT(frame.Panel()->GetSoftwareState() != 0, 10000);

    answer(true, 19200);
    frame.Action("Configuration")->trigger();
    // After OK the drive in place runs at 19200, the frame's settings hold it, and the settings
    // file on disk says so. value_or("") turns a missing key into a failing empty text.
    QCOMPARE(frame.Drive().BaudRate(), 19200u);
    QCOMPARE(frame.Settings().baudRate, 19200);
    CSettingsFile saved;
    saved.Load(simulated.app.SettingsPath());
    QCOMPARE(QString::fromStdString(saved.GetValue("BaudRate").value_or("")), QString("19200"));
  }

  void pollingStaysOutOfTheHistoryWhenTheSettingSaysSo() {
    // The settings line uses CRLF like the rest of the settings written here. With
    // DoNotLogPollingThreads = 1 no record is kept; with 0, two seconds of polling leave more than
    // 20.
    QCOMPARE(RecordsWhileStatusPageIsOpen("DoNotLogPollingThreads = 1\r\n"), int64_t{0});
    QVERIFY(RecordsWhileStatusPageIsOpen("DoNotLogPollingThreads = 0\r\n") > 20);
  }

  // An adapter unplugged and plugged in again: the simulated drive goes away with its link
  // and comes back under the same link on another pseudo-terminal.
  void aDeviceThatComesBackIsReconnectedWithoutTheOperator() {
    QTemporaryDir folder;
    const QString link = folder.path() + "/adapter";
    // Port 1 at address 1 and 38400 baud is where the simulated drive will be found.
    WriteSettings(folder, "CommPort = 1\r\nModbusAddress = 1\r\nBaudRate = 38400\r\n");
    auto drive = std::make_unique<CSimulatedDrive>();
    QVERIFY(drive->Start());
    // The drive is reached through a link path, which portDevices maps to port 1 as "1=path".
    QVERIFY(drive->Link(link.toStdString()));
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.portDevices.push_back("1=" + link.toStdString());
    CZ520App app(options);
    CMainFrame frame(app);
    frame.show();
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    QVERIFY2(StatusBarText(frame).contains("drive detected"), qPrintable(StatusBarText(frame)));

    // Destroying the simulated drive takes its link away, as an unplugged adapter would.
    drive.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Navigation()->HasOnlineDrive(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(StatusBarText(frame).contains("no such device"), 10000);
    // The panel reports communication down and names the missing link in its port problem.
    QCOMPARE(frame.Panel()->Summary(), FaultSummary::kCommDown);
    QVERIFY2(frame.Panel()->PortProblem().contains(link), qPrintable(frame.Panel()->PortProblem()));

    // A new simulated drive under the same link must be picked up with no action from the test.
    drive = std::make_unique<CSimulatedDrive>();
    QVERIFY(drive->Start());
    QVERIFY(drive->Link(link.toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(StatusBarText(frame).contains("drive detected"), 10000);
    QVERIFY(frame.Panel()->PortProblem().isEmpty());
    // The lock is held until the function ends, which covers the ping.
    CDriveLock lock(frame.Drive());
    CPDIDValue ping;
    QVERIFY(frame.Drive().ReadPDIDByName("Ping", ping));
  }

  // A port whose device is not there is told apart from a drive that does not answer, and
  // no port at all says where to choose one.
  void statusBarTellsNoSuchDeviceFromNoAnswerAndNoPort() {
    {
      // A fresh folder with no settings file means no port is chosen. The status bar must say so
      // and must not show the empty choice as "COM0".
      QTemporaryDir folder;
      AppOptions options;
      options.dataDir = folder.path().toStdString();
      CZ520App plain(options);
      CMainFrame frame(plain);
      frame.show();
      QVERIFY2(StatusBarText(frame).contains("No port chosen"), qPrintable(StatusBarText(frame)));
      QVERIFY(!StatusBarText(frame).contains("COM0"));
    }
    QTemporaryDir folder;
    // Port 2 maps to a path that does not exist, which the status bar reports as "no such device"
    // and the panel names in its port problem.
    WriteSettings(folder, "CommPort = 2\r\n");
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.portDevices.push_back("2=" + (folder.path() + "/unplugged").toStdString());
    CZ520App app(options);
    CMainFrame frame(app);
    frame.show();
    QTRY_VERIFY_WITH_TIMEOUT(StatusBarText(frame).contains("no such device"), 10000);
    QVERIFY2(frame.Panel()->PortProblem().contains("/unplugged does not exist"), qPrintable(frame.Panel()->PortProblem()));

    // A silent drive: the port opens, nothing answers.
    CSimulatedDrive silent(SimDriveOptions{}, SimLineOptions{38400, false, 0, {SimFault{SimFaultKind::kSilent}}});
    QVERIFY(silent.Start());
    QTemporaryDir other;
    WriteSettings(other, "CommPort = 2\r\nModbusAddress = 1\r\n");
    AppOptions quiet;
    quiet.dataDir = other.path().toStdString();
    quiet.portDevices.push_back("2=" + silent.DevicePath());
    CZ520App quietApp(quiet);
    CMainFrame quietFrame(quietApp);
    quietFrame.show();
    // Silence reads "no answer" in the status bar and leaves the port problem empty, which tells
    // it apart from a missing device.
    QTRY_VERIFY_WITH_TIMEOUT(StatusBarText(quietFrame).contains("no answer"), 10000);
    QVERIFY(quietFrame.Panel()->PortProblem().isEmpty());
  }

  // A 1366 x 768 laptop screen leaves about 700 pixels for the window.
  void theMainWindowFitsALaptopScreen() {
    SimulatedMainFrame simulated;
    CMainFrame& frame = simulated.frame;
    // The Status page is opened first so its layout is part of the measured minimum size.
    OpenStatusPage(frame);
    QTest::qWait(300);
    // Prints the measured minimum size so a failing run shows by how much.
    qInfo("minimum size %dx%d", frame.minimumSizeHint().width(), frame.minimumSizeHint().height());
    QVERIFY2(frame.minimumSizeHint().height() < 620, qPrintable(QString::number(frame.minimumSizeHint().height())));
    QVERIFY2(frame.minimumSizeHint().width() <= 1024, qPrintable(QString::number(frame.minimumSizeHint().width())));
    // If the minimum height were above 600, the window could not settle at 600 pixels tall and
    // this would time out.
    frame.resize(1366, 600);
    QTRY_COMPARE(frame.height(), 600);
  }

  void savedHistoryGetsTheHtmExtension() {
    // A name without an extension gains ".htm", while ".htm" and ".html" stay as typed. The dot in
    // "a.folder" does not count as an extension.
    const std::pair<QString, QString> cases[] = {
        {"/tmp/history", "/tmp/history.htm"},
        {"/tmp/history.htm", "/tmp/history.htm"},
        {"/tmp/history.html", "/tmp/history.html"},
        {"/tmp/a.folder/history", "/tmp/a.folder/history.htm"},
    };
    for (const auto& [typed, written] : cases) QCOMPARE(WithHtmExtension(typed), written);
  }

  void settingsRememberHistoryAndPlacement() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    {
      CZ520App app(options);
      CMainFrame frame(app);
      frame.Action("Show History")->trigger();
      frame.close();
    }
    CZ520App app(options);
    CMainFrame again(app);
    // The second frame starts with history shown because the first one turned it on.
    QVERIFY(again.Settings().showHistory);
    QVERIFY(again.View()->ShowsHistory());
    QVERIFY2(QFile::exists(folder.path() + "/Z520OCTools.html"), "the manual is written beside the settings");
  }
};

// QTEST_MAIN makes the QApplication and runs each private slot. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"

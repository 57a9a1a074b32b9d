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

#include "app/ui/MainFrame.h"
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
  QTemporaryDir folder;
  AppOptions options = Options(folder);
  CZ520App app{options};
  CMainFrame frame{app};

  SimulatedMainFrame() {
    frame.resize(1000, 600);
    frame.show();
  }
  static AppOptions Options(const QTemporaryDir& folder) {
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.simulate = true;
    return options;
  }
};

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  void inHouseFlagIsFoundInAnyCase() {
    AppOptions options;
    QString message;
    QVERIFY(CZ520App::ParseArguments({"--data-dir", "/tmp/x", "-InHouse"}, options, message));
    QVERIFY(options.inHouse);
    QCOMPARE(QString::fromStdString(options.dataDir->string()), QString("/tmp/x"));
    AppOptions plain;
    QVERIFY(CZ520App::ParseArguments({"--simulate"}, plain, message));
    QVERIFY(!plain.inHouse);
    QVERIFY(plain.simulate);
    AppOptions bad;
    QVERIFY(!CZ520App::ParseArguments({"--no-such-option"}, bad, message));
  }

  void menusHaveTheExactTexts() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    CZ520App app(options);
    CMainFrame frame(app);
    const QStringList texts = MenuTexts(frame);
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
    for (const char* removed : {"Full Setup Configuration Wizard", "Tuning Wizard", "Inertia Calculator",
                                "Motion Task Preview", "Config Base Unit", "Base Unit Stats", "Design Center",
                                "Show PDID changes", "Scan"})
      QVERIFY2(frame.Action(removed) == nullptr, removed);
  }

  void inHouseShowsScan() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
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
      CDriveLock lock(frame.Drive());
      CPDIDValue ping;
      QVERIFY(frame.Drive().ReadPDIDByName("Ping", ping));
    }
    QVERIFY(frame.Trace().Kept().Size() >= 2);

    frame.Action("Show History")->trigger();
    QVERIFY(frame.View()->ShowsHistory());
    frame.Action("Packet Decode")->trigger();
    QVERIFY(frame.PacketDecoder() != nullptr);
    emit frame.View()->History()->recordSelected(frame.Trace().Kept().first);
    const auto fields = frame.PacketDecoder()->findChildren<QLineEdit*>();
    QVERIFY(!fields.isEmpty());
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
    QTRY_COMPARE_WITH_TIMEOUT(frame.StatusView()->FieldText("General Information ", "Communication"),
                              QString("COM1 modbus 0"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(frame.StatusView()->SummaryText(), QString("Drive OK"), 10000);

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
    frame.Action("Diagnostics Wizard")->trigger();
    QCOMPARE(QString(frame.CurrentPage()->metaObject()->className()), QString("CDiagnosticsView"));
    frame.Action("Variable Browser")->trigger();
    frame.Action("Variable Browser")->trigger();
    frame.Action("Edit Parameters")->trigger();
    frame.Action("Query and Edit Parameters")->trigger();
    int browsers = 0;
    int queries = 0;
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
    const CDriveApi* before = &frame.Drive();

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
    answer(false, 19200);
    frame.Action("Configuration")->trigger();
    QCOMPARE(&frame.Drive(), before);
    QCOMPARE(frame.Drive().BaudRate(), 38400u);
    QTRY_VERIFY_WITH_TIMEOUT(frame.Panel()->GetSoftwareState() != 0, 10000);

    answer(true, 19200);
    frame.Action("Configuration")->trigger();
    QCOMPARE(frame.Drive().BaudRate(), 19200u);
    QCOMPARE(frame.Settings().baudRate, 19200);
    CSettingsFile saved;
    saved.Load(simulated.app.SettingsPath());
    QCOMPARE(QString::fromStdString(saved.GetValue("BaudRate").value_or("")), QString("19200"));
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
    QVERIFY(again.Settings().showHistory);
    QVERIFY(again.View()->ShowsHistory());
    QVERIFY2(QFile::exists(folder.path() + "/Z520OCTools.html"), "the manual is written beside the settings");
  }
};

QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"

// "Test Communications" and "Communications Scan" against the simulated drive, on the
// offscreen platform.

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "comm/PortDevices.h"
#include "comm/Trace.h"
#include "comm/ui/PingDlg.h"
#include "comm/ui/PingScanDlg.h"
#include "sim/SimulatedDrive.h"

namespace {

// Upper bound for each QTRY wait. It is long enough for the slow failure at an address where no
// drive answers.
constexpr int kWaitMs = 20000;
// Port 33 is routed to the simulated drive's device and port 34 to a path that does not exist.
// cleanup puts both back after every test.
constexpr int kDrivePort = 33;
constexpr int kMissingPort = 34;

// Finds a push button by its text with the '&' mnemonic markers removed, so "&Test" matches
// "Test". It returns null when no button matches.
QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

// Starts a simulated drive answering at the given address and baud rate, then routes kDrivePort to
// its device. The override is set only after Start succeeds; on failure it returns null so the
// caller's QVERIFY stops the test. The returned pointer keeps the drive running for the test's
// scope.
std::unique_ptr<CSimulatedDrive> StartDrive(uint8_t address, uint32_t baud) {
  SimDriveOptions drive;
  drive.address = address;
  SimLineOptions line;
  line.baudRate = baud;
  auto sim = std::make_unique<CSimulatedDrive>(drive, line);
  if (!sim->Start()) return nullptr;
  PortDevices().SetOverride(kDrivePort, sim->DevicePath());
  return sim;
}

}  // namespace

class PingDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // init runs before each test slot and cleanup after each, so port overrides never carry over
  // from one test to the next.
  void init() { PortDevices().SetOverride(kMissingPort, "/dev/z520-no-such-device"); }
  void cleanup() {
    PortDevices().SetOverride(kDrivePort, CPortDevices::DefaultPath(kDrivePort));
    PortDevices().SetOverride(kMissingPort, CPortDevices::DefaultPath(kMissingPort));
  }

  // The port 33 is kept as given. The baud 12345 and the address -3 are replaced by 38400 and 0,
  // as the comparisons below require.
  void pingStartsFromTheCurrentValuesOrTheirFallbacks() {
    auto sim = StartDrive(2, 38400);
    QVERIFY(sim);
    CTrace history(100);
    CPing dialog(history, kDrivePort, 12345, -3, 1, std::nullopt);
    QCOMPARE(dialog.Port(), kDrivePort);
    QCOMPARE(dialog.BaudRate(), 38400u);
    QCOMPARE(dialog.Address(), 0);
    QCOMPARE(dialog.ResultText(), QString("No test performed"));
    // The port list stores port numbers as item data, and findData locates the item for port 33.
    auto* ports = dialog.findChild<QComboBox*>();
    const int listed = ports->findData(kDrivePort);
    QVERIFY(listed >= 0);
    // The device path stands beside the port number.
    QCOMPARE(ports->itemText(listed), QString::fromStdString("COM33 (" + sim->DevicePath() + ")"));
  }

  // Three runs share one trace: a success at the drive's address, a failure at address 3 where
  // nothing answers, and a failure to open the missing port.
  void pingTestShowsSuccessOrWhatFailed() {
    auto sim = StartDrive(2, 19200);
    QVERIFY(sim);
    CTrace history(100);
    CPing dialog(history, kDrivePort, 19200, 2, 1, std::nullopt);
    dialog.show();
    Button(dialog, "Test")->click();
    // The test runs in the background. IsTesting is true right after the click, so completion is
    // awaited by polling.
    QVERIFY(dialog.IsTesting());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsTesting(), kWaitMs);
    QCOMPARE(dialog.ResultText(), QString("Successful Test"));
    // The trace passed in has recorded at least two entries for the successful ping.
    QVERIFY(history.Kept().Size() >= 2);

    // The dialog's only spin box sets the slave address. No drive answers at 3.
    dialog.findChild<QSpinBox*>()->setValue(3);
    Button(dialog, "Test")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsTesting(), kWaitMs);
    // Only the start of the text is checked: the slave number and error code 2. Whatever follows
    // the code is left free.
    QVERIFY2(dialog.ResultText().startsWith("Failure to read ping at slave 3\nError code = (2) "),
             qPrintable(dialog.ResultText()));

    // A second dialog on port 34, whose device path does not exist, fails at opening the port
    // rather than at the ping.
    CPing missing(history, kMissingPort, 19200, 2, 1, std::nullopt);
    missing.show();
    Button(missing, "Test")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!missing.IsTesting(), kWaitMs);
    QVERIFY2(missing.ResultText().startsWith("Failure to open comm port 34"), qPrintable(missing.ResultText()));
  }

  void pingClosingDuringATestWaitsForItToLetGoOfThePort() {
    auto sim = StartDrive(2, 38400);
    QVERIFY(sim);
    CTrace history(100);
    CPing dialog(history, kDrivePort, 38400, 4, 3, std::nullopt);  // nobody at 4: a slow failure
    dialog.show();
    Button(dialog, "Test")->click();
    // Rejecting during a test does not close the dialog at once. It stays visible until the test
    // ends, then closes with the Rejected result.
    dialog.reject();
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
    QVERIFY(!dialog.IsTesting());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void scanFindsTheDriveAndShowsWhere() {
    auto sim = StartDrive(5, 38400);
    QVERIFY(sim);
    CTrace history(1000);
    CPingScanDlg dialog(history, 1);
    // The missing port is listed first, so the scan must pass over a port that cannot open before
    // it finds the drive.
    dialog.SetPorts({kMissingPort, kDrivePort});
    dialog.show();
    Button(dialog, "Scan")->click();
    QVERIFY(dialog.IsScanning());
    // Close is disabled while the scan runs. Close and Scan are both enabled again once it ends.
    QVERIFY(!Button(dialog, "Close")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsScanning(), kWaitMs);
    const ScanFieldTexts shown = dialog.ShownTexts();
    QCOMPARE(QString::fromStdString(shown.port), QString::fromStdString(PortDevices().DisplayName(kDrivePort)));
    QCOMPARE(QString::fromStdString(shown.baudRate), QString("38400"));
    QCOMPARE(QString::fromStdString(shown.address), QString("5"));
    // At the end of the scan the progress sits at 1000.
    QCOMPARE(dialog.ProgressPosition(), 1000);
    QVERIFY(Button(dialog, "Close")->isEnabled());
    QVERIFY(Button(dialog, "Scan")->isEnabled());
  }

  void closingStopsARunningScan() {
    auto sim = StartDrive(0, 9600);  // found only in the last phase
    QVERIFY(sim);
    CTrace history(1000);
    CPingScanDlg dialog(history, 1);
    dialog.SetPorts({kDrivePort});
    dialog.show();
    Button(dialog, "Scan")->click();
    // The 300 ms wait lets the scan get under way before the dialog is rejected.
    QTest::qWait(300);
    QVERIFY(dialog.IsScanning());
    // Unlike the ping dialog, reject ends a running scan at once. By the time it returns, the
    // dialog has stopped scanning and is hidden.
    dialog.reject();
    QVERIFY(!dialog.IsScanning());
    QVERIFY(!dialog.isVisible());
  }
};

QTEST_MAIN(PingDialogsTest)
#include "PingDialogsTest.moc"

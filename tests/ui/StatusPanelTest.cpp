// The status panel and the status page against the simulated drive, on the offscreen
// platform. Set Z520_SCREENSHOT_DIR to keep pictures of what they showed.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "base/ui/DStatic.h"
#include "status/ui/NavigationTree.h"
#include "comm/DriveApi.h"
#include "base/LongOperation.h"
#include "base/TaskReaper.h"
#include "status/ui/StatusOfDriveView.h"
#include "status/ui/StatusPanel.h"
#include "sim/SimulatedDrive.h"

namespace {

constexpr int kWaitMs = 15000;
constexpr uint32_t kFollowingErrorBit = 0x00000004;

// Matches on the text with every '&' removed, so a mnemonic caption such as "&Drive Reset" still
// matches "Drive Reset". Returns the first match, or null when no button has that text.
QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

// Reads the first DStatic found under the panel. Its text can carry markup such as
// "$B{$Red{...}}", which the cold-start check compares literally.
QString ColdStartLine(const QWidget& panel) {
  const auto* line = panel.findChild<DStatic*>();
  return line != nullptr ? line->text() : QString();
}

// Counts only labels visible relative to the parent, so labels for states that are hidden do not
// match. isVisibleTo also works when the panel itself was never shown.
bool HasLabel(const QWidget& parent, const QString& text) {
  for (const auto* label : parent.findChildren<QLabel*>())
    if (label->isVisibleTo(&parent) && label->text() == text) return true;
  return false;
}

// Pictures are saved only when the environment variable names a folder. grab() renders the widget
// offscreen, and a failed save goes unnoticed.
void KeepPicture(QWidget& widget, const char* name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

}  // namespace

class StatusPanelTest : public QObject {
  Q_OBJECT

 private:
  // Created by StartDrive for each test and released in cleanup.
  std::unique_ptr<CSimulatedDrive> m_sim;
  std::unique_ptr<CDriveApi> m_drive;

  // The simulator answers at driveAddress while the API addresses toolAddress. Passing different
  // values, as with 1 and 3 below, gives a port where nothing answers.
  void StartDrive(uint8_t driveAddress, uint8_t toolAddress) {
    SimDriveOptions options;
    options.address = driveAddress;
    m_sim = std::make_unique<CSimulatedDrive>(options);
    QVERIFY(m_sim->Start());
    m_drive = std::make_unique<CDriveApi>(2, 38400, toolAddress, 1, CDriveApi::Waits{});
    // The simulator's device path replaces whatever port the constructor arguments would open.
    m_drive->SetDevicePath(m_sim->DevicePath());
    // The lock is held only for Connect and is released when StartDrive returns, so the widgets
    // can poll afterwards.
    CDriveLock lock(*m_drive);
    QVERIFY(m_drive->Connect());
  }

 private slots:
  void cleanup() {
    // The API is released before the simulator, so it disconnects while the simulated device still
    // exists.
    m_drive.reset();
    m_sim.reset();
  }

  void panelFollowsTheDriveThroughEnableFaultAndReset() {
    StartDrive(0, 0);
    CStatusPanel panel;
    panel.resize(280, 700);
    panel.show();
    panel.SetDrive(m_drive.get(), "COM2");

    // Right after connecting, the drive is hardware enabled but software disabled, so the button
    // offers the enable. Panel updates come from polling, hence the timed waits.
    QTRY_COMPARE_WITH_TIMEOUT(panel.SoftwareButtonText(), QString("Software Enable Drive"), kWaitMs);
    QVERIFY(HasLabel(panel, "Hardware enabled"));
    QVERIFY(HasLabel(panel, "Software disabled"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.Tree()->HasOnlineDrive(), kWaitMs);
    QCOMPARE(panel.Tree()->topLevelItem(0)->child(0)->text(0), QString("COM2"));
    QCOMPARE(panel.GetHardwareState(), 1);
    QCOMPARE(panel.GetSoftwareState(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kDriveOk, kWaitMs);
    QVERIFY(HasLabel(panel, "Drive OK"));
    QCOMPARE(ColdStartLine(panel), QString("Cold Start Not Required"));
    KeepPicture(panel, "panel-enabled");

    Button(panel, "Software Enable Drive")->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.SoftwareButtonText(), QString("Software Disable Drive"), kWaitMs);
    QVERIFY(HasLabel(panel, "Software enabled"));

    // The fault is raised inside the simulator without the panel's involvement. The panel only
    // learns of it on a later poll.
    m_sim->Drive().RaiseFault(kFollowingErrorBit);
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kFaulted, kWaitMs);
    QVERIFY(HasLabel(panel, "Faulted"));
    QCOMPARE(panel.FaultText(),
             QString("Fault Status: Faulted\n   F03: Position following error (external trajectory)"));
    auto* faultBox = panel.findChild<QPlainTextEdit*>();
    QVERIFY(faultBox->isVisibleTo(&panel));
    // The fault box animates its height from zero. The test first waits for growth to start, then
    // waits longer so the picture shows it fully open.
    QTRY_VERIFY_WITH_TIMEOUT(faultBox->maximumHeight() > 0, kWaitMs);
    QTest::qWait(1200);  // the area grows to its full height
    KeepPicture(panel, "panel-faulted");

    Button(panel, "Drive Reset")->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kDriveOk, kWaitMs);
    // Reset is disabled while its command runs and comes back once the command finishes.
    QTRY_VERIFY_WITH_TIMEOUT(Button(panel, "Drive Reset")->isEnabled(), kWaitMs);
    QVERIFY(!faultBox->isVisibleTo(&panel));
    QTRY_COMPARE_WITH_TIMEOUT(faultBox->maximumHeight(), 0, kWaitMs);

    // STOP drops the software enable, so the button returns to offering the enable.
    Button(panel, "STOP")->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.SoftwareButtonText(), QString("Software Enable Drive"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel.CommandResult(), QString("STOP sent"), kWaitMs);

    // A faulted drive refuses the enable: the panel says so and the main window reports it.
    QSignalSpy failures(&panel, &CStatusPanel::commandFailed);
    m_sim->Drive().RaiseFault(kFollowingErrorBit);
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kFaulted, kWaitMs);
    Button(panel, "Software Enable Drive")->click();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
    QVERIFY2(panel.CommandResult().startsWith("Software Enable Drive failed: "), qPrintable(panel.CommandResult()));
    QCOMPARE(failures.front().at(1).toString(), QString("Software Enable Drive"));
    KeepPicture(panel, "panel-enable-refused");
    // Resetting here means the cold-start step below starts from a drive that is OK.
    Button(panel, "Drive Reset")->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kDriveOk, kWaitMs);


    // An input function takes effect only after a cold start.
    {
      // The lock keeps the read and write from interleaving with the panel's polling. The scope
      // ends before the wait, so the panel can poll again and notice the change.
      CDriveLock lock(*m_drive);
      CPDIDValue mode;
      QVERIFY(m_drive->ReadPDIDByName("IN2MODE", mode));
      // Writing IN2MODE plus one guarantees the stored value actually changes, whatever its
      // current value is.
      QVERIFY(m_drive->WritePDIDByName("IN2MODE", CPDIDValue::Make(mode.Type(), mode.Long() + 1)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ColdStartLine(panel), QString("$B{$Red{Important: Drive must be coldstarted}}"), kWaitMs);
    KeepPicture(panel, "panel-cold-start");

    // A panic alone has no fault number to show.
    m_sim->Drive().RaisePanic(0x8);
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kFaulted, kWaitMs);
    QCOMPARE(panel.FaultText(), QString("Fault Status: Faulted\n   Watchdog triggered an internal reset"));
    QTest::qWait(1200);
    KeepPicture(panel, "panel-panic-only");
  }

  void panelShowsNoDriveAndEmptiesTheTreeWhenNothingAnswers() {
    // The simulator listens at 1 while the API talks to 3, so no request is answered.
    StartDrive(1, 3);
    CStatusPanel panel;
    // The tree is filled beforehand so the test can see the entry being removed once the drive
    // stays silent.
    panel.Tree()->ShowOnlineDrive("COM2");
    panel.SetDrive(m_drive.get(), "COM2");
    QTRY_VERIFY_WITH_TIMEOUT(!panel.Tree()->HasOnlineDrive(), kWaitMs);
    QCOMPARE(panel.SoftwareButtonText(), QString("Not Available"));
    QVERIFY(!Button(panel, "Not Available")->isEnabled());
    QCOMPARE(panel.Summary(), FaultSummary::kCommDown);
    QVERIFY(HasLabel(panel, "Comm down"));
    QVERIFY(HasLabel(panel, "No drive detected"));
    KeepPicture(panel, "panel-no-drive");
  }

  void panelKeepsItsDisplayDuringALongOperation() {
    StartDrive(0, 0);
    CStatusPanel panel;
    panel.SetDrive(m_drive.get(), "COM2");
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kDriveOk, kWaitMs);
    {
      // While this scope is alive the panel keeps its last display. The 600 ms wait gives polling
      // time to run, yet the summary must stay OK; after the scope closes the fault appears.
      CLongOperationScope operation;
      m_sim->Drive().RaiseFault(kFollowingErrorBit);
      QTest::qWait(600);
      QCOMPARE(panel.Summary(), FaultSummary::kDriveOk);
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.Summary(), FaultSummary::kFaulted, kWaitMs);
  }

  void statusPageShowsTheSnapshotAndFaults() {
    StartDrive(0, 0);
    CStatusOfDriveView view;
    view.resize(900, 650);
    view.show();
    // Before any drive is set, the Communication field reads "None". Section names include a
    // trailing space, as the view uses them.
    QCOMPARE(view.FieldText("General Information ", "Communication"), QString("None"));
    view.SetDrive(m_drive.get(), "COM2 modbus 0");
    QTRY_COMPARE_WITH_TIMEOUT(view.StatusMessage(), QString("Fault Status: Drive OK"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!view.FieldText("General Information ", "Drive Firmware").isEmpty(), kWaitMs);
    QCOMPARE(view.FieldText("General Information ", "Communication"), QString("COM2 modbus 0"));
    // Only checks that the firmware string contains a dash, not its exact value.
    QVERIFY(view.FieldText("General Information ", "Drive Firmware").contains('-'));
    QCOMPARE(view.FieldText("Digital Inputs ", "1"), QString("Hardware Enable"));
    QVERIFY(view.FieldLampOn("Digital Inputs ", "1"));
    QCOMPARE(view.FieldText("Digital Inputs ", "Input Word:"), QString("0x01"));
    QCOMPARE(view.FieldText("Position, Velocity, and Current ", "Velocity Command"), QString("0.0000"));
    KeepPicture(view, "status-view");

    m_sim->Drive().RaiseFault(kFollowingErrorBit);
    QTRY_COMPARE_WITH_TIMEOUT(view.SummaryText(), QString("Faulted"), kWaitMs);
    QVERIFY(view.StatusMessage().contains("F03: Position following error (external trajectory)"));
    QTRY_VERIFY_WITH_TIMEOUT(view.FieldLampOn("Digital Outputs ", "Fault Output"), kWaitMs);
    QVERIFY(!view.FieldLampOn("Digital Outputs ", "Run Output"));
    KeepPicture(view, "status-view-faulted");
    Button(view, "Drive Reset")->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.SummaryText(), QString("Drive OK"), kWaitMs);

    // A silent drive: the older values stay, the failure text takes the message's place.
    {
      CDriveLock lock(*m_drive);
      // Address 4 is one the simulator does not answer. The view keeps its older field values and
      // shows the failure text in the message instead.
      m_drive->SetSlaveAddress(4);
    }
    QTRY_VERIFY_WITH_TIMEOUT(view.StatusMessage().startsWith("Unable to communicate with drive"), kWaitMs);
    QCOMPARE(view.FieldText("Digital Inputs ", "1"), QString("Hardware Enable"));
    QVERIFY(!view.FieldText("General Information ", "Drive Firmware").isEmpty());

    // Detaching the drive resets the Communication field to "None".
    view.SetDrive(nullptr, {});
    QCOMPARE(view.FieldText("General Information ", "Communication"), QString("None"));
  }

  // Leaving the page hands the running poller over instead of waiting for it; it must still
  // end by itself.
  void statusPageHandsItsPollerToTheReaper() {
    // A drive must be answering so the poller is running when the page lets go of it.
    StartDrive(0, 0);
    CTaskReaper reaper;
    CStatusOfDriveView view;
    view.SetReaper(&reaper);
    view.SetDrive(m_drive.get(), "COM2 modbus 0");
    QTRY_COMPARE_WITH_TIMEOUT(view.StatusMessage(), QString("Fault Status: Drive OK"), kWaitMs);
    // Detaching hands the running poller to the reaper instead of waiting for it to finish.
    view.SetDrive(nullptr, {});
    QVERIFY(!view.HasDrive());
    // The comma expression reaps finished tasks on every retry before checking the count, so the
    // test passes only once the handed-over poller has ended on its own.
    QTRY_VERIFY_WITH_TIMEOUT((reaper.ReapFinished(), reaper.Count() == 0), kWaitMs);
  }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(StatusPanelTest)
#include "StatusPanelTest.moc"

// The operation dialogs and the firmware download dialog against the simulated drive, on the
// offscreen platform.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/LongOperation.h"
#include "base/TaskReaper.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "ops/FirmwareFile.h"
#include "ops/LongOperationTasks.h"
#include "ops/ui/DownloadFirmware.h"
#include "ops/ui/OperationDialogs.h"
#include "params/CNSFile.h"
#include "params/MotionTask.h"
#include "params/Parameter.h"
#include "sim/SimulatedDrive.h"

namespace {

// Upper bound, in milliseconds, for QTRY waits. It is larger here because the runs go through the
// simulated drive's timing.
constexpr int kWaitMs = 20000;

// The drive, its history and what the dialogs were told by the status panel.
struct Bench {
  // Starts the simulated drive and points the API at its device, then connects while holding the
  // drive lock, which is released when the constructor ends. Messages the trace passes to its sink
  // are collected in reported.
  explicit Bench(SimDriveOptions options = {}) : sim(options, SimLineOptions{}) {
    started = sim.Start();
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 1, CDriveApi::Waits{});
    drive->SetDevicePath(sim.DevicePath());
    CDriveLock lock(*drive);
    connected = drive->Connect();
    trace.SetMessageSink([this](std::string_view message, std::string_view) { reported.emplace_back(message); });
  }
  // Tasks handed to the reaper by cancelled dialogs are joined before the API object goes, so none
  // is still using the drive when it is destroyed.
  ~Bench() {
    reaper.JoinAll(true);
    drive.reset();
  }
  // The states lambda reads bench.states at each call, so a test can change the enable states
  // while a dialog is open and the dialog sees the new values on its next poll.
  OperationDlgContext Context() {
    return {drive.get(), &trace, nullptr, &reaper, [this] { return states; }};
  }
  // Shortens the save, timeout, cold start and factory-default durations so that runs finish
  // quickly in tests.
  static OperationSettings Short() {
    OperationSettings s;
    s.saveNVDuration = 0.3;
    s.saveNVTimeoutDuration = 0.2;
    s.coldStartDuration = 0.1;
    s.restoreFactoryDefaultsDuration = 0.2;
    return s;
  }

  CSimulatedDrive sim;
  bool started = false;
  bool connected = false;
  std::unique_ptr<CDriveApi> drive;
  CTrace trace{100};
  CTaskReaper reaper;
  std::pair<int, int> states{1, 2};  // hardware enabled, software disabled
  std::vector<std::string> reported;
};

// A function-local list of every firmware file written, so that cleanupTestCase can remove them
// all at the end.
std::vector<std::string>& WrittenFiles() {
  static std::vector<std::string> files;
  return files;
}

// Builds a 1000-byte image of 'x' with the signature names written from offset 32, each followed
// by a NUL. A six-letter name at 32 fills 32 to 37, its NUL goes at 38 and the next name starts at
// 39. The unsigned image leaves out "WSLOOP".
std::string WriteFirmware(const std::string& name, bool signed_) {
  std::vector<char> image(1000, 'x');
  size_t at = 32;
  for (const auto n : firmware::kSignatureNames) {
    if (!signed_ && n == "WSLOOP") continue;
    std::copy(n.begin(), n.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += n.size() + 1;
    image[at - 1] = 0;
  }
  // The process id in the path keeps parallel test runs from sharing files in /tmp.
  const std::string path = "/tmp/z520-ui-" + std::to_string(::getpid()) + "-" + name;
  WrittenFiles().push_back(path);
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  return path;
}

}  // namespace

class OperationDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanupTestCase() {
    for (const auto& path : WrittenFiles()) std::remove(path.c_str());
  }

  void startNeedsADisabledDriveAndSoftwareDisableAnEnabledOne() {
    Bench bench;
    QVERIFY(bench.started && bench.connected);
    // {1, 1} means the software enable is on: Start stays off and Software Disable is offered.
    // qWait gives the dialog time to poll.
    bench.states = {1, 1};
    CSaveNVDlg dialog(bench.Context(), Bench::Short());
    dialog.show();
    QTest::qWait(250);
    QVERIFY(!dialog.StartButton()->isEnabled());
    QVERIFY(dialog.SoftwareDisableButton()->isEnabled());
    bench.states = {1, 2};
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    QVERIFY(!dialog.SoftwareDisableButton()->isEnabled());
  }

  void saveRunsToOkAndHoldsTheLongOperationWhileTheDialogLives() {
    Bench bench;
    {
      CSaveNVDlg dialog(bench.Context(), Bench::Short());
      dialog.show();
      QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
      dialog.StartButton()->click();
      // The long operation is marked active as soon as Start is clicked.
      QVERIFY(IsLongOperationActive());
      QCOMPARE(dialog.StepText(), QString("Save to non-volatile memory"));
      QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), kWaitMs);
      QVERIFY(!dialog.Failed());
    }
    // Once the dialog is destroyed, the long operation is no longer active.
    QVERIFY(!IsLongOperationActive());
    QVERIFY(bench.reported.empty());
  }

  void coldStartWithNoStepCheckedClosesAtOnce() {
    Bench bench;
    OperationSettings settings = Bench::Short();
    // With no save and the cold-start box unticked, there is nothing to run, so Start accepts the
    // dialog immediately.
    settings.coldStartAlsoSaveNV = false;
    CColdStartDlg dialog(bench.Context(), settings);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    QVERIFY(!dialog.IsChecked(CColdStartDlg::kSaveBox));
    dialog.findChildren<QCheckBox*>().at(CColdStartDlg::kColdStartBox)->setChecked(false);
    dialog.StartButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  // The save never ends: the dialog says so, keeps the cold start from running and stays open.
  void aFailedStepIsShownReportedAndEndsTheRun() {
    SimDriveOptions options;
    // A save that takes an hour never ends within saveNVTimeoutDuration, so the save step fails.
    options.saveNv = std::chrono::hours(1);
    Bench bench(options);
    OperationSettings settings = Bench::Short();
    settings.coldStartAlsoSaveNV = true;
    CColdStartDlg dialog(bench.Context(), settings);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    dialog.StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.FailureText().isEmpty(), kWaitMs);
    QVERIFY(dialog.FailureText().contains(QString::fromUtf8(longop::kSaveNVNotIdle.data())));
    QCOMPARE(dialog.CancelButton()->text(), QString("Close"));
    QVERIFY(dialog.isVisible());
    // The failure is reported once, and the drive still answers, so the cold start never ran.
    QCOMPARE(bench.reported.size(), size_t{1});
    QVERIFY(!bench.sim.Drive().IsSilent());  // no cold start followed
  }

  void cancelLeavesTheRunningStepToTheReaper() {
    SimDriveOptions options;
    // Start is followed by Cancel at once, while the 800 ms save is still running.
    options.saveNv = std::chrono::milliseconds(800);
    Bench bench(options);
    OperationSettings settings = Bench::Short();
    settings.saveNVDuration = 30;
    {
      CSaveNVDlg dialog(bench.Context(), settings);
      dialog.show();
      QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
      dialog.StartButton()->click();
      dialog.CancelButton()->click();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // The running step is handed to the reaper rather than waited for. The comma expression reaps
    // finished tasks on every poll until none are left, and afterwards the drive lock is free.
    QCOMPARE(bench.reaper.Count(), size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT((bench.reaper.ReapFinished(), bench.reaper.Count() == 0), kWaitMs);
    QVERIFY(!bench.drive->IsLocked());
  }

  void firmwareStartWaitsForAValidFileAndTheSwitch() {
    Bench bench;
    CDownloadFirmware::Context context{bench.Context(), 2.0, {}};
    CDownloadFirmware dialog(context);
    dialog.show();
    QCOMPARE(dialog.FileText(), QString("No file selected"));
    // The unsigned image is refused: no file is shown and the refusal is reported once.
    dialog.ChooseFile(QString::fromStdString(WriteFirmware("unsigned.bin", false)), true);
    QCOMPARE(dialog.FileText(), QString("No file selected"));
    QCOMPARE(bench.reported.size(), size_t{1});
    dialog.ChooseFile(QString::fromStdString(WriteFirmware("signed.BIN", true)), true);
    QVERIFY(dialog.FileValid());
    QTest::qWait(400);
    // Start needs the download switch, which is still off in the simulation.
    QVERIFY(!dialog.StartButton()->isEnabled());  // switch S13-4 up
    QVERIFY(dialog.ReadyButton()->isHidden());    // the drive answers normally
    bench.sim.Drive().SetDownloadSwitch(true);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
  }

  // The download ends in a factory reset: Start first keeps the settings in a CNS file.
  void firmwareStartSavesTheDriveSettingsBeforeTheColdStart() {
    Bench bench;
    CMotionTask task;
    task.number = 7;
    task.position = 4321;
    task.velocity = 100;
    task.acceleration = 1000;
    task.deceleration = 1000;
    task.controlWord = 0x2003;
    task.dwell = 0;
    task.nextTask = 0;
    {
      CDriveLock lock(*bench.drive);
      // The type for parameter 290 comes from its number, so 2750 is written as a VLIMP value.
      QVERIFY(bench.drive->WritePDIDByName("VLIMP", CPDIDValue::Make(CParameter::TypeFromNumber(290), 2750)));
      QVERIFY(bench.drive->SetMotionTask(task, nullptr, nullptr));
    }
    bench.sim.Drive().SetDownloadSwitch(true);
    QTemporaryDir folder;
    const QString backup = folder.filePath("before.cns");
    CDownloadFirmware::Context context{bench.Context(), 2.0, {}};
    CDownloadFirmware dialog(context);
    // A backup to a .cns file is ticked by default; the test moves it into a temporary folder.
    QVERIFY(dialog.BackupBox()->isChecked());
    QVERIFY(dialog.BackupPath().endsWith(".cns"));
    dialog.SetBackupPath(backup);
    dialog.ChooseFile(QString::fromStdString(WriteFirmware("backup.bin", true)), true);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    // When Z520_SCREENSHOT_DIR is set, a picture of the ready dialog is saved there.
    if (const char* shots = std::getenv("Z520_SCREENSHOT_DIR")) dialog.grab().save(QString(shots) + "/firmware.png");
    dialog.StartButton()->click();
    // The backup runs first; only after it is written does the step move on to Cold Start.
    QVERIFY(dialog.StepText().startsWith("Saving the drive's settings"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StepText(), QString("Cold Start"), kWaitMs);
    CCNSFile file;
    // ReadFile returns false on success. The backup holds the 2750 written above and task 7 with
    // position 4321.
    QVERIFY(!file.ReadFile(backup.toStdString()));
    QCOMPARE(file.ValueOf(290), std::string("2750"));
    QCOMPARE(file.TaskNumbers(), std::vector<int>{7});
    QCOMPARE(file.TaskOf(7).position, int64_t{4321});
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StepText().startsWith("Downloaded"), kWaitMs);
  }

  void firmwareBackupThatCannotBeWrittenTouchesNothing() {
    Bench bench;
    bench.sim.Drive().SetDownloadSwitch(true);
    CDownloadFirmware::Context context{bench.Context(), 2.0, {}};
    CDownloadFirmware dialog(context);
    // The backup folder does not exist, so Start stops before anything runs: one report asks the
    // operator to untick the box, no step is shown and the drive still answers STATUS.
    dialog.SetBackupPath("/nonexistent-z520-folder/before.cns");
    dialog.ChooseFile(QString::fromStdString(WriteFirmware("nobackup.bin", true)), true);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    dialog.StartButton()->click();
    QCOMPARE(bench.reported.size(), size_t{1});
    QVERIFY2(bench.reported.front().find("untick the box") != std::string::npos, bench.reported.front().c_str());
    QVERIFY(!IsLongOperationActive());
    QVERIFY(dialog.StepText().isEmpty());
    QTest::qWait(300);
    CDriveLock lock(*bench.drive);
    CPDIDValue value;
    QVERIFY(bench.drive->ReadPDIDByName("STATUS", value));  // still answering: no cold start
  }

  // A drive that stops answering during the backup: the file that stood there stays, the
  // firmware is not touched and the dialog watches the drive again.
  void firmwareBackupCutShortLeavesTheFileAndTheFirmware() {
    Bench bench;
    bench.sim.Drive().SetDownloadSwitch(true);
    QTemporaryDir folder;
    const QString backup = folder.filePath("kept.cns");
    {
      // A file already at the backup path must be left unchanged when the backup fails partway.
      std::ofstream old(backup.toStdString(), std::ios::binary);
      old << "an older backup";
    }
    CDownloadFirmware::Context context{bench.Context(), 2.0, {}};
    CDownloadFirmware dialog(context);
    dialog.SetBackupPath(backup);
    dialog.ChooseFile(QString::fromStdString(WriteFirmware("cut.bin", true)), true);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StartButton()->isEnabled(), kWaitMs);
    dialog.StartButton()->click();
    // The power cycle happens during the backup. The report says the firmware was not touched, the
    // old file is kept, and the backup box can be used again.
    bench.sim.Drive().PowerCycle();  // with the switch down it comes back silent, in download mode
    QTRY_COMPARE_WITH_TIMEOUT(bench.reported.size(), size_t{1}, kWaitMs);
    QVERIFY2(bench.reported.front().find("The firmware was not touched") != std::string::npos,
             bench.reported.front().c_str());
    QVERIFY(dialog.StepText().isEmpty());
    QVERIFY(!IsLongOperationActive());
    std::ifstream kept(backup.toStdString(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    QCOMPARE(content, std::string("an older backup"));
    QVERIFY(dialog.BackupBox()->isEnabled());
  }

  void firmwareReadyButtonSendsToADriveInDownloadMode() {
    Bench bench;
    bench.sim.Drive().SetDownloadSwitch(true);
    // The drive is already silent in download mode, so the Ready button is offered instead of
    // Start and sends the firmware at once.
    bench.sim.Drive().PowerCycle();  // restarts into download mode: nothing answers
    const std::string path = WriteFirmware("ready.bin", true);
    CDownloadFirmware::Context context{bench.Context(), 2.0, {}};
    CDownloadFirmware dialog(context);
    dialog.ChooseFile(QString::fromStdString(path), true);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.ReadyButton()->isVisible() && dialog.ReadyButton()->isEnabled(), kWaitMs);
    QVERIFY(!dialog.StartButton()->isEnabled());
    dialog.ReadyButton()->click();
    QVERIFY(IsLongOperationActive());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.StepText().startsWith("Downloaded"), kWaitMs);
    // Cancel stays disabled after the download has finished.
    QVERIFY(!dialog.CancelButton()->isEnabled());
  }
};

QTEST_MAIN(OperationDialogsTest)
#include "OperationDialogsTest.moc"

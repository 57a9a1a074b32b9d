// The CNS windows on the offscreen platform: the download dialog against the online simulated
// drive and in its offline layout, and the list of PDIDs to transfer.

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/SettingsFile.h"
#include "base/AtomicFile.h"
#include "base/PollingStatus.h"
#include "comm/DriveApi.h"
#include "params/ExtraPdidSelection.h"
#include "params/ui/DownloadCNS.h"
#include "params/ui/EditPDIDsToTransfer.h"
#include "sim/SimulatedDrive.h"

namespace {

// Upper bound in milliseconds for waits on the simulated drive.
constexpr int kWaitMs = 20000;

// Finds a push button by its caption with the & mnemonic markers removed, so "&Download" matches
// "Download". Returns nullptr when no caption matches.
QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

}  // namespace

class CnsWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The process id keeps concurrent runs from sharing one folder.
    m_folder = std::filesystem::temp_directory_path() / ("cns_ui_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    m_sim = std::make_unique<CSimulatedDrive>();
    QVERIFY(m_sim->Start());
    // The connection is made while the drive lock is held; the lock ends with init.
    m_drive = std::make_unique<CDriveApi>(1, 38400, 1, 2, CDriveApi::Waits{});
    m_drive->SetDevicePath(m_sim->DevicePath());
    CDriveLock lock(*m_drive);
    QVERIFY(m_drive->Connect());
  }
  void cleanup() {
    // The drive is released before the simulator it is connected to, and only then is the folder
    // removed.
    m_drive.reset();
    m_sim.reset();
    std::filesystem::remove_all(m_folder);
  }

  void downloadWaitsForADisabledDriveAndWritesTheFile() {
    const auto path = m_folder / "a.cns";
    // ReplaceFileAtomically gives a false value on success, hence the negation.
    QVERIFY(!ReplaceFileAtomically(path, "290 VLIMP = 2600 RPM\r\n1017 DPoles = 4\r\n"));
    CSettingsFile settings;
    int hardware = EnableState::kEnabled;
    int software = EnableState::kEnabled;
    CnsWindowContext context;
    context.drive = m_drive.get();
    context.onlineDrive = m_drive.get();
    context.settings = &settings;
    // Captured by reference, so changing software below changes what the dialog reads on its next
    // poll.
    context.enableStates = [&] { return std::pair{hardware, software}; };
    {
      CDownloadCNS dialog(context);
      dialog.LoadFile(QString::fromStdString(path.string()));
      // 39 bytes: 22 for the first line and 17 for the second, each counting its CR/LF.
      QVERIFY(dialog.InformationText().startsWith("0 KB which is 39 bytes"));
      // Gives the dialog time to poll the enable states, so the refusal below is seen after a poll
      // and not only before the first one.
      QTest::qWait(250);
      QVERIFY(!dialog.CanDownload());  // enabled in hardware and software
      software = EnableState::kDisabled;
      // Retries until the dialog has polled the new disabled state.
      QTRY_VERIFY(dialog.CanDownload());
      QVERIFY(Button(dialog, "Download")->isEnabled());

      const int narrow = dialog.width();
      dialog.SetContentsShown(true);
      QVERIFY(dialog.width() > narrow);

      // With the checkbox cleared and no tasks in the file there is nothing to send, so
      // downloading is refused.
      dialog.findChild<QCheckBox*>()->setChecked(false);  // no PDIDs, and the file has no tasks
      QVERIFY(!dialog.CanDownload());
      dialog.findChild<QCheckBox*>()->setChecked(true);

      dialog.StartDownload();
      // The download runs on its own; the dialog accepts itself when it ends, and an empty Result
      // means no error.
      QTRY_VERIFY_WITH_TIMEOUT(dialog.result() == QDialog::Accepted, kWaitMs);
      QCOMPARE(dialog.Result(), std::string());
      QVERIFY(dialog.Downloaded());
    }
    // The value is read back only after the dialog has been destroyed at the closing brace, with
    // the drive locked for the read.
    CDriveLock lock(*m_drive);
    CPDIDValue value;
    QVERIFY(m_drive->ReadPDID(290, value));
    QCOMPARE(value.Text(), std::string("2600"));
    // The dialog kept its choices and file for the next time.
    QCOMPARE(settings.GetValue("DownloadCNSExpanded").value_or(""), std::string("True"));
    QCOMPARE(settings.GetValue("DownloadCNSfile").value_or(""), path.string());
  }

  void offlineLayoutHasNoEnableStatesAndNeedsAFile() {
    // Only drive is set, with no online drive and no enable-state source, so the dialog takes its
    // offline layout.
    CnsWindowContext context;
    context.drive = m_drive.get();
    CDownloadCNS dialog(context);
    QVERIFY(Button(dialog, "Software Disable") == nullptr);
    QCOMPARE(dialog.InformationText(), QString("No file selected"));
    QVERIFY(!dialog.CanDownload());
    dialog.LoadFile(QString::fromStdString((m_folder / "missing.cns").string()));
    // A missing file leaves the dialog as if nothing had been chosen.
    QCOMPARE(dialog.InformationText(), QString("No file selected"));
    const auto path = m_folder / "b.txt";
    QVERIFY(!ReplaceFileAtomically(path, "290 VLIMP = 2600\r\n"));
    dialog.LoadFile(QString::fromStdString(path.string()));  // not a .cns file
    QVERIFY(!dialog.CanDownload());
  }

  void duplicateCandidatesShareOneFlagAndOkDropsOtherNumbers() {
    CExtraPdidSelection selection;
    selection.Set(1017, true);  // no candidate: kept until OK
    // 183 has two candidate rows in the list; 1017 has none.
    selection.Set(183, true);
    CEditPDIDsToTransfer dialog(selection, nullptr);
    QListWidget& list = dialog.List();
    std::vector<QListWidgetItem*> rows183;
    for (int row = 0; row < list.count(); ++row)
      if (list.item(row)->data(Qt::UserRole).toInt() == 183) rows183.push_back(list.item(row));
    QCOMPARE(rows183.size(), size_t{2});
    QCOMPARE(rows183[1]->checkState(), Qt::Checked);
    // Both rows carry 183 as their UserRole data and share one flag, so unchecking the first also
    // unchecks the second.
    rows183[0]->setCheckState(Qt::Unchecked);
    QCOMPARE(rows183[1]->checkState(), Qt::Unchecked);
    rows183[1]->setCheckState(Qt::Checked);
    // Until accept, a number without a candidate row stays in the selection.
    QVERIFY(selection.Has(1017));
    dialog.accept();
    // accept keeps only numbers that have a candidate row, so 1017 is dropped and 183 stays
    // because it was checked again.
    QCOMPARE(selection.ToList(), (std::vector<int>{183}));
  }

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<CSimulatedDrive> m_sim;
  std::unique_ptr<CDriveApi> m_drive;
};

QTEST_MAIN(CnsWindowsTest)
#include "CnsWindowsTest.moc"

// The offline editor of the navigation tree on the offscreen platform: branches from the file,
// a drive's pages, making drives from the wizard and from a CNS file, deleting with the
// confirmation, and the motor database editor.
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/ui/MainFrame.h"
#include "app/ui/Z520App.h"
#include "app/ui/Z520View.h"
#include "base/AtomicFile.h"
#include "config/ui/TabbedPanelView.h"
#include "params/MotorDatabase.h"
#include "params/OfflineCollection.h"
#include "params/ui/DownloadCNS.h"
#include "params/ui/MotorDatabaseEditor.h"
#include "status/ui/NavigationTree.h"
#include "status/ui/OfflineDriveWizard.h"
#include "status/ui/OfflineEditor.h"

namespace {

// Upper bound, in milliseconds, for every QTRY wait in these tests; polling returns as soon as the
// condition holds, so 10 s only matters when a test fails.
constexpr int kWaitMs = 10000;

// Acts on the next modal window of type T as soon as it shows.
template <typename T>
void OnNextModal(std::function<void(T*)> act) {
  // The timer has no parent and deletes itself after it has acted, so a hook that never finds its
  // window stays alive and keeps polling. It must be armed before the call that opens the window,
  // because the tests check results as soon as that call returns.
  auto* timer = new QTimer;
  timer->setInterval(30);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    // qobject_cast yields null for a modal of another type, so a different dialog is left alone
    // and the timer keeps polling every 30 ms until a visible T appears.
    if (window == nullptr || !window->isVisible()) return;
    // Stopping before act runs means a later tick cannot act a second time while act is still
    // running, for example while a click opens another modal window.
    timer->stop();
    timer->deleteLater();
    act(window);
  });
  timer->start();
}

// Types the given name into the next input dialog and accepts it, as an operator would.
void AnswerName(const QString& name) {
  OnNextModal<QInputDialog>([name](QInputDialog* dialog) {
    dialog->setTextValue(name);
    dialog->accept();
  });
}

// Clicks the given button of the next message box, which must offer that button; when text is
// given, the box's text is copied out first so the test can check what the operator was told.
void AnswerBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  OnNextModal<QMessageBox>([button, text](QMessageBox* box) {
    if (text != nullptr) *text = box->text();
    box->button(button)->click();
  });
}

// Returns whatever ReadWholeFile left in text; its result is not checked, so the comparisons that
// follow show any failure to read.
std::string FileText(const std::filesystem::path& path) {
  std::string text;
  ReadWholeFile(path, text);
  return text;
}

// A main window without a drive on a data folder that already holds offline drives.
struct Frame {
  QTemporaryDir folder;
  // app is declared before frame, so frame is destroyed first; this matters because the frame is
  // built from *app.
  std::unique_ptr<CZ520App> app;
  std::unique_ptr<CMainFrame> frame;

  // A separate collection writes the drives into the folder before the app starts, and the app
  // then reads them from options.dataDir. With no names nothing is saved, and a failed save only
  // warns, so later comparisons fail instead.
  explicit Frame(std::initializer_list<const char*> driveNames) {
    COfflineCollection collection(Folder(), 9);
    for (const char* name : driveNames) {
      auto drive = std::make_unique<CDriveOffline>(&collection);
      drive->SetName(name);
      collection.Add(std::move(drive));
    }
    std::string message;
    if (driveNames.size() > 0 && !collection.Save(true, message)) qWarning("%s", message.c_str());
    AppOptions options;
    options.dataDir = Folder();
    app = std::make_unique<CZ520App>(options);
    frame = std::make_unique<CMainFrame>(*app);
    frame->resize(1100, 700);
    frame->show();
  }
  // Converts the QTemporaryDir path, a QString, into a filesystem path.
  std::filesystem::path Folder() const { return folder.path().toStdString(); }
  CNavigationTree& Tree() const { return *frame->Navigation(); }
  COfflineEditor& Editor() const { return *frame->OfflineEditor(); }
  // Every drive has pages with the same titles, for example "Drive Setup" under both Left and
  // Right. So each exact match anywhere in the tree is walked up through its parents and kept only
  // if it lies under this drive's node. It returns null for an unknown id or when there is no
  // match.
  QTreeWidgetItem* Item(int driveId, const QString& text) const {
    QTreeWidgetItem* drive = Tree().OfflineDriveItem(driveId);
    if (drive == nullptr) return nullptr;
    for (auto* item : Tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive))
      for (auto* up = item; up != nullptr; up = up->parent())
        if (up == drive) return item;
    return nullptr;
  }
  // Uses the first drive with that name and maps its index in the collection to the id the tree
  // uses.
  int IdOf(const char* name) const {
    auto& collection = Editor().Collection();
    return static_cast<int>(collection.IdOf(collection.At(collection.IndicesNamed(name).at(0))));
  }
};

// A small CNS text with CRLF line ends: a header, parameter 290 (VLIMP) set to 2500, and a task
// table holding task 5 with distance 1000. The download test reads back exactly these two values.
constexpr const char* kCns =
    "Z520OptionCard\r\nMotor Model:  RKX42G\r\nDrive Model:  Z520\r\nFirmware Version:  1.0\r\n"
    "290          VLIMP                    = 2500         RPM\r\n"
    "Task             Distance         Velocity         Accel            Decel            Control Word     Next Task        Delay\r\n"
    "5                1000             300              1000             2000             8193             0                0\r\n";

}  // namespace

class OfflineEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Registers the compiled-in resource bundle named resources once, before any window is built.
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  void branchesComeFromTheFileAndShowTheDrivesPages() {
    Frame f({"Left", "Right"});
    QCOMPARE(f.Tree().OfflineDriveCount(), 2);
    // Ids are assigned by the collection, so they are looked up by name and never hard-coded.
    const int right = f.IdOf("Right");
    QCOMPARE(f.Tree().OfflineDriveItem(right)->text(0), QString("Right"));
    for (const char* text : {"Motor and Mechanical Setup", "Drive Setup", "I/O Setup", "Profile Setup",
                             "Configuration Summary", "Save As CNS File"})
      QVERIFY2(f.Item(right, text) != nullptr, text);

    f.Tree().setCurrentItem(f.Item(right, "Drive Setup"));
    // The cast yields null unless the selected page is a tabbed panel view, so the QVERIFY also
    // checks which kind of page was shown.
    auto* view = qobject_cast<CTabbedPanelView*>(f.frame->CurrentPage());
    QVERIFY(view != nullptr);
    // The page read the offline drive: a fresh drive's KVP is 0.0051.
    QTRY_VERIFY_WITH_TIMEOUT(!view->StatusText().contains("Reading"), kWaitMs);
    f.Tree().setCurrentItem(f.Item(right, "Configuration Summary"));
    // The summary page takes the place of the main view in the frame.
    QVERIFY(f.frame->CurrentPage() != f.frame->View());

    // The context menus: the editor's root, a drive's name, nothing elsewhere.
    const auto root = CNavigationTree::ContextEntries(f.Tree().OfflineRoot(), f.Tree().OfflineRoot());
    QCOMPARE(root.front().first, QString("Add Offline Drive"));
    const auto drive = CNavigationTree::ContextEntries(f.Tree().OfflineDriveItem(right), f.Tree().OfflineRoot());
    QCOMPARE(drive.size(), 3);
    QCOMPARE(drive[0].first, QString("Create CNS File from Offline Drive"));
    QCOMPARE(drive[1].first, QString("Download CNS File to Offline Drive"));
    QCOMPARE(drive[2].first, QString("Delete Offline Drive"));
    // A page under a drive gets an empty menu.
    QVERIFY(CNavigationTree::ContextEntries(f.Item(right, "Drive Setup"), f.Tree().OfflineRoot()).isEmpty());
  }

  void deleteAsksAndSavesWithABackup() {
    Frame f({"Keep", "Gone"});
    const int gone = f.IdOf("Gone");
    // The file is captured before the delete so it can later be compared with backup 1.
    const std::string before = FileText(f.Editor().Collection().CurrentPath());
    // A page of "Gone" is current, not the drive's own node, so the Delete key must act on the
    // whole drive from any item beneath it.
    f.Tree().setFocus();
    f.Tree().setCurrentItem(f.Item(gone, "I/O Setup"));
    QString question;
    // Answering No keeps both drives; the question text is captured for the exact comparison
    // below.
    AnswerBox(QMessageBox::No, &question);
    QTest::keyClick(&f.Tree(), Qt::Key_Delete);
    QCOMPARE(question, QString("Confirm deletion of offline drive 'Gone'\nPress Yes to delete or No to cancel.\n"));
    QCOMPARE(f.Tree().OfflineDriveCount(), 2);

    AnswerBox(QMessageBox::Yes);
    QTest::keyClick(&f.Tree(), Qt::Key_Delete);
    QCOMPARE(f.Tree().OfflineDriveCount(), 1);
    QVERIFY(f.Tree().OfflineDriveItem(gone) == nullptr);
    QCOMPARE(f.Editor().Collection().Count(), size_t{1});
    const std::string after = FileText(f.Editor().Collection().CurrentPath());
    QVERIFY(after.find("\"Gone\"") == std::string::npos);
    QVERIFY(after.find("\"Keep\"") != std::string::npos);
    // The first backup holds the file exactly as it was before the delete.
    QCOMPARE(FileText(f.Editor().Collection().BackupPath(1)), before);
  }

  void openExistingCnsFileMakesADriveFromIt() {
    Frame f({});
    const std::string cns = (f.Folder() / "axis.cns").string();
    // The negation shows that ReplaceFileAtomically returns false when it succeeds.
    QVERIFY(!ReplaceFileAtomically(cns, kCns));
    // Both hooks are armed before the call: the name is asked first, then the download dialog
    // opens. Each hook waits for its own window type.
    AnswerName("From File");
    OnNextModal<CDownloadCNS>([cns](CDownloadCNS* dialog) {
      dialog->LoadFile(QString::fromStdString(cns));
      QVERIFY(dialog->windowTitle() == "CNS Download to Offline Drive");
      QVERIFY(dialog->CanDownload());
      // StartDownload runs inside the hook, while the dialog is still open.
      dialog->StartDownload();
    });
    f.Editor().OpenCnsFile();
    QCOMPARE(f.Tree().OfflineDriveCount(), 1);
    CDriveOffline* drive = f.Editor().Drive(f.IdOf("From File"));
    QVERIFY(drive != nullptr);
    CPDIDValue vlimp;
    drive->ReadPDIDByName("VLIMP", vlimp);
    // 2500 comes from the VLIMP line of kCns.
    QCOMPARE(vlimp.Float(), 2500.0f);
    CMotionTask task;
    drive->GetMotionTask(5, task);
    // Task 5's Distance of 1000 in kCns is stored as the task's position.
    QCOMPARE(task.position, int64_t{1000});
    // The new drive is written to the file at once, not only when the window closes.
    QVERIFY(FileText(f.Editor().Collection().CurrentPath()).find("<Drive name=\"From File\">") != std::string::npos);

    // A name in use is refused and asked again; Cancel then makes nothing.
    QString refusal;
    // "from file" differs from the existing name only in case, yet it is refused. The refusal
    // quotes the stored spelling, and the name is then asked a second time, which this hook
    // rejects.
    AnswerName("from file");
    AnswerBox(QMessageBox::Ok, &refusal);
    OnNextModal<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
    f.Editor().OpenCnsFile();
    QVERIFY(refusal.contains("already an offline drive named \"From File\""));
    // After Cancel at the second name prompt, no drive is added.
    QCOMPARE(f.Tree().OfflineDriveCount(), 1);
  }

  void createNewStepsThroughThePagesAndKeepsTheDriveOnFinish() {
    Frame f({});
    QStringList steps;
    AnswerName("Wizard");
    OnNextModal<COfflineDriveWizard>([&steps](COfflineDriveWizard* wizard) {
      for (int i = 0; i < wizard->StepCount(); ++i) steps << wizard->StepName(i);
      // Jumping to the last step and accepting counts as finishing the wizard.
      wizard->GoTo(wizard->StepCount() - 1);
      wizard->accept();
    });
    f.Tree().setCurrentItem(f.Tree().findItems("Create New CNS File", Qt::MatchExactly | Qt::MatchRecursive).front());
    // Emitting itemActivated stands in for a double click or Enter on the "Create New CNS File"
    // entry.
    emit f.Tree().itemActivated(f.Tree().currentItem(), 0);
    QCOMPARE(steps.front(), QString("Motor"));
    QVERIFY(steps.contains("Digital Outputs"));
    QVERIFY(steps.contains("Homing"));
    QCOMPARE(steps.back(), QString("Summary"));
    QCOMPARE(f.Tree().OfflineDriveCount(), 1);
    CDriveOffline* drive = f.Editor().Drive(f.IdOf("Wizard"));
    CPDIDValue kvp;
    drive->ReadPDIDByName("KVP", kvp);
    // A drive made by the wizard without changes holds this default KVP.
    QCOMPARE(kvp.Float(), 0.0051f);
    QVERIFY(FileText(f.Editor().Collection().CurrentPath()).find("<Drive name=\"Wizard\">") != std::string::npos);

    // Cancel discards the new drive.
    AnswerName("Discarded");
    OnNextModal<COfflineDriveWizard>([](COfflineDriveWizard* wizard) { wizard->reject(); });
    // AddDrive is called directly here; rejecting the wizard leaves the count at one.
    f.Editor().AddDrive();
    QCOMPARE(f.Tree().OfflineDriveCount(), 1);
  }

  // A damaged file at start: the window comes up with the drives that could be read, says what
  // was dropped, and replaces the file at the end only when the operator says Yes.
  void damagedFileIsReplacedOnlyWhenTheOperatorSaysSo() {
    QTemporaryDir folder;
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "OfflineDrives.xml";
    const std::string damaged =
        "<?xml version=\"1.0\" ?>\n<Drives>\n<Drive name=\"good\" />\n<Drive name=\"broken\"><PDID <<</Drive>\n"
        "<Drive name=\"cut\"><PDID name=\"KVP\" num";
    QVERIFY(!ReplaceFileAtomically(path, damaged));
    // Each pass builds a new app and frame on the same file. No comes first, so the second pass
    // still starts from the damaged file.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      AppOptions options;
      options.dataDir = folder.path().toStdString();
      CZ520App app(options);
      QString told;
      // The report about dropped drives appears after the window shows, so this hook is armed
      // before the frame is built and the test then waits for the text.
      AnswerBox(QMessageBox::Ok, &told);
      CMainFrame frame(app);
      frame.show();
      QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kWaitMs);
      QVERIFY(told.contains("\"broken\" (not well-formed XML at line 4"));
      QVERIFY(told.contains("\"cut\" (cut off before its end)"));
      QCOMPARE(frame.Navigation()->OfflineDriveCount(), 1);
      // This answers the question asked when the window closes, which decides whether the damaged
      // file is replaced.
      AnswerBox(answer);
      frame.close();
      if (answer == QMessageBox::No) {
        QCOMPARE(FileText(path), damaged);
      } else {
        QVERIFY(FileText(path).find("<Drive name=\"good\"") != std::string::npos);
        // With Yes, the damaged file is kept as "Backup 1 of" next to the new one.
        QCOMPARE(FileText(path.parent_path() / "Backup 1 of OfflineDrives.xml"), damaged);
      }
    }
  }

  void motorDatabaseEditorRefusesBadInputAndSavesUserMotors() {
    QTemporaryDir folder;
    CMotorDatabase database(folder.path().toStdString(), 2);
    std::string message;
    QVERIFY(database.Load(message));
    std::vector<std::string> reports;
    // The callback collects every message the editor reports; the test expects none at the end.
    CMotorDatabaseEditor editor(database, nullptr, [&](const std::string& m, const std::string&) { reports.push_back(m); });
    // RKX42G is a built-in motor, so it can be shown but not edited, deleted or updated; its field
    // 0 shows 47.5.
    editor.SelectMotor("RKX42G");
    QVERIFY(!editor.Button("Edit Motor")->isEnabled());
    QVERIFY(!editor.Button("Delete Motor")->isEnabled());
    QVERIFY(!editor.Button("Update")->isEnabled());
    QCOMPARE(editor.RotaryField(0)->text(), QString("47.5"));

    // A new motor turns on editing: Update becomes available and the list is locked until the edit
    // ends.
    editor.NewMotor();
    QVERIFY(editor.Button("Update")->isEnabled());
    QVERIFY(!editor.List()->isEnabled());
    QString refusal;
    // "rkx42g" matches an existing motor's name apart from case and is refused with kNameInvalid.
    editor.NameEdit()->setText("rkx42g");
    QVERIFY(!editor.Update(&refusal));
    QCOMPARE(refusal, QString(CMotorDatabaseEditor::kNameInvalid));
    editor.NameEdit()->setText("Mine");
    // Each value is refused for field 0, whose refusals start "Ke:": trailing letters, a comma as
    // the decimal mark, nan, empty and negative.
    for (const char* bad : {"12x", "1,5", "nan", "", "-1"}) {
      editor.RotaryField(0)->setText(bad);
      QVERIFY2(!editor.Update(&refusal), bad);
      QVERIFY2(refusal.startsWith("Ke:"), qPrintable(refusal));
    }
    editor.RotaryField(0)->setText("33.5");
    // Field 5 is pole pairs; a value of 0 is refused even though Ke is now valid.
    editor.RotaryField(5)->setText("0");
    QVERIFY(!editor.Update(&refusal));
    QVERIFY(refusal.startsWith("Pole Pairs:"));
    editor.RotaryField(5)->setText("4");
    QVERIFY(editor.Update(&refusal));
    QCOMPARE(editor.CurrentMode(), CMotorDatabaseEditor::Mode::kBrowse);
    QVERIFY(database.IndexOfRotary("Mine") >= 0);
    // The 4 typed into pole pairs is stored as poleCount 4.
    QCOMPARE(database.RotaryMotors()[static_cast<size_t>(database.IndexOfRotary("Mine"))].poleCount, 4);

    // A linear motor, then an edit that keeps its own name.
    editor.NewMotor();
    // Index 1 of the type box gives a linear motor; field 4 ends up as poleSpacing, as the re-read
    // below shows.
    editor.TypeBox()->setCurrentIndex(1);
    editor.NameEdit()->setText("Lin");
    editor.LinearField(4)->setText("12.5");
    QVERIFY(editor.Update(&refusal));
    editor.SelectMotor("Lin");
    QVERIFY(editor.Button("Edit Motor")->isEnabled());
    editor.EditMotor();
    // During an edit the motor type is locked.
    QVERIFY(!editor.TypeBox()->isEnabled());
    editor.LinearField(0)->setText("70");
    QVERIFY(editor.Update(&refusal));
    QCOMPARE(database.LinearMotors().at(0).ke, 70.0f);

    editor.SelectMotor("Mine");
    QVERIFY(editor.DeleteMotor(true));
    QCOMPARE(database.IndexOfRotary("Mine"), -1);
    editor.close();
    // A second database loaded from the same folder shows the changes were saved: "Lin" is kept
    // and "Mine" is gone.
    CMotorDatabase reread(folder.path().toStdString(), 2);
    QVERIFY(reread.Load(message));
    QCOMPARE(reread.IndexOfLinear("Lin"), 0);
    QCOMPARE(reread.LinearMotors().at(0).poleSpacing, 12.5f);
    QVERIFY(reports.empty());
  }
};

QTEST_MAIN(OfflineEditorTest)
#include "OfflineEditorTest.moc"

// The scope window against the simulated drive, on the offscreen platform: a four-channel
// step recording, the cursor that never redraws curves, zoom and the tabs. Set
// Z520_SCREENSHOT_DIR to keep pictures of what it showed.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "app/SettingsFile.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "ops/ui/ChangeOpmode.h"
#include "params/DriveSettings.h"
#include "params/MotionTask.h"
#include "params/PdidTypes.h"
#include "scope/ui/DigitalScope.h"
#include "scope/ui/ScopePlotView.h"
#include "scope/ui/ScopeTabs.h"
#include "sim/SimulatedDrive.h"

namespace {

// Upper bound, in milliseconds, for waiting until a recording finishes; QTRY_VERIFY_WITH_TIMEOUT
// polls until then before it fails.
constexpr int kWaitMs = 20000;

// Returns the first push button below parent whose text matches once '&' mnemonic markers are
// removed, so "&Start" matches "Start"; returns nullptr when none matches.
QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

// Saves a picture only when Z520_SCREENSHOT_DIR is set, as "<folder>/<name>.png"; for example,
// folder "/tmp/shots" and name "scope-zoomed" give "/tmp/shots/scope-zoomed.png".
void Keep(QWidget& widget, const char* name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

}  // namespace

class DigitalScopeTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test, so every test gets a fresh simulated drive and API, with OPMODE 0, the
  // drive enabled and the scope settings reloaded.
  void init() {
    sim = std::make_unique<CSimulatedDrive>();
    QVERIFY(sim->Start());
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    // The lock lives until init returns, so Connect, the OPMODE write and EnableDrive all run
    // under it.
    CDriveLock lock(*drive);
    QVERIFY(drive->Connect());
    QVERIFY(drive->WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 0)));
    QVERIFY(drive->EnableDrive());
    settings.LoadText(
        "ScopeChannel1 = 3\r\nScopeChannel2 = 5\r\nScopeChannel3 = 7\r\nScopeChannel4 = 6\r\n"
        "ScopeTriggerLevel = 500\r\nScopeTriggerDelay = -20\r\nScopeSamplingRate = 2\r\n");
  }
  // Destroys the API before the simulator whose device path it was given.
  void cleanup() {
    drive.reset();
    sim.reset();
  }

  // Start arms the scope, a commanded step crosses the trigger level of 500, and the window stops
  // by itself once every channel holds its 512 samples.
  void recordsFourChannelsAroundAStep() {
    CDigitalScope window({*drive, settings, trace, {}, {}, {}});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* start = Button(window, "Start");
    QVERIFY(start != nullptr);
    start->click();
    QVERIFY(window.Running());
    QCOMPARE(start->text(), QString("Stop"));
    QVERIFY(!Button(window, "Export")->isEnabled());
    // Lets the running scope settle before the step is commanded, so the step comes after the
    // recording has started.
    QTest::qWait(300);
    {
      CDriveLock lock(*drive);
      // The lock is released at the end of this block, before the test waits on the window.
      QVERIFY(drive->StepFunction(200, 1000.0f, 200, -1000.0f));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWaitMs);
    QCOMPARE(start->text(), QString("Start"));
    for (int slot = 1; slot <= 4; ++slot) QCOMPARE(window.Plot().ChannelValues(slot).size(), size_t{512});
    const auto& velocity = window.Plot().ChannelValues(2);
    // A peak above 900 on slot 2 shows that the step's 1000 was recorded.
    QVERIFY(*std::max_element(velocity.begin(), velocity.end()) > 900.0f);
    QTest::qWait(50);
    Keep(window, "scope-four-channels");

    // The cursor moves over the bitmap: the curves are not drawn again.
    auto& view = window.PlotView();
    // Redraws once so the curve counter has a baseline; the cursor moves below must leave it
    // unchanged.
    view.Redraw();
    const int redraws = view.CurveRedraws();
    const auto& graph = window.Plot().GraphArea();
    // Crosses the graph at mid-height in 7-pixel steps, handling events after each move so every
    // move reaches the view.
    for (int x = graph.left; x < graph.Right(); x += 7) {
      QTest::mouseMove(&view, QPoint(x, graph.top + graph.height / 2));
      QCoreApplication::processEvents();
    }
    QCOMPARE(view.CurveRedraws(), redraws);
    const auto readout = window.findChildren<QLabel*>();
    bool readoutShown = false;
    // A readout is counted as shown when some label has exactly one colon and contains a double
    // space.
    for (const auto* label : readout) readoutShown |= label->text().count(':') == 1 && label->text().contains("  ");
    QVERIFY(readoutShown);

    // Ctrl-drag zooms into the rectangle, cumulatively; Zoom Out returns to the whole.
    const QPoint from(graph.left + graph.width / 4, graph.top + 10), to(graph.left + graph.width / 2, graph.top + graph.height / 2);
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, to);
    const auto zoom = window.Plot().Zoom();
    QVERIFY(zoom.x0 > 0.2 && zoom.x0 < 0.3);
    QVERIFY(zoom.x1 > 0.45 && zoom.x1 < 0.55);
    QTest::qWait(50);
    Keep(window, "scope-zoomed");
    // ResetZoom brings the right edge back to the full width, x1 = 1.0.
    view.ResetZoom();
    QCOMPARE(window.Plot().Zoom().x1, 1.0);

    // Steps through tabs 0 to 4, pausing 30 ms on each so it is painted before its picture is
    // kept.
    for (int tab = 0; tab < 5; ++tab) {
      window.ShowTab(tab);
      QTest::qWait(30);
      Keep(window, QString("scope-tab-%1").arg(tab).toUtf8().constData());
    }
  }

  // With a trigger that never fires, the scope is still running after 300 ms; a second click stops
  // it at once, and no samples reach the plot.
  void stopWhileWaitingLeavesThePlotEmpty() {
    settings.LoadText("ScopeChannel1 = 4\r\nScopeTriggerLevel = 30000\r\n");  // a level never reached
    CDigitalScope window({*drive, settings, trace, {}, {}, {}});
    window.show();
    QPushButton* start = Button(window, "Start");
    start->click();
    QTest::qWait(300);
    QVERIFY(window.Running());
    start->click();
    QVERIFY(!window.Running());
    QVERIFY(window.Plot().ChannelValues(1).empty());
  }

  // The motion service offers the tasks of the main window's snapshot; without any the
  // motion-task choice is off whatever the settings say.
  void motionServiceListsTheSnapshotsTasks() {
    // Type 1 in the settings selects the motion-task choice; the test checks that this holds only
    // when the snapshot has tasks.
    settings.LoadText("ScopeMotionServiceType = 1\r\n");
    CDriveSettings snapshot;
    // Two tasks with identical motion values, differing only in number, so the list has to show
    // them in order as "3" and "201".
    for (const int number : {3, 201}) {
      CMotionTask task;
      task.number = static_cast<uint16_t>(number);
      task.position = 1000;
      task.velocity = 100;
      task.acceleration = 1000;
      task.deceleration = 1000;
      task.controlWord = 0x2003;
      snapshot.SetMotionTask(task);
    }
    {
      // The seventh argument hands over the snapshot; this block ends the window before the one
      // without a snapshot is built.
      CDigitalScope window({*drive, settings, trace, {}, {}, {}, &snapshot});
      window.ShowTab(1);
      window.show();
      auto* tab = window.findChild<CScopeMotionServiceDlg*>();
      QCOMPARE(tab->TaskList()->count(), 2);
      QCOMPARE(tab->TaskList()->itemText(0), QString("3"));
      QCOMPARE(tab->TaskList()->itemText(1), QString("201"));
      // Starts from any radio button and keeps the one labelled "Motion Task" when it exists.
      auto* taskChoice = tab->findChild<QRadioButton*>();
      for (auto* radio : tab->findChildren<QRadioButton*>())
        if (radio->text() == "Motion Task") taskChoice = radio;
      QVERIFY(taskChoice->isEnabled());
      QVERIFY(taskChoice->isChecked());
      QVERIFY(tab->TaskList()->isEnabled());
      Keep(window, "scope-motion-service");
    }
    // With nullptr instead of a snapshot, the list is empty and disabled even though the settings
    // still ask for type 1.
    CDigitalScope empty({*drive, settings, trace, {}, {}, {}, nullptr});
    auto* tab = empty.findChild<CScopeMotionServiceDlg*>();
    QCOMPARE(tab->TaskList()->count(), 0);
    QVERIFY(!tab->TaskList()->isEnabled());
  }

  // Reversing needs digital velocity mode: Start in another mode puts the question with the
  // operation-mode dialog, whose "Switch to Digital Velocity Mode" writes OPMODE 0 and starts
  // nothing; Cancel writes nothing.
  void motionServiceAsksWithTheOperationModeDialog() {
    settings.LoadText("ScopeMotionServiceType = 0\r\n");
    // Reads OPMODE under the lock; the read's result is not checked, so a failed read would show
    // up as a wrong comparison.
    const auto opmode = [&] {
      CDriveLock lock(*drive);
      CPDIDValue value;
      drive->ReadPDIDByName("OPMODE", value);
      return static_cast<int32_t>(value.Long());
    };
    {
      CDriveLock lock(*drive);
      // Puts the drive in OPMODE 8, so that Start has to ask before reversing.
      QVERIFY(drive->WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 8)));
    }
    CDigitalScope window({*drive, settings, trace, {}, {}, {}, nullptr});
    window.ShowTab(1);
    window.show();
    auto* tab = window.findChild<CScopeMotionServiceDlg*>();
    QPushButton* start = nullptr;
    for (auto* button : tab->findChildren<QPushButton*>())
      if (button->text() == "Start") start = button;
    QVERIFY(start != nullptr);
    // Arms a 100 ms timer that clicks the button with this text on the active modal CChangeOpmode.
    // It must be armed before the click, because the dialog is already open and waiting when the
    // timer fires.
    const auto answer = [](const QString& text) {
      QTimer::singleShot(100, [text] {
        auto* dialog = qobject_cast<CChangeOpmode*>(QApplication::activeModalWidget());
        if (!dialog) return;
        for (auto* button : dialog->findChildren<QPushButton*>())
          if (button->text() == text) button->click();
      });
    };
    answer("Cancel");
    start->click();
    // Cancel leaves OPMODE at 8; the next answer writes 0.
    QCOMPARE(opmode(), 8);
    answer("Switch to Digital Velocity Mode");
    start->click();
    QCOMPARE(opmode(), 0);
  }

  // "Edit Colors" hands over to the options; the plot then shows what they stored.
  void editColoursOpensTheOptionsAndThePlotFollows() {
    // Counts calls of the sixth argument, the edit-colours callback. The callback stands in for
    // the options dialog by storing 0x00030201 under ScopePlot1Color.
    int opened = 0;
    CDigitalScope window({*drive, settings, trace, {}, {}, [&] {
                            ++opened;
                            uint32_t colour = 0x00030201;
                            settings.ExchangeColour(ExchangeDirection::Save, "ScopePlot1Color", colour);
                          }, nullptr});
    // Before editing, plot slot 0 has the colour 0x000000FF.
    QCOMPARE(window.Plot().Colours().plot[0], uint32_t{0x000000FF});
    window.PlotView().onEditColours();
    QCOMPARE(opened, 1);
    QCOMPARE(window.Plot().Colours().plot[0], uint32_t{0x00030201});
  }

  // The window's "Reset Defaults" also resets the tuning tabs: the "Default" preset, written to
  // the drive and shown as read back.
  void resetDefaultsResetsTheTuningFields() {
    {
      // Writes non-preset tuning values (KVI 2, KPP 3, ARLPF 500), so that a reset shows up as a
      // change in each of them.
      CDriveLock lock(*drive);
      QVERIFY(drive->WritePDIDByName("KVI", CPDIDValue::MakeFromText(kTypeFloat, "2")));
      QVERIFY(drive->WritePDIDByName("KPP", CPDIDValue::MakeFromText(kTypeFloat, "3")));
      QVERIFY(drive->WritePDIDByName("ARLPF", CPDIDValue::MakeFromText(kTypeFloat, "500")));
    }
    CDigitalScope window({*drive, settings, trace, {}, {}, {}, nullptr});
    window.show();
    QPushButton* reset = nullptr;
    for (auto* button : window.findChildren<QPushButton*>())
      if (button->text() == "Reset Defaults" && button->parentWidget()->parentWidget() == &window) reset = button;
    QVERIFY(reset != nullptr);
    // Writing the tuning is asked first; "No" leaves the drive's tuning alone.
    const auto answer = [](QMessageBox::StandardButton button) {
      QTimer::singleShot(100, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) box->button(button)->click();
      });
    };
    answer(QMessageBox::No);
    reset->click();
    {
      CDriveLock lock(*drive);
      CPDIDValue value;
      QVERIFY(drive->ReadPDIDByName("KVI", value));
      QCOMPARE(value.Float(), 2.0f);
    }
    answer(QMessageBox::Yes);
    reset->click();
    const auto read = [&](const char* name) {
      CDriveLock lock(*drive);
      CPDIDValue value;
      drive->ReadPDIDByName(name, value);
      return value.Float();
    };
    // After "Yes", the preset is read back from the drive: KVI 5, KPP 15, ARLPF 160.
    QCOMPARE(read("KVI"), 5.0f);
    QCOMPARE(read("KPP"), 15.0f);
    QCOMPARE(read("ARLPF"), 160.0f);
    auto* tuning = window.findChild<CScopeTuningDlg*>();
    QStringList shown;
    // Collects the text of every field in the tuning tab; on failure, the message lists them
    // joined by commas.
    for (auto* field : tuning->findChildren<QLineEdit*>()) shown << field->text();
    QVERIFY2(shown.contains("5") && shown.contains("15"), qPrintable(shown.join(",")));
  }

 private:
  // The simulator and the drive API are rebuilt by init and released by cleanup for each test.
  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
  // Settings and trace belong to the test object and live across tests; init reloads the scope
  // keys into settings before each test.
  CSettingsFile settings;
  CTrace trace;
};

QTEST_MAIN(DigitalScopeTest)
#include "DigitalScopeTest.moc"

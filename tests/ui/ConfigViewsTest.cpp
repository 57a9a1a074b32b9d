// The configuration views against the simulated drive, on the offscreen platform. Set
// Z520_SCREENSHOT_DIR to keep a picture of every page.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "app/ui/MainFrame.h"
#include "app/ui/Z520App.h"
#include "base/TaskReaper.h"
#include "status/ui/NavigationTree.h"
#include "status/ui/StatusOfDriveView.h"
#include "comm/DriveApi.h"
#include "config/ui/DriveConfigView.h"
#include "config/ui/IOConfigView.h"
#include "config/ui/MotorConfigView.h"
#include "sim/SimulatedDrive.h"

namespace {

// Longest wait in milliseconds for a page to read or write.
constexpr int kWaitMs = 15000;
// PDID numbers used to set and check values on the simulated drive directly.
constexpr int kVlimp = 290;
constexpr int kOpmode = 180;
constexpr int kVscale1 = 297;

// One message that the view's reporter would have shown, kept with its title so the tests can
// check both.
struct Reported {
  std::string message;
  std::string title;
};

// Saves a picture of the widget only when Z520_SCREENSHOT_DIR is set; otherwise it does nothing.
void KeepPicture(QWidget& widget, const QString& name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

// Looks up the control bound to the named PDID. Gives nullptr when that control is not a
// QLineEdit.
QLineEdit* Edit(CRefreshDialog* page, const char* pdid) { return qobject_cast<QLineEdit*>(page->Control(pdid)); }

// setText alone does not emit editingFinished, so the signal is emitted by hand to make the page
// act as it would after the user typed and left the field.
void Enter(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->setText(text);
  emit edit->editingFinished();
}

}  // namespace

class ConfigViewsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CSimulatedDrive> m_sim;
  std::unique_ptr<CDriveApi> m_drive;
  std::vector<Reported> m_reported;

  // Routes every report into m_reported instead of a message box, gives the view a fixed size,
  // shows it and connects it to the drive. SetDrive must succeed.
  void Prepare(CTabbedPanelView& view) {
    view.SetReporter([this](const std::string& message, const std::string& title) { m_reported.push_back({message, title}); });
    view.resize(900, 700);
    view.show();
    QVERIFY(view.SetDrive(m_drive.get()));
  }

  // Selects each tab in turn and waits until its page has read everything.
  void VisitEveryTab(CTabbedPanelView& view, const QString& name) {
    // Only the selected page may be visible; every other page stays hidden.
    for (int tab = 0; tab < view.PageCount(); ++tab) {
      view.SelectTab(tab);
      CRefreshDialog* page = view.Page(tab);
      QVERIFY(page->isVisible());
      for (int other = 0; other < view.PageCount(); ++other)
        if (other != tab) QVERIFY(!view.Page(other)->isVisible());
      // Waits until the page has finished its read and holds at least one value.
      QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy() && !page->Values().All().empty(), kWaitMs);
      for (const auto& binding : page->Page().bindings) {
        // Bindings of kind kFunction are not checked here.
        if (binding.kind == BindingKind::kFunction) continue;
        // Every other binding must have read a value.
        QVERIFY2(page->Values().Text(binding.pdid).has_value(), binding.pdid.data());
        // The analog page shows its maximum command in one field of its own (checked below).
        if (binding.pdid == "ISCALE1" || binding.pdid == "VSCALE1") continue;
        QVERIFY2(!page->ControlText(binding.pdid).isEmpty(), binding.pdid.data());
        // Each control's tool tip names the PDID it shows.
        QCOMPARE(page->ToolTipText(page->Control(binding.pdid)), QString::fromUtf8(binding.pdid.data(), int(binding.pdid.size())));
      }
      KeepPicture(view, QString("%1-%2").arg(name).arg(tab));
    }
  }

 private slots:
  // Loads the compiled-in resource set named resources before any view is built.
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  void init() {
    m_sim = std::make_unique<CSimulatedDrive>();
    QVERIFY(m_sim->Start());
    // Each test gets a fresh simulator and a drive connected to it.
    m_drive = std::make_unique<CDriveApi>(1, 38400, 1, 1, CDriveApi::Waits{});
    m_drive->SetDevicePath(m_sim->DevicePath());
    CDriveLock lock(*m_drive);
    QVERIFY(m_drive->Connect());
    // Reports left over from the previous test are cleared.
    m_reported.clear();
  }

  void cleanup() {
    m_drive.reset();
    m_sim.reset();
  }

  void viewsBuildTheirTabsInOrder() {
    CDriveConfigView drive;
    CIOConfigView io;
    CMotorConfigView motor;
    const std::vector<std::pair<CTabbedPanelView*, QStringList>> views = {
        {&drive, {"Drive Setup", "Gearing", "Tuning", "Fault/Disable Conditions", "Fault Thresholds"}},
        {&io, {"Analog Inputs/Outputs", "Digital Inputs", "Digital Outputs"}},
        {&motor, {"Motor", "Feedback", "Mechanical"}},
    };
    for (const auto& [view, tabs] : views) {
      // Each view must build exactly the listed tabs, with tab names and tab texts matching in
      // order.
      QCOMPARE(view->PageCount(), tabs.size());
      for (int i = 0; i < tabs.size(); ++i) {
        QCOMPARE(view->TabName(i), tabs[i]);
        QCOMPARE(view->Tabs()->tabText(i), tabs[i]);
      }
    }
    QCOMPARE(drive.ResourceNumber(0), 237);
    QCOMPARE(io.ResourceNumber(2), 196);
    QCOMPARE(drive.Page(0)->objectName(), QString("CDriveSetup"));
    QCOMPARE(io.Page(1)->objectName(), QString("CIOsetupDigitalInputs"));
    // A view with no pages refuses a drive.
    CTabbedPanelView empty;
    QVERIFY(!empty.SetDrive(m_drive.get()));
  }

  void everyPageShowsTheDrivesValues() {
    m_sim->Drive().SetMeasured(kOpmode, 1);  // analog velocity, so the maximum command shows
    CDriveConfigView drive;
    Prepare(drive);
    VisitEveryTab(drive, "drive");
    QCOMPARE(drive.Page(0)->ControlText("VLIMP"), QString("3000"));
    QCOMPARE(drive.Page(0)->ControlText("OPMODE"), QString("Analog Velocity"));
    CIOConfigView io;
    Prepare(io);
    VisitEveryTab(io, "io");
    auto* analog = static_cast<CIOsetupAnalogIO*>(io.Page(0));
    QCOMPARE(analog->MaxCommandField()->text(), QString("3000"));  // 1927.5 / 0.6425
    QCOMPARE(analog->ToolTipText(analog->MaxCommandField()), QString("VSCALE1"));
    QCOMPARE(analog->ModeText(), QString("Analog Velocity Command (OPMODE set to Analog Velocity Command)"));
    QCOMPARE(analog->OutputScaleText(1), QString("2288 RPM/V"));
    CMotorConfigView motor;
    Prepare(motor);
    VisitEveryTab(motor, "motor");
    QCOMPARE(motor.Page(0)->ControlText("DPoles"), QString("4"));
    // No page reported an error while reading.
    QVERIFY(m_reported.empty());
  }

  void outOfRangeEntryIsRefusedAndLeavesTheDriveUnchanged() {
    CDriveConfigView view;
    Prepare(view);
    CRefreshDialog* page = view.Page(0);
    // Waits for the first read, so the entry below replaces a known value.
    QTRY_COMPARE_WITH_TIMEOUT(page->ControlText("VLIMP"), QString("3000"), kWaitMs);
    Enter(Edit(page, "VLIMP"), "30000");
    // The report arrives on its own schedule, hence the wait. The drive keeps 3000, and the
    // control is refilled with that value.
    QTRY_COMPARE_WITH_TIMEOUT(m_reported.size(), size_t{1}, kWaitMs);
    QCOMPARE(m_reported[0].message, std::string("30000 is outside of the valid range from 0 to 20000"));
    QCOMPARE(m_reported[0].title, std::string("VLIMP"));
    QCOMPARE(m_sim->Drive().Parameter(kVlimp), 3000.0);
    QTRY_COMPARE_WITH_TIMEOUT(page->ControlText("VLIMP"), QString("3000"), kWaitMs);

    // Text that is no number is refused before anything is sent.
    Enter(Edit(page, "VLIMP"), "25OO");
    // Checked without waiting: the refusal is immediate and no work is started, as IsBusy shows.
    QCOMPARE(m_reported.size(), size_t{2});
    QCOMPARE(m_reported[1].title, std::string("VLIMP"));
    QVERIFY(!page->IsBusy());

    Enter(Edit(page, "VLIMP"), "2500");
    // A value in range reaches the drive, and the control then shows it. No new report is added.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->Drive().Parameter(kVlimp), 2500.0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy(), kWaitMs);
    QCOMPARE(page->ControlText("VLIMP"), QString("2500"));
    QCOMPARE(m_reported.size(), size_t{2});
  }

  void analogMaximumCommandIsScaledAndRefusedUnderItsTitle() {
    m_sim->Drive().SetMeasured(kOpmode, 1);
    CIOConfigView view;
    Prepare(view);
    auto* page = static_cast<CIOsetupAnalogIO*>(view.Page(0));
    // With the simulator's VSCALE1 of 1927.5, the field shows 1927.5 / 0.6425 = 3000.
    QTRY_COMPARE_WITH_TIMEOUT(page->MaxCommandField()->text(), QString("3000"), kWaitMs);
    page->MaxCommandField()->setText("1000");
    page->ApplyButton()->click();
    // The entry is scaled before it is written: 1000 × 0.6425 = 642.5.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->Drive().Parameter(kVscale1), 642.5, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy(), kWaitMs);
    QCOMPARE(page->MaxCommandField()->text(), QString("1000"));

    page->MaxCommandField()->setText("40000");
    page->ApplyButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_reported.size(), size_t{1}, kWaitMs);
    QCOMPARE(m_reported[0].title, std::string("Invalid Max Vcmd"));
    // The refusal names the scaled value, 40000 × 0.6425 = 25700, against the range 0 to 20000,
    // and VSCALE1 keeps 642.5.
    QCOMPARE(m_reported[0].message, std::string("25700 is outside of the valid range from 0 to 20000"));
    QCOMPARE(m_sim->Drive().Parameter(kVscale1), 642.5);

    // Auto-zero out of its range says so and leaves the offset alone.
    m_sim->Drive().SetMeasured(9, 500);
    page->AutoZeroButton()->click();
    // The button stays disabled while the auto-zero runs and is enabled again when it ends.
    QVERIFY(!page->AutoZeroButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_reported.size(), size_t{2}, kWaitMs);
    QCOMPARE(m_reported[1].title, std::string("Auto Zero"));
    // The failure is reported under its own title.
    QVERIFY(QString::fromStdString(m_reported[1].message).startsWith("The value 500 is out of the range -75 to 75"));
    QTRY_VERIFY_WITH_TIMEOUT(page->AutoZeroButton()->isEnabled(), kWaitMs);
  }

  void inputTriggersAndConflictsFollowTheFunctions() {
    m_sim->Drive().SetMeasured(98, 20);   // IN1MODE Jog Move
    m_sim->Drive().SetMeasured(101, 12);  // IN2MODE Home Switch
    m_sim->Drive().SetMeasured(104, 12);  // IN3MODE Home Switch
    m_sim->Drive().SetMeasured(550, 38);  // O3MODE Logical OR: TRJSTAT-MASK
    m_sim->Drive().SetMeasured(551, 1);   // O3TRIG
    CIOConfigView view;
    Prepare(view);
    view.SelectTab(1);
    auto* inputs = static_cast<CIOsetupDigitalInputs*>(view.Page(1));
    QTRY_COMPARE_WITH_TIMEOUT(inputs->ControlText("IN1MODE"), QString("Jog Move"), kWaitMs);
    // The trigger field is enabled for IN1's Jog Move but disabled for IN2's Home Switch.
    QVERIFY(inputs->Control("IN1TRIG")->isEnabled());
    QVERIFY(!inputs->Control("IN2TRIG")->isEnabled());
    // IN2 and IN3 both take Home Switch, so each shows a conflict while IN1 does not.
    QVERIFY(!inputs->ConflictShown(1));
    QVERIFY(inputs->ConflictShown(2));
    QVERIFY(inputs->ConflictShown(3));
    KeepPicture(view, "io-inputs-conflict");

    view.SelectTab(2);
    auto* outputs = static_cast<CIOsetupDigitalOutputs*>(view.Page(2));
    // Under the TRJSTAT mask function, the trigger label changes and the trigger appears as a list
    // of 32 bit checkboxes.
    QTRY_COMPARE_WITH_TIMEOUT(outputs->TriggerLabel(), QString("TRJSTAT Bit Mask"), kWaitMs);
    QCOMPARE(outputs->MaskBits()->count(), 32);
    QCOMPARE(outputs->MaskBits()->item(0)->text(), QString("Bit 0: Motion Task Running"));
    // O3TRIG is 1, so bit 0 is checked and bit 1 is not.
    QCOMPARE(outputs->MaskBits()->item(0)->checkState(), Qt::Checked);
    QCOMPARE(outputs->MaskBits()->item(1)->text(), QString("Bit 1: Not Used"));
    KeepPicture(view, "io-outputs-mask");
  }

  void aFailedReadLeavesTheControlsEmpty() {
    CMotorConfigView view;
    Prepare(view);
    CRefreshDialog* page = view.Page(0);
    QTRY_COMPARE_WITH_TIMEOUT(page->ControlText("DPoles"), QString("4"), kWaitMs);
    // Stopping the simulated line makes every later read fail.
    m_sim->Line().Stop();
    // Leaving the tab and coming back makes the page read again.
    view.SelectTab(1);
    view.SelectTab(0);
    // After the failed read the controls are emptied rather than keeping the old values.
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsBusy() && page->ControlText("DPoles").isEmpty(), kWaitMs);
    QVERIFY(page->ControlText("Motor.Name").isEmpty());
    QVERIFY(page->ControlText("Motor.Configured").isEmpty());
  }

  // The tree's configuration items show their views for the online drive, filled from it.
  void navigationShowsEachViewInTheMainWindow() {
    // The application keeps its data in a temporary folder, which is removed when the folder
    // object goes out of scope.
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.simulate = true;
    CZ520App app(options);
    CMainFrame frame(app);
    frame.resize(1200, 760);
    frame.show();
    // With simulate set, the navigation tree must report an online drive before the views can be
    // filled.
    QTRY_VERIFY_WITH_TIMEOUT(frame.Navigation()->HasOnlineDrive(), kWaitMs);
    const std::pair<const char*, const char*> items[] = {
        {"Motor and Mechanical Setup", "CMotorConfigView"}, {"Drive Setup", "CDriveConfigView"}, {"I/O Setup", "CIOConfigView"}};
    for (const auto& [item, view] : items) {
      // Each item name must occur exactly once anywhere in the tree.
      const auto found = frame.Navigation()->findItems(item, Qt::MatchExactly | Qt::MatchRecursive);
      QCOMPARE(found.size(), 1);
      frame.Navigation()->setCurrentItem(found.front());
      // The page that is shown is identified by its object name.
      QCOMPARE(frame.CurrentPage()->objectName(), QString(view));
      auto* shown = static_cast<CTabbedPanelView*>(frame.CurrentPage());
      // The shown view's current page must finish reading before the picture is kept.
      QTRY_VERIFY_WITH_TIMEOUT(!shown->CurrentPage()->IsBusy() && !shown->CurrentPage()->Values().All().empty(), kWaitMs);
      KeepPicture(frame, QString("frame-%1").arg(view));
    }
    const auto status = frame.Navigation()->findItems("Status", Qt::MatchExactly | Qt::MatchRecursive);
    frame.Navigation()->setCurrentItem(status.front());
    // Selecting Status brings back the main frame's status view.
    QCOMPARE(frame.CurrentPage(), frame.StatusView());
  }

  void toolTipPairsAreReplacedNotAdded() {
    CDriveConfigView view;
    CRefreshDialog* page = view.Page(0);
    // With no drive set, the control's tool tip is the PDID it is bound to.
    QWidget* control = page->Control("DIPEAK");
    QCOMPARE(page->ToolTipText(control), QString("DIPEAK"));
    // Adding a tool tip replaces the existing text instead of appending to it.
    page->AddToolTip(control, "DM1MAP(BU)");
    QCOMPARE(page->ToolTipText(control), QString("DM1MAP(BU)"));
    // A null control gives an empty text.
    QCOMPARE(page->ToolTipText(nullptr), QString());
  }
};

QTEST_MAIN(ConfigViewsTest)
#include "ConfigViewsTest.moc"

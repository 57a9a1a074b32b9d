// The Motion Tasks page, the Jog dialog and the Homing page against the simulated drive, on the
// offscreen platform. With MOTION_SHOTS=DIR set, the page is also saved there as a PNG to look at.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/DriveApi.h"
#include "params/DriveSettings.h"
#include "comm/TransactionHistory.h"
#include "ops/ui/Jog.h"
#include "ops/ui/MotionTaskPlotView.h"
#include "ops/ui/ProfileMotionTasks.h"
#include "ops/ui/ProfileSetupHoming.h"
#include "params/PdidTypes.h"
#include "sim/SimulatedDrive.h"

namespace {

// A history sink that keeps only sent frames. It stores the parameter name of each "Write X"
// description and counts requests that mention "get motion task". The mutex guards both, since
// records may come from threads other than the test's.
class CWrites : public ITransactionHistory {
 public:
  void Record(std::span<const uint8_t>, std::string_view description, int direction, int64_t, int, int,
              int32_t) override {
    std::lock_guard lock(m_mutex);
    if (direction != CDriveModbusApi::kSent) return;
    // substr(6) drops the "Write " prefix, so "Write MOVE" is stored as "MOVE".
    if (description.starts_with("Write ")) m_writes.emplace_back(description.substr(6));
    if (QString::fromUtf8(description.data(), static_cast<int>(description.size()))
            .contains("get motion task", Qt::CaseInsensitive))
      ++m_taskReads;
  }
  // Returns the count and resets it to zero in one locked step, so each check sees only the reads
  // since the previous one.
  int TakeTaskReads() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_taskReads, 0);
  }
  void AddUnloggedTag(int32_t) override {}
  // Hands over the collected writes and leaves the list empty for the next step.
  std::vector<std::string> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_writes, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_writes;
  int m_taskReads = 0;
};

// Every task gets the same velocity, acceleration and deceleration and a relative-with-memory
// move. The control word is composed from the same end, next and dwell values so it agrees with
// the fields.
CMotionTask Task(int number, int64_t distance, int next, uint16_t dwell, MotionEndCondition end) {
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = distance;
  t.velocity = 1000;
  t.acceleration = 10000;
  t.deceleration = 8000;
  t.dwell = dwell;
  t.nextTask = static_cast<uint16_t>(next);
  t.controlWord = CMotionTask::ComposeControlWord(MotionMoveType::kRelativeWithMemory, end, next, dwell);
  return t;
}

void SaveShot(QWidget& widget, const char* name) {
  const QByteArray dir = qgetenv("MOTION_SHOTS");
  // Pictures are saved only when MOTION_SHOTS names a folder; otherwise this does nothing.
  if (!dir.isEmpty()) widget.grab().save(QString::fromUtf8(dir) + "/" + name);
}

}  // namespace

class MotionTasksPageTest : public QObject {
  Q_OBJECT

 private:
  // init makes the simulator before the drive, and cleanup drops the drive before the simulator,
  // so the drive never outlives the device it uses.
  std::unique_ptr<CSimulatedDrive> m_sim;
  std::unique_ptr<CDriveApi> m_drive;
  CWrites m_writes;

  void Write(const char* name, int32_t value) {
    CDriveLock lock(*m_drive);
    // The parameter's type is found from its number so the value sent has the size and type the
    // drive expects.
    const auto type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName(name)));
    QVERIFY(m_drive->WritePDIDByName(name, CPDIDValue::Make(type, value)));
  }
  int32_t Read(const char* name) {
    CDriveLock lock(*m_drive);
    CPDIDValue value;
    m_drive->ReadPDIDByName(name, value);
    return static_cast<int32_t>(value.Long());
  }

 private slots:
  // Each test gets a fresh simulated drive. The history is attached before Connect, so connection
  // traffic is also recorded in m_writes.
  void init() {
    m_sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, SimLineOptions{});
    QVERIFY(m_sim->Start());
    m_drive = std::make_unique<CDriveApi>(1, SimLineOptions{}.baudRate, 1, 3, CDriveApi::Waits{});
    m_drive->SetDevicePath(m_sim->DevicePath());
    m_drive->SetHistory(&m_writes);
    CDriveLock lock(*m_drive);
    QVERIFY(m_drive->Connect());
  }
  void cleanup() {
    m_drive.reset();
    m_sim.reset();
  }

  void pageShowsLinkedTasksSavesAndStarts() {
    Write("PGEARO", 1);  // 65536 user units per revolution
    // The page is later expected to report "Discrete Level IN2" as the input associated with the
    // tasks.
    Write("IN1MODE", 16);
    Write("IN1TRIG", 1);
    {
      CDriveLock lock(*m_drive);
      // Tasks 1, 2 and 3 link into a loop 1→2→3→1. Task 201 links to 205, which is never defined.
      QVERIFY(m_drive->SetMotionTask(Task(1, 131072, 2, 200, MotionEndCondition::kNone), nullptr, nullptr));
      QVERIFY(m_drive->SetMotionTask(Task(2, -65536, 3, 0, MotionEndCondition::kBlended), nullptr, nullptr));
      QVERIFY(m_drive->SetMotionTask(Task(3, 98304, 1, 0, MotionEndCondition::kNone), nullptr, nullptr));
      QVERIFY(m_drive->SetMotionTask(Task(201, 32768, 205, 0, MotionEndCondition::kNone), nullptr, nullptr));
      QVERIFY(m_drive->EnableDrive());
    }
    CProfileMotionTasks page(nullptr);
    page.resize(1000, 700);
    page.show();
    page.SetDrive(m_drive.get(), nullptr, {[] { return std::pair{1, 1}; }, nullptr});
    // The page's edited table holds exactly the tasks defined on the drive, in ascending order,
    // and selects the first one.
    QCOMPARE(page.Edited().DefinedNumbers(), (std::vector<int>{1, 2, 3, 201}));
    QCOMPARE(page.SelectedTask(), 1);
    // Row 0 shows HOME, and the row for task 2 shows its Blended end condition.
    QCOMPARE(page.List()->topLevelItem(0)->text(1), QString("HOME"));
    QCOMPARE(page.List()->topLevelItem(2)->text(3), QString("Blended"));
    QCOMPARE(page.AssociatedText(), QString("Discrete Level IN2"));
    const auto* plot = page.findChild<CMotionTaskPlotView*>();
    // The plotted chain returns to task 1, so its profile has a loop point, expected at index 0.
    QCOMPARE(plot->Plot().Profile().loopPoint, 0);
    SaveShot(page, "motion-tasks-page.png");

    page.SelectTask(201);
    // Task 201 points at the undefined task 205, which the plot marks as a broken link.
    QVERIFY(plot->Plot().Profile().brokenLink);
    page.SetField("position", "-1310720");
    // Row 181 is task 201's row in the list; an edit marks it with "*" and enables Save.
    QCOMPARE(page.List()->topLevelItem(181)->text(0), QString("*"));
    QVERIFY(page.SaveEnabled());
    page.Save();  // a RAM task only: no question, no disable
    QCOMPARE(page.List()->topLevelItem(181)->text(0), QString(" "));
    QVERIFY(!page.SaveEnabled());
    CMotionTask readBack;
    {
      CDriveLock lock(*m_drive);
      QVERIFY(m_drive->GetMotionTask(201, readBack));
    }
    // Reading the task back from the drive proves Save sent the new position.
    QCOMPARE(readBack.position, int64_t{-1310720});

    page.SetField("next", "190");  // not a task number: the field stays, the table does not take it
    QCOMPARE(page.Edited().Get(201).nextTask, uint16_t{205});
    page.SetField("next", "0");

    // Waits until Start is possible after the link was set to 0.
    QTRY_VERIFY(page.StartEnabled());
    const int32_t before = Read("PFB");
    // Writes made so far are dropped, so only the Start button's writes are compared.
    m_writes.Take();
    for (auto* button : page.findChildren<QPushButton*>())
      if (button->text() == "Start Motion") button->click();
    // After Settle, Start must have sent exactly one write, MOVE; the running task becomes 201 and
    // the position moves away from its value before the start.
    page.Settle();
    QCOMPARE(m_writes.Take(), (std::vector<std::string>{"MOVE"}));
    QTRY_COMPARE_WITH_TIMEOUT(page.RunningText(), QString("201"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(page.PositionText() != QString::number(before), 3000);
    for (auto* button : page.findChildren<QPushButton*>())
      if (button->text() == "Stop Motion") button->click();
    // Stop must send exactly one write, STOP.
    page.Settle();
    QCOMPARE(m_writes.Take(), (std::vector<std::string>{"STOP"}));
  }

  // With the main window's snapshot the page shows its tasks without reading the drive, and a
  // save puts what the drive read back into the snapshot too.
  void pageWorksOnTheSettingsSnapshot() {
    {
      CDriveLock lock(*m_drive);
      // The drive holds tasks 1 and 201, while the snapshot also holds task 5 and claims to be
      // complete.
      QVERIFY(m_drive->SetMotionTask(Task(1, 65536, 0, 0, MotionEndCondition::kNone), nullptr, nullptr));
      QVERIFY(m_drive->SetMotionTask(Task(201, 32768, 0, 0, MotionEndCondition::kNone), nullptr, nullptr));
    }
    CDriveSettings snapshot;
    for (const auto& task : {Task(1, 65536, 0, 0, MotionEndCondition::kNone), Task(5, 1000, 0, 0, MotionEndCondition::kNone),
                             Task(201, 32768, 0, 0, MotionEndCondition::kNone)})
      snapshot.SetMotionTask(task);
    snapshot.SetMotionTasksComplete(true);
    // Clears the reads made while the tasks were stored, so the next count starts from zero.
    m_writes.TakeTaskReads();

    CProfileMotionTasks page(nullptr);
    page.resize(1000, 700);
    page.show();
    page.SetDrive(m_drive.get(), &snapshot, {[] { return std::pair{1, 2}; }, nullptr});
    // The page lists task 5, which only the snapshot has, and reads no task from the drive.
    QCOMPARE(page.Edited().DefinedNumbers(), (std::vector<int>{1, 5, 201}));  // 5: only the snapshot has it
    QCOMPARE(m_writes.TakeTaskReads(), 0);

    page.SelectTask(201);
    page.SetField("position", "98304");
    // Saving writes task 201 and reads it back once. The read-back value updates both the snapshot
    // and the page's reference table.
    page.Save();
    QCOMPARE(snapshot.MotionTask(201).position, int64_t{98304});
    QCOMPARE(page.Reference().Get(201).position, int64_t{98304});
    QCOMPARE(m_writes.TakeTaskReads(), 1);  // the read-back of the task sent

    // A snapshot that could not read every slot does not know which tasks exist.
    snapshot.SetMotionTasksComplete(false);
    // With an incomplete snapshot, Refresh reads the tasks from the drive: 280 task reads, after
    // which only tasks 1 and 201 are defined.
    page.Refresh();
    QCOMPARE(page.Edited().DefinedNumbers(), (std::vector<int>{1, 201}));
    QCOMPARE(m_writes.TakeTaskReads(), 280);
  }

  // The export writes the picture the page shows (JPEG through libjpeg) or the SVG of the same plot.
  void profilePlotExportsAsJpegAndSvg() {
    {
      CDriveLock lock(*m_drive);
      QVERIFY(m_drive->SetMotionTask(Task(1, 131072, 2, 200, MotionEndCondition::kNone), nullptr, nullptr));
      QVERIFY(m_drive->SetMotionTask(Task(2, -65536, 1, 0, MotionEndCondition::kNone), nullptr, nullptr));
    }
    // PGEARO is written after the tasks but before the page is built, so the plot is drawn with it
    // in place.
    Write("PGEARO", 1);
    CProfileMotionTasks page(nullptr);
    page.resize(1000, 700);
    page.show();
    page.SetDrive(m_drive.get(), nullptr, {[] { return std::pair{1, 2}; }, nullptr});
    auto* plot = page.findChild<CMotionTaskPlotView*>();
    QTemporaryDir folder;
    std::string message;
    const QString jpeg = folder.filePath("profile.jpg");
    QVERIFY2(plot->ExportTo(jpeg.toStdString(), message), message.c_str());
    QImage written(jpeg, "JPG");
    // The JPEG has the plot widget's size, pixel for pixel.
    QCOMPARE(written.size(), plot->size());
    const QImage shown = plot->Picture();
    // The curve's colour (red by default) is in the file where it is on the screen.
    int curvePixels = 0;
    // Every second pixel in each direction is sampled. Where the screen shows pure red, the file
    // must still be mostly red (red above 180, green below 90), which allows for JPEG loss. More
    // than 20 matches are needed.
    for (int y = 0; y < shown.height(); y += 2)
      for (int x = 0; x < shown.width(); x += 2)
        if (shown.pixelColor(x, y) == QColor(255, 0, 0) && written.pixelColor(x, y).red() > 180 &&
            written.pixelColor(x, y).green() < 90)
          ++curvePixels;
    QVERIFY2(curvePixels > 20, qPrintable(QString::number(curvePixels)));
    const QByteArray dir = qgetenv("MOTION_SHOTS");
    if (!dir.isEmpty()) QFile::copy(jpeg, QString::fromUtf8(dir) + "/motion-profile.jpg");

    const QString svg = folder.filePath("profile.svg");
    QVERIFY2(plot->ExportTo(svg.toStdString(), message), message.c_str());
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    // The SVG is checked for the plot's title text.
    QVERIFY(svgFile.readAll().contains("Motion Task Profile"));

    // Exporting into a folder that does not exist fails, and the message names the path.
    QVERIFY(!plot->ExportTo("/nonexistent-z520-folder/profile.jpg", message));
    QVERIFY2(message.find("/nonexistent-z520-folder/profile.jpg") != std::string::npos, message.c_str());
  }

  void jogHoldsAndStopsWhenTheMouseLeaves() {
    // VLIMN sets the jog's maximum rate, read back as 2500.
    Write("VLIMN", 2500);
    {
      CDriveLock lock(*m_drive);
      QVERIFY(m_drive->EnableDrive());
    }
    CJog jog(*m_drive, nullptr, {[] { return std::pair{1, 1}; }, nullptr});
    jog.show();
    jog.Settle();
    QCOMPARE(jog.MaximumRate(), 2500);
    auto* rate = jog.findChild<QLineEdit*>("jogRate");
    rate->setText("50");
    // A press on the counter-clockwise button sends VJOG then MJOG; VJOG holds the typed rate of
    // 50 with a minus sign.
    auto* ccw = jog.findChild<DJogButton*>("ccw");
    QVERIFY(ccw->isEnabled());
    m_writes.Take();
    QTest::mousePress(ccw, Qt::LeftButton);
    jog.Settle();
    QCOMPARE(m_writes.Take(), (std::vector<std::string>{"VJOG", "MJOG"}));
    QCOMPARE(Read("VJOG"), -50);
    // A move to (-20, -20), outside the button, with the left button still held, must stop the jog
    // with a single STOP write.
    QMouseEvent away(QEvent::MouseMove, QPointF(-20, -20), ccw->mapToGlobal(QPointF(-20, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ccw, &away);
    jog.Settle();
    QCOMPARE(m_writes.Take(), (std::vector<std::string>{"STOP"}));
    QVERIFY(!ccw->IsJogging());
    SaveShot(jog, "jog.png");
  }

  void homingReadsAndWritesNrefUnchanged() {
    // With NREF at 3, the page shows move type 1.
    Write("NREF", 3);
    CProfileSetupHoming homing;
    homing.SetDrive(m_drive.get());
    homing.Settle();
    QCOMPARE(homing.Shown().moveType, 1);
    m_writes.Take();
    // Applying without changes still writes NREF first, and the drive keeps the value 3.
    QVERIFY(homing.Apply());
    homing.Settle();
    QCOMPARE(Read("NREF"), 3);
    QCOMPARE(m_writes.Take().front(), std::string("NREF"));
    SaveShot(homing, "homing.png");
  }
};

// QTEST_MAIN supplies the QApplication that the page, jog and homing widgets need.
QTEST_MAIN(MotionTasksPageTest)
#include "MotionTasksPageTest.moc"

// The scope window against the simulated drive, on the offscreen platform: a four-channel
// step recording, the cursor that never redraws curves, zoom and the tabs. Set
// Z520_SCREENSHOT_DIR to keep pictures of what it showed.

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/SettingsFile.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "params/PdidTypes.h"
#include "scope/ui/DigitalScope.h"
#include "scope/ui/ScopePlotView.h"
#include "sim/SimulatedDrive.h"

namespace {

constexpr int kWaitMs = 20000;

QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

void Keep(QWidget& widget, const char* name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

}  // namespace

class DigitalScopeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sim = std::make_unique<CSimulatedDrive>();
    QVERIFY(sim->Start());
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    CDriveLock lock(*drive);
    QVERIFY(drive->Connect());
    QVERIFY(drive->WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 0)));
    QVERIFY(drive->EnableDrive());
    settings.LoadText(
        "ScopeChannel1 = 3\r\nScopeChannel2 = 5\r\nScopeChannel3 = 7\r\nScopeChannel4 = 6\r\n"
        "ScopeTriggerLevel = 500\r\nScopeTriggerDelay = -20\r\nScopeSamplingRate = 2\r\n");
  }
  void cleanup() {
    drive.reset();
    sim.reset();
  }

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
    QTest::qWait(300);
    {
      CDriveLock lock(*drive);
      QVERIFY(drive->StepFunction(200, 1000.0f, 200, -1000.0f));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWaitMs);
    QCOMPARE(start->text(), QString("Start"));
    for (int slot = 1; slot <= 4; ++slot) QCOMPARE(window.Plot().ChannelValues(slot).size(), size_t{512});
    const auto& velocity = window.Plot().ChannelValues(2);
    QVERIFY(*std::max_element(velocity.begin(), velocity.end()) > 900.0f);
    QTest::qWait(50);
    Keep(window, "scope-four-channels");

    // The cursor moves over the bitmap: the curves are not drawn again.
    auto& view = window.PlotView();
    view.Redraw();
    const int redraws = view.CurveRedraws();
    const auto& graph = window.Plot().GraphArea();
    for (int x = graph.left; x < graph.Right(); x += 7) {
      QTest::mouseMove(&view, QPoint(x, graph.top + graph.height / 2));
      QCoreApplication::processEvents();
    }
    QCOMPARE(view.CurveRedraws(), redraws);
    const auto readout = window.findChildren<QLabel*>();
    bool readoutShown = false;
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
    view.ResetZoom();
    QCOMPARE(window.Plot().Zoom().x1, 1.0);

    for (int tab = 0; tab < 5; ++tab) {
      window.ShowTab(tab);
      QTest::qWait(30);
      Keep(window, QString("scope-tab-%1").arg(tab).toUtf8().constData());
    }
  }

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

 private:
  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
  CSettingsFile settings;
  CTrace trace;
};

QTEST_MAIN(DigitalScopeTest)
#include "DigitalScopeTest.moc"

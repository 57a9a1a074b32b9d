// The "Task Progress" dialog and its drawn bar.

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/SettingsFile.h"
#include "base/WorkerThread.h"
#include "base/ui/ColorScheme.h"
#include "base/ui/DProgressBar.h"
#include "base/ui/Progress.h"

using namespace std::chrono_literals;

namespace {

// Long enough for any machine, short enough that a dialog that never closes fails the test
// instead of hanging it.
constexpr int kDeadlineMs = 20000;
// Ten seconds is under kDeadlineMs, so a worker stuck at a gate gives up before the dialog's
// deadline fires.
constexpr auto kGateLimit = 10s;

// Lets a worker wait until the test has seen what it wants to see on the screen.
class Gate {
 public:
  // Called from the GUI thread while a worker thread polls the flag, which is why the flag is
  // atomic.
  void Open() { m_open.store(true); }
  // True when opened in time.
  bool WaitOpen() const {
    // Polls every 1 ms until the gate opens or the deadline passes. It returns false on timeout,
    // so the worker can finish instead of blocking forever.
    const auto deadline = std::chrono::steady_clock::now() + kGateLimit;
    while (!m_open.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  std::atomic<bool> m_open{false};
};

int ExecWithDeadline(QDialog& dialog) {
  // The timer's context is the dialog. A dialog that never closes is ended with done(-1), so exec
  // returns -1 and fails the caller's comparison instead of hanging.
  QTimer::singleShot(kDeadlineMs, &dialog, [&dialog] { dialog.done(-1); });
  return dialog.exec();
}

// Takes the first QPushButton child found. The tests rely on the progress dialog's cancel button
// being that one.
QPushButton* CancelButtonOf(const QWidget& dialog) { return dialog.findChild<QPushButton*>(); }

// Distinct from every colour of the fill pictures, so a pixel tells where it belongs.
const QColor kTextOverFill(255, 0, 255);
// These two colours and kTextOverFill differ from each other and from the white background of
// Render. Any pixel matching one of them can therefore be counted as that part of the bar.
const QColor kTextOverRest(0, 128, 128);
const QColor kEmptyPart(1, 2, 3);

// The tests read text over the fill as ButtonText, text over the rest as PlaceholderText, and the
// empty part as Button. The pixel checks below depend on this mapping.
void UsePlainColours(QWidget& bar) {
  QPalette palette = bar.palette();
  palette.setColor(QPalette::ButtonText, kTextOverFill);
  palette.setColor(QPalette::PlaceholderText, kTextOverRest);
  palette.setColor(QPalette::Button, kEmptyPart);
  bar.setPalette(palette);
  QFont font = bar.font();
  // A fixed pixel size keeps the text the same size whatever the platform's default font is.
  font.setPixelSize(16);
  font.setStyleStrategy(QFont::NoAntialias);  // text pixels keep their exact colour
  bar.setFont(font);
}

QImage Render(QWidget& widget, qreal devicePixelRatio) {
  // The image is sized in device pixels and tagged with the ratio, so render draws at that scale.
  // For example, a 300×28 bar at 2.0 gives a 600×56 image.
  QImage image(widget.size() * devicePixelRatio, QImage::Format_ARGB32);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}

// Fill width for a position, worked out from the bar's inner width.
int ExpectedFill(const DProgressBar& bar, int position) {
  // The inner width is scaled by position/1000 and rounded half up. Position 1000 fills the whole
  // inner width. Position 1 gives a fill of 0 for any inner width under 500, since 1/1000 × 499 +
  // 0.5 is below 1.
  const int inner = bar.width() - 2 * DProgressBar::kFrameWidth;
  return static_cast<int>(position / 1000.0 * inner + 0.5);
}

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void closesAtCompletionShowingFullBarAndStatusText();
  void cancelStopsAndJoinsTheWorkerBeforeClosing_data();
  void cancelStopsAndJoinsTheWorkerBeforeClosing();
  void runWithProgressShowsTheTitlesAndReturnsTheStatusText();
  void fillFollowsTheColorSchemeSetting_data();
  void fillFollowsTheColorSchemeSetting();

  void textColoursSplitAtTheFillEdge_data();
  void textColoursSplitAtTheFillEdge();
  void fillCoversExactlyItsWidth_data();
  void fillCoversExactlyItsWidth();
  void displayText_data();
  void displayText();
  void positionOutsideRangeOrUnchangedIsIgnored();
};

void ProgressTest::closesAtCompletionShowingFullBarAndStatusText() {
  CWorkerThread worker;
  // The worker reports fractions 0.1 to 1.0 of a range of 100, marking a change and sleeping 10 ms
  // between steps. It then leaves a status text for the dialog to return.
  worker.Start([&worker] {
    worker.SetProgressRange(100);
    for (int step = 1; step <= 10 && !worker.IsStopRequested(); ++step) {
      worker.SetProgressFraction(step / 10.0);
      worker.MarkChanged();
      worker.SleepUnlessStopped(10ms);
    }
    worker.SetStatusText("Write of VLIMP failed");
  });

  CProgress dialog(worker, {});
  QSignalSpy changed(&dialog, &CProgress::WorkerChanged);
  // The dialog closes as Accepted when the worker finishes, even though the status text reads as a
  // failure. The text is passed on unchanged through Result.
  QCOMPARE(ExecWithDeadline(dialog), int(QDialog::Accepted));

  QCOMPARE(dialog.Result(), std::string("Write of VLIMP failed"));
  QCOMPARE(dialog.Bar().Position(), DProgressBar::kMaximum);
  QCOMPARE(dialog.Bar().DisplayText(), QStringLiteral("100.0% completed"));
  QVERIFY(changed.count() >= 1);
  // The worker is joined once the dialog is gone.
  worker.Join(true);
}

void ProgressTest::cancelStopsAndJoinsTheWorkerBeforeClosing_data() {
  // The cancel test runs twice: once through the Cancel button and once through the Escape key.
  QTest::addColumn<bool>("byEscape");
  QTest::newRow("Cancel button") << false;
  QTest::newRow("Escape key") << true;
}

void ProgressTest::cancelStopsAndJoinsTheWorkerBeforeClosing() {
  QFETCH(bool, byEscape);
  CWorkerThread worker;
  // started ensures the worker runs before the dialog exists. windDown holds the worker after the
  // stop until the watcher sees the dialog stopping with its cancel button disabled.
  Gate started;
  Gate windDown;  // opened once the dialog shows it is stopping
  std::atomic<bool> sawStop{false};
  std::atomic<bool> windDownSeen{false};
  std::atomic<bool> finished{false};
  worker.Start([&] {
    started.Open();
    while (!worker.SleepUnlessStopped(5ms)) worker.SetProgress(std::min(worker.Progress() + 1, 999));
    sawStop = worker.IsStopRequested();
    // The worker takes its time to wind down; the dialog must wait for it, responsive.
    windDownSeen = windDown.WaitOpen();
    finished = true;
  });
  QVERIFY(started.WaitOpen());

  CProgress::Setup setup;
  setup.title = "Save Motion Tasks";
  setup.cancelText = "Cancel Save";
  CProgress dialog(worker, setup);
  // The cancel is sent 100 ms into exec's event loop, while the worker is still counting.
  QTimer::singleShot(100, &dialog, [&] {
    if (byEscape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(CancelButtonOf(dialog), Qt::LeftButton);
    }
  });
  // The watcher runs on the GUI thread every 10 ms. It can open windDown only if the dialog keeps
  // its event loop running while it waits for the worker.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, &dialog, [&] {
    if (dialog.IsStopping() && !CancelButtonOf(dialog)->isEnabled()) windDown.Open();
  });
  watcher.start(10);

  QCOMPARE(ExecWithDeadline(dialog), int(QDialog::Rejected));
  // finished is set as the worker's last step. Together with the two checks after it, this shows
  // the dialog returned only after the worker ended and its thread was released.
  QVERIFY(finished);
  QVERIFY(!worker.IsRunning());
  QVERIFY(!worker.HoldsThread());
  QVERIFY(sawStop);
  QVERIFY2(windDownSeen, "the window did not respond while the worker was stopping");
  // A cancelled run returns an empty result.
  QVERIFY(dialog.Result().empty());
  QVERIFY(dialog.Bar().Position() < DProgressBar::kMaximum);  // a cancelled run never shows 100 %
}

void ProgressTest::runWithProgressShowsTheTitlesAndReturnsTheStatusText() {
  CWorkerThread worker;
  Gate seen;
  QString shownTitle;
  QString shownCancelText;
  QTimer probe;
  // Every 5 ms the probe looks for a modal CProgress. Once one is active, it records the window
  // title and cancel button text, then opens the gate.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CProgress*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    shownTitle = dialog->windowTitle();
    shownCancelText = CancelButtonOf(*dialog)->text();
    seen.Open();
  });
  probe.start(5);

  CProgress::Setup setup;
  setup.title = "Erase All Motion Tasks";
  setup.cancelText = "Cancel Erase All MT";
  // With a null parent, RunWithProgress runs the body under a modal progress dialog and returns
  // its status text. The body sets that text only after the probe has seen the dialog. On a gate
  // timeout it returns early, leaving the result empty.
  const std::string result = RunWithProgress(
      nullptr, worker,
      [&] {
        worker.SetProgressRange(100);
        if (!seen.WaitOpen()) return;
        worker.SetProgressFraction(0.5);
        worker.SetStatusText("Erase failed: no response");
      },
      setup);

  QCOMPARE(result, std::string("Erase failed: no response"));
  QCOMPARE(shownTitle, QStringLiteral("Erase All Motion Tasks"));
  QCOMPARE(shownCancelText, QStringLiteral("Cancel Erase All MT"));
  QVERIFY(!worker.IsRunning());
  QVERIFY(!worker.HoldsThread());
}

void ProgressTest::fillFollowsTheColorSchemeSetting_data() {
  QTest::addColumn<QString>("settingsText");
  QTest::addColumn<QString>("scheme");
  // One row per entry of kColorSchemes. Each row's settings text sets that entry's colour value,
  // and the row expects the scheme's name.
  for (const ColorSchemeEntry& scheme : kColorSchemes) {
    const QString name = QString::fromUtf8(scheme.name.data(), static_cast<qsizetype>(scheme.name.size()));
    QTest::newRow(qPrintable(name)) << QStringLiteral("ColorScheme = %1\n").arg(scheme.colour) << name;
  }
  // A colour value not in the table, and an empty value, both fall back to the scheme named
  // "Blue".
  QTest::newRow("unknown colour") << QStringLiteral("ColorScheme = 12345\n") << QStringLiteral("Blue");
  QTest::newRow("no value") << QStringLiteral("ColorScheme = \n") << QStringLiteral("Blue");
}

void ProgressTest::fillFollowsTheColorSchemeSetting() {
  QFETCH(QString, settingsText);
  QFETCH(QString, scheme);
  CSettingsFile settings;
  // LoadText parses the settings from a string, so no file is involved.
  settings.LoadText(settingsText.toStdString());
  CWorkerThread idle;
  CProgress::Setup setup;
  setup.settings = &settings;
  // The worker is never started. The dialog is built only so its bar picks up the scheme from the
  // settings.
  CProgress dialog(idle, setup);
  auto* bar = dialog.findChild<DProgressBar*>();
  QVERIFY(bar != nullptr);
  QCOMPARE(QString::fromUtf8(bar->Scheme().name.data(), static_cast<qsizetype>(bar->Scheme().name.size())), scheme);

  bar->resize(300, 28);
  bar->SetIdleText({});
  // With no idle text and position 500, the bar is half filled, so the sampled pixel near the left
  // end lies in the fill.
  bar->SetPosition(500);
  const QImage image = Render(*bar, 1.0);
  // Left end of the fill, clear of the centred text.
  const QColor fill = image.pixelColor(DProgressBar::kFrameWidth + 3, image.height() / 2);
  const QColor expected = SchemeColour(bar->Scheme());
  // Only the hue is compared, within 4 degrees. The fill's brightness and saturation may differ
  // from the scheme colour.
  QVERIFY2(std::abs(fill.hsvHue() - expected.hsvHue()) <= 4,
           qPrintable(QStringLiteral("fill %1, scheme %2").arg(fill.name(), expected.name())));
}

void ProgressTest::textColoursSplitAtTheFillEdge_data() {
  // Runs at 1x and 2x device pixel ratios, so the split is checked in scaled rendering too.
  QTest::addColumn<qreal>("devicePixelRatio");
  QTest::newRow("1x") << qreal(1.0);
  QTest::newRow("2x") << qreal(2.0);
}

void ProgressTest::textColoursSplitAtTheFillEdge() {
  QFETCH(qreal, devicePixelRatio);
  DProgressBar bar;
  bar.resize(300, 28);
  UsePlainColours(bar);
  bar.SetPosition(500);
  const QImage image = Render(bar, devicePixelRatio);
  // The fill edge in image columns is the frame plus the expected fill, times the ratio.
  const int edge = static_cast<int>((DProgressBar::kFrameWidth + ExpectedFill(bar, 500)) * devicePixelRatio);

  int overFillLeft = 0, overFillRight = 0, overRestLeft = 0, overRestRight = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Text over the fill may appear only left of the edge, and text over the rest only from the
      // edge on.
      const bool left = x < edge;
      if (pixel == kTextOverFill) ++(left ? overFillLeft : overFillRight);
      if (pixel == kTextOverRest) ++(left ? overRestLeft : overRestRight);
    }
  }
  // Both counts must be non-zero, so at position 500 the text actually straddles the edge.
  QVERIFY2(overFillLeft > 0, "no text drawn over the fill");
  QVERIFY2(overRestRight > 0, "no text drawn over the empty part");
  QCOMPARE(overFillRight, 0);
  QCOMPARE(overRestLeft, 0);
}

void ProgressTest::fillCoversExactlyItsWidth_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<qreal>("devicePixelRatio");
  // Each position is checked at both 1x and 2x ratios.
  for (const int position : {0, 1, 10, 60, 500, 999, 1000}) {
    for (const qreal ratio : {1.0, 2.0}) {
      QTest::addRow("%d at %gx", position, ratio) << position << ratio;
    }
  }
}

// Both ways of drawing the picture (shorter than the picture, and stretched) must meet the
// fill edge with neither gap nor overhang.
void ProgressTest::fillCoversExactlyItsWidth() {
  QFETCH(int, position);
  QFETCH(qreal, devicePixelRatio);
  DProgressBar bar;
  bar.resize(300, 28);
  UsePlainColours(bar);
  bar.SetPosition(position);
  const QImage image = Render(bar, devicePixelRatio);
  const int fill = ExpectedFill(bar, position);
  QCOMPARE(bar.FillWidth(), fill);

  // Row y is the first row inside the frame, above the text. left reuses the same value as the
  // first column inside the frame.
  const int y = static_cast<int>(DProgressBar::kFrameWidth * devicePixelRatio);  // top row, above the text
  const int left = y;
  const int right = static_cast<int>((bar.width() - DProgressBar::kFrameWidth) * devicePixelRatio);
  // At position 0 the edge equals left, so every inner column must be empty. At 1000 it equals
  // right, so none may be.
  const int edge = static_cast<int>((DProgressBar::kFrameWidth + fill) * devicePixelRatio);
  for (int x = left; x < right; ++x) {
    const bool empty = image.pixelColor(x, y) == kEmptyPart;
    // A gap shows as an empty column before the edge, and an overhang as a filled column at or
    // past it.
    QVERIFY2(empty == (x >= edge), qPrintable(QStringLiteral("column %1, edge %2").arg(x).arg(edge)));
  }
}

void ProgressTest::displayText_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<double>("scale");
  QTest::addColumn<QString>("idleText");
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("expected");

  // In the rows that follow, the position times the scale fills the number. With 0.1, position 1
  // shows "0.1% completed" and 1000 shows "100.0% completed".
  const QString standard = QStringLiteral("%.1f%% completed");
  const QString idle = QStringLiteral("Press download to start");
  // The idle text appears only at position 0. Once the position moves, or when there is no idle
  // text, the number is shown.
  QTest::newRow("idle text at 0") << standard << 0.1 << idle << 0 << idle;
  QTest::newRow("number once moved") << standard << 0.1 << idle << 1 << QStringLiteral("0.1% completed");
  QTest::newRow("no idle text") << standard << 0.1 << QString() << 0 << QStringLiteral("0.0% completed");
  QTest::newRow("factory defaults format") << QStringLiteral("%0.1f%% completed") << 0.1 << QString() << 1000
                                           << QStringLiteral("100.0% completed");
  // With scale 0.0 and %d, the bar shows the position itself, 250.
  QTest::newRow("bare position") << QStringLiteral("%d of 1000") << 0.0 << QString() << 250
                                 << QStringLiteral("250 of 1000");
  // 505 × 0.1 is 50.5, which %d shows as 50.
  QTest::newRow("whole percent") << QStringLiteral("%d%%") << 0.1 << QString() << 505 << QStringLiteral("50%");
  QTest::newRow("no number") << QStringLiteral("Working 100%%") << 0.1 << QString() << 5
                             << QStringLiteral("Working 100%");
  // A format with a string conversion, two numbers, a huge width or a lone trailing % is shown as
  // literal text rather than formatted.
  QTest::newRow("string conversion shown as text") << QStringLiteral("%s%n") << 0.1 << QString() << 500
                                                   << QStringLiteral("%s%n");
  QTest::newRow("two numbers shown as text") << QStringLiteral("%d of %d") << 0.1 << QString() << 500
                                             << QStringLiteral("%d of %d");
  QTest::newRow("huge width shown as text") << QStringLiteral("%999999999d") << 0.1 << QString() << 500
                                            << QStringLiteral("%999999999d");
  QTest::newRow("trailing percent shown as text") << QStringLiteral("50%") << 0.1 << QString() << 500
                                                  << QStringLiteral("50%");
}

void ProgressTest::displayText() {
  QFETCH(QString, format);
  QFETCH(double, scale);
  QFETCH(QString, idleText);
  QFETCH(int, position);
  QFETCH(QString, expected);
  DProgressBar bar;
  bar.SetFormat(format.toStdString());
  bar.SetScale(scale);
  bar.SetIdleText(idleText);
  bar.SetPosition(position);
  QCOMPARE(bar.DisplayText(), expected);
}

void ProgressTest::positionOutsideRangeOrUnchangedIsIgnored() {
  DProgressBar bar;
  // SetPosition returns true only when the position changes. A repeat, -1 and 1001 return false
  // and keep 400, while both bounds 1000 and 0 are accepted.
  QVERIFY(bar.SetPosition(400));
  QVERIFY(!bar.SetPosition(400));
  QVERIFY(!bar.SetPosition(-1));
  QVERIFY(!bar.SetPosition(1001));
  QCOMPARE(bar.Position(), 400);
  QVERIFY(bar.SetPosition(1000));
  QVERIFY(bar.SetPosition(0));
}

QTEST_MAIN(ProgressTest)
#include "ProgressTest.moc"

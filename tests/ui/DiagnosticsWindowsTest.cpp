// The diagnostics page, the configuration summary, the variable browser and query/edit
// against the simulated drive, on the offscreen platform. Set Z520_SCREENSHOT_DIR to keep
// pictures of what they showed.

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>

#include "base/SettingsStore.h"
#include "comm/DriveApi.h"
#include "params/Parameter.h"
#include "sim/SimulatedDrive.h"
#include "status/ui/ConfigSummary.h"
#include "status/ui/DiagnosticsView.h"
#include "status/ui/QueryAndEdit.h"
#include "status/ui/TrackPlot.h"
#include "status/ui/VariableBrowser.h"

namespace {

// Wait limit in milliseconds.
constexpr int kWaitMs = 20000;

void KeepPicture(QWidget& widget, const char* name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

// Matches the caption exactly, including any & mnemonic markers.
QPushButton* Button(const QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// In-memory settings store. Both GetValue and SetValue lowercase the key, so keys differing only
// in case name the same entry.
class CMemorySettings : public CSettingsStore {
 public:
  std::optional<std::string> GetValue(std::string_view key) const override {
    const auto it = values.find(QString::fromUtf8(key.data(), static_cast<int>(key.size())).toLower().toStdString());
    // A key that holds an empty string reads as absent, the same as a key never set.
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool SetValue(std::string_view key, std::string_view text) override {
    values[QString::fromUtf8(key.data(), static_cast<int>(key.size())).toLower().toStdString()] = std::string(text);
    return true;
  }
  std::map<std::string, std::string> values;
};

}  // namespace

class DiagnosticsWindowsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CSimulatedDrive> m_sim;
  std::unique_ptr<CDriveApi> m_drive;
  CMemorySettings m_settings;

 private slots:
  void init() {
    m_sim = std::make_unique<CSimulatedDrive>();
    QVERIFY(m_sim->Start());
    // Each test gets a fresh simulator and a drive connected to it while the drive lock is held.
    m_drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
    m_drive->SetDevicePath(m_sim->DevicePath());
    CDriveLock lock(*m_drive);
    QVERIFY(m_drive->Connect());
  }
  void cleanup() {
    m_drive.reset();
    m_sim.reset();
  }

  void diagnosticsPageAppendsTheRunAndAnswersQueries() {
    CDiagnosticsView page;
    page.resize(900, 640);
    page.SetDrive(m_drive.get());
    page.show();
    m_sim->Drive().RaiseWarning(0x200);
    // With the warning raised, the fault/warning check fails along with the configuration check,
    // giving the two failures counted in the last line.
    page.RunDiagnostics();
    // Waits for the run's final line.
    QTRY_VERIFY_WITH_TIMEOUT(page.Text().contains("failed."), kWaitMs);
    QVERIFY(page.Text().contains("This drive is not currently configured."));
    QVERIFY(page.Text().contains("Drive is currently faulted or in a warning state."));
    QVERIFY(page.Text().endsWith("Some tests (2) failed.\n"));
    KeepPicture(page, "diagnostics");

    Button(page, "Get List of PDIDs")->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.Text().contains("Total indices is"), kWaitMs);
    // The PDID list replaces the text and starts with PDID 1.
    QVERIFY(page.Text().startsWith("1 ACC\n"));
    Button(page, "Get Status Variables")->click();
    // The status variables replace the text again, starting with the fault, panic and warning
    // sections.
    QTRY_VERIFY_WITH_TIMEOUT(page.Text().startsWith("No faults\nNo panics\nWarnings:\n   "), kWaitMs);
    Button(page, "Read Motor Name")->click();
    QTRY_COMPARE_WITH_TIMEOUT(page.MotorNameText(), QString("'ZM-060-30'"), kWaitMs);
    Button(page, "Read")->click();
    // Read fills the query fields: field 0 holds the name, 1 the type, and 4 is the value checked
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(page.FieldText(0), QString("DPoles"), kWaitMs);
    QCOMPARE(page.FieldText(1), QString("Unsigned byte"));
    QCOMPARE(page.FieldText(4), QString("31"));
    KeepPicture(page, "diagnostics-queries");
  }

  void summaryPageShowsSectionsAndSaves() {
    CConfigSummaryView view;
    view.resize(700, 760);
    view.Dialog()->SetSettings(&m_settings);
    view.Dialog()->SetDrive(m_drive.get());
    view.show();
    // Waits until the summary has finished reading and filled its tree.
    QTRY_VERIFY_WITH_TIMEOUT(!view.Dialog()->Busy() && view.Dialog()->List()->topLevelItemCount() > 0, kWaitMs);
    QCOMPARE(view.Dialog()->List()->topLevelItem(0)->text(0), QString("Motor Summary"));
    QCOMPARE(view.Dialog()->List()->topLevelItem(1)->text(1), QString("ZM-060-30"));
    KeepPicture(view, "summary");
    const QString folder = QDir::tempPath() + QString("/z520-summary-ui-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    QString error;
    // An ending no format has: the chosen filter (CSV) decides instead of an empty file.
    QVERIFY(view.Dialog()->SaveTo(folder + "/summary.out", 1, error));
    QFile file(folder + "/summary.out");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The CSV form puts each section title on a line of its own and each item as name, value and
    // an empty third field, with CR/LF line endings.
    QVERIFY(file.readAll().startsWith("Motor Summary\r\nMotor,ZM-060-30,\r\n"));
    // A folder that does not exist makes the save fail, and the error names the path.
    QVERIFY(!view.Dialog()->SaveTo("/nonexistent/s.htm", 0, error));
    QVERIFY(error.startsWith("Unable to open summary file /nonexistent/s.htm"));
    QDir(folder).removeRecursively();
  }

  void variableBrowserFillsValuesWithProgress() {
    CVariableBrowser browser(*m_drive, &m_settings);
    browser.show();
    // The browser starts reading once it is shown; Busy turns false when every row is filled.
    QTRY_VERIFY_WITH_TIMEOUT(!browser.Busy(), kWaitMs);
    QVERIFY(browser.Table()->rowCount() > 100);
    QCOMPARE(browser.ProgressText(), QString("100.0% completed"));
    int dpoles = -1;
    for (int r = 0; r < browser.Table()->rowCount(); ++r)
      if (browser.Table()->item(r, 1)->text() == "DPoles") dpoles = r;
    QVERIFY(dpoles >= 0);
    QCOMPARE(browser.Table()->item(dpoles, 2)->text(), QString("4"));
    QCOMPARE(browser.Table()->item(dpoles, 6)->text(), QString("Polepairs"));
    KeepPicture(browser, "variable-browser");
  }

  void queryAndEditGetsPutsAndTracks() {
    CQueryAndEdit window(*m_drive, &m_settings, 1, true);
    window.resize(640, 720);
    window.show();
    window.Select(1017);
    window.Get();
    // Get reads the selected PDID, and the result line names it.
    QTRY_VERIFY_WITH_TIMEOUT(window.ResultText().startsWith("Successful parameter get: PDID = 1017"), kWaitMs);
    QCOMPARE(window.ValueText(), QString("4"));
    window.Select(290);
    window.SetValueText("12x");
    window.Put();
    // A value that is not a number is refused, and the result says nothing was written.
    QTRY_VERIFY_WITH_TIMEOUT(window.ResultText().contains("nothing was written"), kWaitMs);
    window.SetValueText("2500");
    window.Put();
    QTRY_COMPARE_WITH_TIMEOUT(window.ResultText(), QString("Successful parameter put: PDID = 290"), kWaitMs);

    window.AssignPreset(0, 1017);
    // A preset shows the name with its number; an unused preset reads Unassigned.
    QCOMPARE(window.PresetText(0), QString("DPoles (1017)"));
    QCOMPARE(window.PresetText(1), QString("Unassigned"));
    // The preset at index 0 is stored under a key ending in 1.
    QCOMPARE(m_settings.GetValue("QueryPreset1").value_or(""), std::string("1017"));

    window.SetTrackingShown(true);
    // Three slots start tracking: 290, the PDID named VBus(BU), and 1017.
    window.SetTracking(0, 290, 20.0, true);
    window.SetTracking(1, CParameter::NumberFromName("VBus(BU)"), 10.0, true);
    window.SetTracking(2, 1017, 5.0, true);
    QTRY_COMPARE_WITH_TIMEOUT(window.TrackValueText(0), QString("2500"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window.TrackValueText(1).isEmpty(), kWaitMs);
    // Waits until the plot has drawn several partial updates of new samples.
    QTRY_VERIFY_WITH_TIMEOUT(window.Plot()->PartialUpdates() > 5, kWaitMs);
    const int full = window.Plot()->FullRedraws();
    QTest::qWait(1000);
    // Over a second of steady values, at most one full redraw may happen.
    QVERIFY2(window.Plot()->FullRedraws() - full <= 1, "steady values repaint only their strip");
    KeepPicture(window, "query-and-edit");
    window.close();
    // Closing the window stores the tracking state; slot 0 is saved under TrackEnable1.
    QCOMPARE(m_settings.GetValue("TrackEnable1").value_or(""), std::string("True"));
  }

  void plotRedrawsOnlyWhatChanged() {
    CTrackPlot plot;
    plot.resize(400, 200);
    plot.show();
    plot.SetSeriesName(0, "A");
    // Twenty samples 0.1 apart alternate between 10 and 11, and each is flushed on its own.
    for (int i = 0; i < 20; ++i) {
      plot.AddSample(0, 0.1 * i, 10.0 + (i % 2));
      plot.Flush();
    }
    const int full = plot.FullRedraws();
    const int partial = plot.PartialUpdates();
    for (int i = 20; i < 40; ++i) {
      plot.AddSample(0, 0.1 * i, 10.0 + (i % 2));
      plot.Flush();
    }
    QCOMPARE(plot.FullRedraws(), full);
    // Twenty more samples in the same range add one partial update each and no full redraw.
    QCOMPARE(plot.PartialUpdates(), partial + 20);
    plot.AddSample(0, 31.0, 10.0);  // the next sweep
    plot.Flush();
    QCOMPARE(plot.FullRedraws(), full + 1);
    plot.AddSample(0, 31.5, 1000.0);  // outside the range
    plot.Flush();
    // A value outside the current range forces another full redraw.
    QCOMPARE(plot.FullRedraws(), full + 2);
  }
};

QTEST_MAIN(DiagnosticsWindowsTest)
#include "DiagnosticsWindowsTest.moc"

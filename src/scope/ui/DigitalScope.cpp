/*
 * Runs the modal oscilloscope dialog. It loads the window settings and colours, seeds the tuning
 * fields from the drive, and wires the plot view, the trigger row and five tabs around one
 * ScopeWindowSettings and one CScopePlot. Start or Force builds an AcquisitionConfig and starts a
 * CScopeAcquisitionTask. A 100 ms timer polls the task's progress; when the task is done, the
 * timer moves its samples into the plot and, in free-running mode, starts the next run.
 * Trigger-row edits reach the settings through TakeValues, and the destructor stops any task and
 * saves the settings.
 */
#include "scope/ui/DigitalScope.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <cstdio>

#include "base/SettingsStore.h"
#include "base/ui/DProgressBar.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "params/DriveSettings.h"
#include "params/PdidTypes.h"
#include "scope/ScopeExport.h"
#include "scope/ui/ScopePlotView.h"
#include "scope/ui/ScopeRenderer.h"
#include "scope/ui/ScopeTabs.h"

using namespace scope;

namespace {

constexpr int kTimerMs = 100;
constexpr const char* kTitle = "Digital Oscilloscope";
constexpr std::array<const char*, 5> kTabTitles = {"Configuration", "Motion Service", "Tuning", "Advanced Tuning",
                                                   "Average Time"};

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The whole trimmed text must be a decimal int. " 42 " gives 42, while "12abc", "+5", an empty
// text or a value past int's range give nullopt.
std::optional<int> ParseInteger(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  int value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// The design's "Text (*.x)|*.x|" list as Qt filters, in the same order.
QStringList QtFilters(const std::string& designFilter) {
  QStringList filters;
  const QStringList parts = QString::fromStdString(designFilter).split('|');
  // Only the even parts, the descriptions, are kept, and Qt reads the patterns from their
  // parentheses. For example, "Text (*.txt)|*.txt|JPEG (*.jpg)|*.jpg|" yields two filters, and the
  // trailing empty part is never paired.
  for (int i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].isEmpty()) filters << parts[i];
  return filters;
}

}  // namespace

void OpenDigitalScope(QWidget* frame, const ScopeWindowContext& context) {
  // The window lives on the stack: exec blocks until it closes, and then the destructor stops
  // acquisition and saves the settings.
  CDigitalScope window(context, frame);
  window.exec();
}

CDigitalScope::CDigitalScope(const ScopeWindowContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
  setWindowTitle(kTitle);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  ExchangeScopeWindowSettings(m_context.settings, ExchangeDirection::Load, m_settings);
  // The colours load before the tuning tab is built, because that tab is handed m_colours.
  LoadColours();
  // The fields show what the drive holds; the stored keys stand in when it cannot tell.
  ReadGains(m_context.drive, m_settings.gains);
  ReadFilters(m_context.drive, m_settings.filters);

  m_view = new CScopePlotView(m_plot);
  m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_view->setMinimumSize(CScopePlot::kDefaultWidth, CScopePlot::kDefaultHeight);
  m_readout = new QLabel;
  m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_readout->setMinimumHeight(m_readout->fontMetrics().height() + 4);
  // Cursor readouts from the view land in the label below it.
  m_view->onReadout = [this](const QString& text) { m_readout->setText(text); };
  m_view->onEditColours = [this] { OnEditColours(); };

  m_tabs = new QTabWidget;
  m_configTab = new CScopeConfigDlg(m_settings.scope);
  m_motionTab = new CScopeMotionServiceDlg(
      m_context.drive, m_settings.motion,
      m_context.driveSettings != nullptr ? m_context.driveSettings->MotionTasks().DefinedNumbers() : std::vector<int>{});
  m_tuningTab = new CScopeTuningDlg(m_context.drive, m_settings, m_colours);
  m_advancedTab = new CScopeAdvancedTuningDlg(m_context.drive, m_settings.filters);
  m_tabs->addTab(m_configTab, kTabTitles[0]);
  m_tabs->addTab(m_motionTab, kTabTitles[1]);
  m_tabs->addTab(m_tuningTab, kTabTitles[2]);
  m_tabs->addTab(m_advancedTab, kTabTitles[3]);
  m_tabs->addTab(new CScopeAvgTimeDlg(m_context.drive), kTabTitles[4]);
  // Any change on the Configuration tab reapplies signals, scaling and time span to the plot.
  // Filter changes on the Tuning tab redisplay the Advanced tab's fields.
  m_configTab->onChanged = [this] { ApplyChannelsToPlot(); };
  m_tuningTab->onFiltersChanged = [this] { m_advancedTab->ShowValues(); };
  m_tuningTab->onRefreshMainView = m_context.refreshMainView;
  m_advancedTab->onRefreshMainView = m_context.refreshMainView;

  m_progress = new DProgressBar;
  m_progress->SetFormat(DProgressBar::kDefaultFormat);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_view, 1);
  layout->addWidget(m_readout);
  layout->addWidget(BuildTriggerRow());
  layout->addWidget(m_tabs);
  layout->addWidget(m_progress);

  // With the widgets built, the loaded settings are pushed into them and into the plot before the
  // timer starts polling.
  ShowValues();
  ShowTab(m_settings.currentTab);
  ShowRunningState(false);
  ApplyChannelsToPlot();

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
  timer->start(kTimerMs);
}

CDigitalScope::~CDigitalScope() {
  // closeEvent has usually stopped the task already; StopAcquisition returns at once when there is
  // none.
  StopAcquisition();
  SaveSettings();
}

QWidget* CDigitalScope::BuildTriggerRow() {
  auto* row = new QWidget;
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  m_startStop = new QPushButton("Start");
  m_recording = new QLabel("Recording Off");
  m_force = new QPushButton("Force Trigger");
  m_stopMotion = new QPushButton("Stop Motion");
  m_reset = new QPushButton("Reset Defaults");
  m_export = new QPushButton("Export");
  m_trigger = new QComboBox;
  m_trigger->addItems({"Channel 1", "Channel 2", "Channel 3", "Channel 4", "Free Running"});
  m_level = new QLineEdit;
  m_levelUnit = new QLabel("RPM");
  m_delay = new QLineEdit;
  m_rising = new QRadioButton("Rising Edge");
  m_falling = new QRadioButton("Falling Edge");
  auto* edges = new QButtonGroup(row);
  edges->addButton(m_rising, 0);
  edges->addButton(m_falling, 1);
  m_rate = new QComboBox;
  for (const auto& rate : kSampleRates) m_rate->addItem(Text(rate.text));
  m_span = new QLabel;
  m_level->setMaximumWidth(90);
  m_delay->setMaximumWidth(90);

  grid->addWidget(m_startStop, 0, 0);
  grid->addWidget(m_recording, 1, 0);
  grid->addWidget(new QLabel("Trigger"), 0, 1);
  grid->addWidget(m_trigger, 1, 1);
  grid->addWidget(new QLabel("Trigger Level"), 0, 2);
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(m_level);
  levelRow->addWidget(m_levelUnit);
  grid->addLayout(levelRow, 1, 2);
  grid->addWidget(new QLabel("Trigger Delay"), 0, 3);
  auto* delayRow = new QHBoxLayout;
  delayRow->addWidget(m_delay);
  delayRow->addWidget(new QLabel("msec"));
  grid->addLayout(delayRow, 1, 3);
  grid->addWidget(m_rising, 0, 4);
  grid->addWidget(m_falling, 1, 4);
  grid->addWidget(new QLabel("Sample Rate (msec)"), 0, 5);
  grid->addWidget(m_rate, 1, 5);
  grid->addWidget(m_span, 1, 6);
  grid->setColumnStretch(6, 1);
  grid->addWidget(m_force, 0, 7);
  grid->addWidget(m_stopMotion, 1, 7);
  grid->addWidget(m_reset, 0, 8);
  grid->addWidget(m_export, 1, 8);

  connect(m_startStop, &QPushButton::clicked, this, [this] { OnStartStop(); });
  connect(m_force, &QPushButton::clicked, this, [this] { OnForceTrigger(); });
  connect(m_stopMotion, &QPushButton::clicked, this, [this] { m_motionTab->StopMotion(); });
  connect(m_reset, &QPushButton::clicked, this, [this] { OnResetDefaults(); });
  connect(m_export, &QPushButton::clicked, this, [this] { OnExport(); });
  connect(m_trigger, &QComboBox::activated, this, [this] { OnTriggerChanged(); });
  // A new rate changes the recorded span, so the plot and the span label are refreshed as well.
  connect(m_rate, &QComboBox::activated, this, [this] {
    TakeValues();
    ApplyChannelsToPlot();
  });
  connect(m_level, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
  connect(m_delay, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
  connect(edges, &QButtonGroup::idClicked, this, [this] { TakeValues(); });
  return row;
}

void CDigitalScope::ShowTab(int index) { m_tabs->setCurrentIndex(index >= 0 && index < m_tabs->count() ? index : 0); }

void CDigitalScope::TakeValues() {
  auto& s = m_settings.scope;
  // currentIndex is -1 when a combo has no selection, and max turns that into 0.
  s.triggerSource = std::max(0, m_trigger->currentIndex());
  // A level or delay that is not a whole number keeps the last good one.
  if (const auto level = ParseInteger(m_level->text())) s.triggerLevel = *level;
  if (const auto delay = ParseInteger(m_delay->text())) s.triggerDelay = *delay;
  s.edge = m_falling->isChecked() ? 1 : 0;
  s.rateIndex = std::max(0, m_rate->currentIndex());
  // Redisplaying puts the kept number back, so a rejected text snaps back to the last good value.
  ShowValues();
}

void CDigitalScope::ShowValues() {
  const auto& s = m_settings.scope;
  m_trigger->setCurrentIndex(s.triggerSource);
  m_level->setText(QString::number(s.triggerLevel));
  m_delay->setText(QString::number(s.triggerDelay));
  (s.edge == 0 ? m_rising : m_falling)->setChecked(true);
  m_rate->setCurrentIndex(s.rateIndex);
  UpdateTriggerUnit();
}

void CDigitalScope::UpdateTriggerUnit() {
  const auto& s = m_settings.scope;
  // Free running (4) has no channel. It, and a channel set to None, show RPM.
  const int signal = s.triggerSource < kChannels ? SignalIdOf(s, s.triggerSource) : 0;
  m_levelUnit->setText(signal == 0 ? QString("RPM") : Text(Signal(signal).unit));
}

void CDigitalScope::ShowRunningState(bool running) {
  const bool free = m_settings.scope.triggerSource == kTriggerFreeRunning;
  m_startStop->setText(running ? "Stop" : "Start");
  m_recording->setText(running ? "Recording On" : "Recording Off");
  m_progress->SetIdleText(running ? "Waiting for Trigger" : "Not Collecting");
  // While recording, the trigger choice, Force, Reset and Export are disabled. Start/Stop stays
  // enabled so the run can be stopped.
  for (QWidget* w : {static_cast<QWidget*>(m_trigger), static_cast<QWidget*>(m_force),
                     static_cast<QWidget*>(m_reset), static_cast<QWidget*>(m_export)})
    w->setEnabled(!running);
  // Level and delay become read-only only during a free-running recording. The edge buttons are
  // disabled whenever free running is selected, running or not.
  m_level->setReadOnly(running && free);
  m_delay->setReadOnly(running && free);
  m_level->setEnabled(true);
  m_delay->setEnabled(true);
  m_rising->setEnabled(!free);
  m_falling->setEnabled(!free);
}

void CDigitalScope::ApplyChannelsToPlot() {
  const auto& s = m_settings.scope;
  for (int c = 1; c <= kChannels; ++c) {
    m_plot.SetChannelSignal(c, SignalIdOf(s, c - 1));
    m_plot.SetScaling(c, s.channels[static_cast<size_t>(c - 1)]);
  }
  // Example: rate index 0 (250 µs) with one active channel gives 0.512 s, shown as "0 to 0.512
  // sec".
  const double span = RecordedSpanSeconds(SamplePeriodUs(s.rateIndex), ActiveChannelCount(s));
  m_plot.SetTimeSpan(span);
  char text[48];
  std::snprintf(text, sizeof text, "0 to %.3f sec", span);
  m_span->setText(text);
  UpdateTriggerUnit();
  m_view->Invalidate();
}

void CDigitalScope::StartAcquisition(bool forced) {
  m_plot.ClearData();
  m_view->Invalidate();
  // m_config is kept after the run; OnExport uses it to choose the filter list and passes it to
  // the exporter.
  m_config = BuildAcquisitionConfig(m_settings.scope, forced);
  m_task = StartTask<CScopeAcquisitionTask>(MakeDriveApiRecorder(m_context.drive), *m_config);
  ShowRunningState(true);
}

void CDigitalScope::StopAcquisition() {
  if (!m_task) return;
  m_task.reset();  // stop request and wait; the decoded data are dropped
  ShowRunningState(false);
}

void CDigitalScope::OnStartStop() {
  TakeValues();
  // TakeValues runs first, so a start uses the trigger fields as typed. A press while a task
  // exists stops that task instead.
  if (m_task) {
    StopAcquisition();
    return;
  }
  StartAcquisition(false);
}

void CDigitalScope::OnForceTrigger() {
  TakeValues();
  StartAcquisition(true);
}

void CDigitalScope::OnTriggerChanged() {
  TakeValues();
  // Choosing free running goes through OnStartStop, which starts a run when idle and stops the
  // running one otherwise.
  if (m_settings.scope.triggerSource == kTriggerFreeRunning) OnStartStop();
  else ShowRunningState(m_task != nullptr);
}

void CDigitalScope::OnResetDefaults() {
  TakeValues();
  m_view->ResetZoom();
  auto& s = m_settings.scope;
  s.rateIndex = 0;
  s.triggerSource = 0;
  s.triggerDelay = 0;
  s.triggerLevel = 0;
  s.edge = 0;
  m_configTab->ResetDefaults();
  m_motionTab->ResetDefaults();
  // The tuning tabs' defaults are the "Default" preset, written to the drive and read back;
  // that changes how the drive's loops behave, so it is asked first.
  if (QMessageBox::question(this, "Reset Defaults",
                            "Also write the default tuning (the \"Default\" preset: KVP, KVI, KPP and the "
                            "filters) to the drive?\n\nNo resets the recorder settings and the view only.",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
    m_tuningTab->ResetDefaults();
  // No is the default answer, and then only the recorder settings, the configuration and motion
  // tabs and the zoom are reset. Either way, the widgets and the plot are refreshed from the
  // settings.
  ShowValues();
  ShowRunningState(false);
  ApplyChannelsToPlot();
}

void CDigitalScope::OnExport() {
  int filterIndex = 1;
  std::string directory;
  m_context.settings.ExchangeInt(ExchangeDirection::Load, "ScopeInitialFilter", filterIndex);
  m_context.settings.ExchangeText(ExchangeDirection::Load, "ScopeExportDirectory", directory);
  const QStringList filters = QtFilters(ExportFilter(m_config.has_value()));
  // The stored filter index is 1-based: it is clamped into 1..count and then used 0-based.
  QString selected = filters.value(std::clamp(filterIndex, 1, static_cast<int>(filters.size())) - 1);
  QString path = QFileDialog::getSaveFileName(this, "Export", QString::fromStdString(directory), filters.join(";;"),
                                              &selected);
  if (path.isEmpty()) return;
  // A name without a suffix gets the selected filter's suffix: from "Text (*.txt)", the text after
  // "*." is "txt)", which is cut to "txt".
  if (QFileInfo(path).suffix().isEmpty()) path += "." + QString(selected.section("*.", 1).left(3));
  directory = QFileInfo(path).absolutePath().toStdString();
  // Both the folder and the chosen filter are stored for the next export.
  filterIndex = static_cast<int>(filters.indexOf(selected)) + 1;
  m_context.settings.ExchangeText(ExchangeDirection::Save, "ScopeExportDirectory", directory);
  m_context.settings.ExchangeInt(ExchangeDirection::Save, "ScopeInitialFilter", filterIndex);

  // The view is redrawn before its bitmap or display list is written out.
  m_view->Redraw();
  std::string message;
  const std::string file = path.toStdString();
  // The file's kind decides the writer. A JPEG name gets the view's bitmap; anything else goes
  // through WriteScopeExport with the configuration, the plot and the display list.
  const bool written = ExportKindFor(file) == ExportKind::Jpeg
                           ? WriteJpegFile(m_view->Bitmap(), file, message)
                           : WriteScopeExport(file, m_config, m_plot, m_view->Instructions(), message);
  if (!written) m_context.trace.ReportMessage(message, "Open File");
}

void CDigitalScope::LoadColours() {
  // Starts from the ScopeColours defaults before loading, so each load begins from the same state.
  m_colours = ScopeColours{};
  ExchangeScopeColours(m_context.settings, ExchangeDirection::Load, m_colours);
  m_plot.SetColours(m_colours);
}

void CDigitalScope::OnEditColours() {
  if (!m_context.editColours) return;
  m_context.editColours();
  // Whatever the options stored (or not) is what the plot shows.
  LoadColours();
  // The tuning tab's buttons use the same colour keys, so the tab gets the reloaded set too.
  m_tuningTab->SetColours(m_colours);
  m_view->Invalidate();
}

void CDigitalScope::OnTimer() {
  if (m_inTimer) return;  // a message box below runs its own event loop
  m_inTimer = true;
  const int progress = m_task ? m_task->Progress() : 0;
  m_progress->SetPosition(progress);
  // The motion tab's start button follows EnableState() == 1, which is polled on every tick.
  m_motionTab->SetStartAllowed(m_motionTab->EnableState() == 1);
  if (m_task && progress >= CWorkerThread::kProgressDone) {
    // Moving the task out clears m_task first. As a result, ShowRunningState and StartAcquisition
    // see no running task, and the next tick does not collect the same run again.
    const auto task = std::move(m_task);
    const std::string error = task->ErrorText();
    if (!error.empty()) {
      if (m_context.recordFailure) m_context.recordFailure(kTitle);
      m_context.trace.ReportMessage(error, kTitle);
    }
    const auto& config = task->Config();
    // The data are stored under the signals the run recorded with. ApplyChannelsToPlot then sets
    // the signals, scaling and span from the present settings.
    for (int c = 1; c <= kChannels; ++c)
      m_plot.SetChannel(c, config.channelSignals[static_cast<size_t>(c - 1)], task->GetChannelData(c));
    ApplyChannelsToPlot();
    m_progress->SetPosition(0);
    // Free running restarts at once after a run without errors; an error ends the loop and shows
    // the idle state.
    if (m_settings.scope.triggerSource == kTriggerFreeRunning && error.empty()) StartAcquisition(false);
    else ShowRunningState(false);
  }
  m_inTimer = false;
}

void CDigitalScope::SaveSettings() {
  // The current tab is stored so it reopens next time; ShowTab falls back to 0 for an index out of
  // range.
  m_settings.currentTab = m_tabs->currentIndex();
  ExchangeScopeWindowSettings(m_context.settings, ExchangeDirection::Save, m_settings);
}

void CDigitalScope::keyPressEvent(QKeyEvent* event) {
  // Enter in the trigger or rate fields takes the value; it never closes the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    TakeValues();
    return;
  }
  // Other keys, Escape among them, keep QDialog's handling. Enter is kept from it because
  // QPushButtons in a QDialog are auto-default, and it would click one of them.
  QDialog::keyPressEvent(event);
}

void CDigitalScope::closeEvent(QCloseEvent* event) {
  // The task is stopped before QDialog handles the close, so no run outlives the visible window.
  StopAcquisition();
  QDialog::closeEvent(event);
}

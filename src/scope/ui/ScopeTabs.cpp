/*
 * Builds the scope window's tab pages: the channel configuration, the motion service, the gain
 * tuning, the anti-resonance filters and the average time. Each page holds a reference to a
 * settings struct owned by its caller. ShowValues copies those settings into the widgets.
 * TakeValues or WriteAll reads the widgets back, validates them and updates the settings, and
 * where the page talks to the drive it writes to the drive under a CDriveLock. Pages report
 * changes through callbacks such as onChanged, onFiltersChanged and onRefreshMainView.
 */
#include "scope/ui/ScopeTabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "comm/DriveApi.h"
#include "ops/Jog.h"
#include "ops/ui/ChangeOpmode.h"
#include "params/PdidTypes.h"

using namespace scope;

namespace {

// The whole text as a finite number, "." as the point; nothing for anything else.
std::optional<double> ParseNumber(const QString& text) {
  // from_chars does not depend on the locale and must use up the whole trimmed text, so "0.25x",
  // "+1" and "" are rejected. "inf" and "nan" parse but fail the isfinite test.
  const std::string s = text.trimmed().toStdString();
  double value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<int> ParseInteger(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  int value = 0;
  // Base 10 only. "1.5" stops at the point and is rejected, and values outside int's range report
  // an error, so nothing is returned.
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

QString FloatText(float value) { return QString::fromStdString(CPDIDValue::FloatText(value)); }

void Complain(QWidget* parent, const QString& text) { QMessageBox::warning(parent, "Digital Oscilloscope", text); }

// A field's text as a float inside the PDID's range as the drive describes it; the reason
// shown and nothing returned otherwise.
std::optional<float> ValidatedFloat(QWidget* parent, CDriveApi& drive, std::string_view name, QLineEdit* field) {
  const auto number = ParseNumber(field->text());
  if (!number) {
    Complain(parent, QString("%1: '%2' is not a number. Use digits and a point, e.g. 0.25.")
                         .arg(QString::fromUtf8(name.data(), static_cast<int>(name.size())), field->text()));
    return std::nullopt;
  }
  // The value is narrowed to float before the range check, so the drive judges the exact value
  // that will be written.
  const auto value = static_cast<float>(*number);
  std::string message;
  bool inRange = false;
  {
    // The lock is held only for the check and is released before any message box is shown.
    CDriveLock lock(drive);
    // The float's bit pattern is passed as the raw 32-bit PDID value.
    inRange = drive.CheckRange(name, CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value)), message);
  }
  if (!inRange) {
    Complain(parent, QString::fromStdString(std::string(name) + ": " + message));
    return std::nullopt;
  }
  return value;
}

QComboBox* ChannelCombo(int channel) {
  auto* combo = new QComboBox;
  // Channel 0 lists signals only; every other channel gets "None" first, which shifts its signal
  // indices up by one.
  if (channel > 0) combo->addItem("None");
  for (int id = 1; id <= kLastListedSignal; ++id) combo->addItem(QString::fromUtf8(Signal(id).name.data()));
  return combo;
}

}  // namespace

// --- Configuration -------------------------------------------------------------------------

CScopeConfigDlg::CScopeConfigDlg(ScopeSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Signal"), 0, 1);
  grid->addWidget(new QLabel("Scale"), 0, 3);
  grid->addWidget(new QLabel("Offset"), 0, 5);
  for (int c = 0; c < kChannels; ++c) {
    auto& row = m_rows[static_cast<size_t>(c)];
    row.signal = ChannelCombo(c);
    row.autoScale = new QCheckBox("Auto Scale");
    row.scaler = new QLineEdit;
    row.scalerUnit = new QLabel;
    row.offset = new QLineEdit;
    row.offsetUnit = new QLabel;
    row.scalerUnit->setMinimumWidth(80);
    // Grid row 0 holds the column headings, so channel c goes in row c + 1.
    const int r = c + 1;
    grid->addWidget(new QLabel(QString("Channel %1").arg(c + 1)), r, 0);
    grid->addWidget(row.signal, r, 1);
    grid->addWidget(row.autoScale, r, 2);
    grid->addWidget(row.scaler, r, 3);
    grid->addWidget(row.scalerUnit, r, 4);
    grid->addWidget(row.offset, r, 5);
    grid->addWidget(row.offsetUnit, r, 6);
    connect(row.signal, &QComboBox::currentIndexChanged, this, [this] { TakeValues(); });
    connect(row.autoScale, &QCheckBox::toggled, this, [this] { TakeValues(); });
    connect(row.scaler, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
    connect(row.offset, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
  }
  auto* reset = new QPushButton("Reset Defaults");
  grid->addWidget(reset, kChannels + 1, 6);
  connect(reset, &QPushButton::clicked, this, [this] {
    ResetDefaults();
    // ResetDefaults does not notify by itself; only the button reports the change.
    if (onChanged) onChanged();
  });
  ShowValues();
}

void CScopeConfigDlg::ShowValues() {
  // Setting the widgets fires currentIndexChanged and toggled, which call TakeValues. The flag
  // makes those calls return at once, so half-updated widgets are not read back into the settings.
  m_showing = true;
  for (int c = 0; c < kChannels; ++c) {
    auto& row = m_rows[static_cast<size_t>(c)];
    const auto& s = m_settings.channels[static_cast<size_t>(c)];
    row.signal->setCurrentIndex(s.selection);
    row.autoScale->setChecked(s.autoScale);
    row.scaler->setText(QString::number(s.scaler));
    row.offset->setText(QString::number(s.offset));
    // While auto scale is on, the scale and offset fields are disabled.
    row.scaler->setEnabled(!s.autoScale);
    row.offset->setEnabled(!s.autoScale);
    // The unit labels follow each channel's selected signal and change when the selection changes.
    const auto& info = Signal(SignalIdOf(m_settings, c));
    row.scalerUnit->setText(QString::fromUtf8(info.unitPerDivision.data(), static_cast<int>(info.unitPerDivision.size())));
    row.offsetUnit->setText(QString::fromUtf8(info.unit.data(), static_cast<int>(info.unit.size())));
  }
  m_showing = false;
}

void CScopeConfigDlg::ResetDefaults() {
  // Only the channels are reset to the defaults of a default-built ScopeSettings; the other
  // members are left as they were.
  m_settings.channels = ScopeSettings{}.channels;
  ShowValues();
}

void CScopeConfigDlg::TakeValues() {
  if (m_showing) return;
  for (int c = 0; c < kChannels; ++c) {
    auto& row = m_rows[static_cast<size_t>(c)];
    auto& s = m_settings.channels[static_cast<size_t>(c)];
    // currentIndex is -1 for an empty combo; it is stored as 0.
    s.selection = std::max(0, row.signal->currentIndex());
    s.autoScale = row.autoScale->isChecked();
    // A field that is not a whole number keeps the last good value.
    if (const auto scaler = ParseInteger(row.scaler->text()); scaler && *scaler > 0) s.scaler = *scaler;
    if (const auto offset = ParseInteger(row.offset->text())) s.offset = *offset;
  }
  // Showing again puts the stored values back into rejected fields and updates the units and
  // enabled states.
  ShowValues();
  if (onChanged) onChanged();
}

// --- Motion service ------------------------------------------------------------------------

CScopeMotionServiceDlg::CScopeMotionServiceDlg(CDriveApi& drive, MotionServiceSettings& settings,
                                               const std::vector<int>& taskNumbers, QWidget* parent)
    : QWidget(parent), m_drive(drive), m_settings(settings) {
  auto* grid = new QGridLayout(this);
  m_reversing = new QRadioButton("Reversing Mode");
  m_task = new QRadioButton("Motion Task");
  m_velocity = new QLineEdit;
  m_time = new QLineEdit;
  m_tasks = new QComboBox;
  m_tasks->setMinimumContentsLength(4);
  m_enable = new QPushButton("Enable");
  m_start = new QPushButton("Start");
  auto* stop = new QPushButton("Stop");
  auto* reset = new QPushButton("Reset Defaults");
  grid->addWidget(m_reversing, 0, 0);
  grid->addWidget(new QLabel("Velocity"), 0, 1);
  grid->addWidget(m_velocity, 0, 2);
  grid->addWidget(new QLabel("RPM"), 0, 3);
  grid->addWidget(new QLabel("Time"), 1, 1);
  grid->addWidget(m_time, 1, 2);
  grid->addWidget(new QLabel("msec"), 1, 3);
  grid->addWidget(m_task, 2, 0);
  grid->addWidget(m_tasks, 2, 2);
  grid->addWidget(m_enable, 0, 4);
  grid->addWidget(m_start, 1, 4);
  grid->addWidget(stop, 2, 4);
  grid->addWidget(reset, 3, 4);
  connect(m_reversing, &QRadioButton::toggled, this, [this] { TakeValues(); });
  connect(m_velocity, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
  connect(m_time, &QLineEdit::editingFinished, this, [this] { TakeValues(); });
  connect(m_enable, &QPushButton::clicked, this, [this] { OnEnableButton(); });
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(stop, &QPushButton::clicked, this, [this] { StopMotion(); });
  connect(reset, &QPushButton::clicked, this, [this] { ResetDefaults(); });
  // The enable state is read before SetTaskNumbers calls ShowValues, so the button label is right
  // from the start.
  ReadEnableState();
  SetTaskNumbers(taskNumbers);
}

void CScopeMotionServiceDlg::ShowValues() {
  // With no motion tasks listed, the page is forced into reversing mode and the task radio is
  // disabled.
  if (m_tasks->count() == 0) m_settings.type = 0;
  m_task->setEnabled(m_tasks->count() > 0);
  // Only m_reversing is connected to TakeValues; blocking it keeps setChecked from re-entering.
  QSignalBlocker block(m_reversing);
  m_reversing->setChecked(m_settings.type == 0);
  m_task->setChecked(m_settings.type == 1);
  m_velocity->setText(QString::fromStdString(CPDIDValue::FloatText(static_cast<float>(m_settings.velocity))));
  m_time->setText(QString::number(m_settings.timeMs));
  m_velocity->setEnabled(m_settings.type == 0);
  m_time->setEnabled(m_settings.type == 0);
  m_tasks->setEnabled(m_settings.type == 1);
  m_enable->setText(m_enableState == 1 ? "Disable" : "Enable");
}

void CScopeMotionServiceDlg::SetTaskNumbers(const std::vector<int>& numbers) {
  const QString chosen = m_tasks->currentText();
  m_tasks->clear();
  for (const int n : numbers) m_tasks->addItem(QString::number(n));
  // The previous choice is kept if its number is still listed; otherwise findText gives -1 and the
  // first entry is chosen.
  m_tasks->setCurrentIndex(std::max(0, m_tasks->findText(chosen)));
  ShowValues();
}

void CScopeMotionServiceDlg::ResetDefaults() {
  m_settings = MotionServiceSettings{};
  ShowValues();
}

void CScopeMotionServiceDlg::TakeValues() {
  m_settings.type = m_task->isChecked() ? 1 : 0;
  // Unparsable text keeps the old value. No range is checked here; OnStart acts only on a positive
  // velocity and time.
  if (const auto v = ParseNumber(m_velocity->text())) m_settings.velocity = *v;
  if (const auto t = ParseInteger(m_time->text())) m_settings.timeMs = *t;
  ShowValues();
}

void CScopeMotionServiceDlg::ReadEnableState() {
  CDriveLock lock(m_drive);
  CPDIDValue status;
  // If the read fails, m_enableState is unchanged. Bit value 2 set gives 2, which labels the
  // button "Enable"; clear gives 1, labelled "Disable".
  if (m_drive.ReadPDIDByName("STATUS", status)) m_enableState = (status.Long() & 2) != 0 ? 2 : 1;
}

void CScopeMotionServiceDlg::OnEnableButton() {
  {
    CDriveLock lock(m_drive);
    // State 1 disables the drive and any other state enables it. The state is then read back
    // rather than assumed.
    if (m_enableState == 1) m_drive.DisableDrive();
    else m_drive.EnableDrive();
  }
  ReadEnableState();
  ShowValues();
}

void CScopeMotionServiceDlg::SetStartAllowed(bool allowed) { m_start->setEnabled(allowed); }

void CScopeMotionServiceDlg::StopMotion() {
  CDriveLock lock(m_drive);
  m_drive.WritePDIDByName("STOP", CPDIDValue::Make(kTypeSignedByte, 1));
}

void CScopeMotionServiceDlg::OnStart() {
  // Edits not yet committed count toward this start.
  TakeValues();
  CPDIDValue mode;
  bool read = false;
  {
    CDriveLock lock(m_drive);
    read = m_drive.ReadPDIDByName("OPMODE", mode);
  }
  if (!read) {
    Complain(this, "Unable to read the drive operation mode OPMODE (register 180).");
    return;
  }
  const auto opmode = static_cast<int32_t>(mode.Long());
  // These operation modes return without a message.
  if (opmode == 7 || opmode > 8 || opmode < 0) return;
  const bool velocityMode = opmode == 0;
  const bool taskMode = opmode == 4 || opmode == 8;
  // Reversing mode needs digital velocity mode (0). With velocity 100 and time 500 the drive gets
  // StepFunction(500, 100, 500, -100). A velocity or time that is not positive does nothing.
  if (m_settings.type == 0 && velocityMode) {
    if (m_settings.velocity > 0 && m_settings.timeMs > 0) {
      CDriveLock lock(m_drive);
      const auto v = static_cast<float>(m_settings.velocity);
      m_drive.StepFunction(m_settings.timeMs, v, m_settings.timeMs, -v);
    }
    return;
  }
  if (m_settings.type == 1 && taskMode) {
    CDriveLock lock(m_drive);
    // The task number is taken from the combo's text and written to MOVE as a signed 16-bit value.
    m_drive.WritePDIDByName("MOVE", CPDIDValue::Make(kTypeSignedInt16, m_tasks->currentText().toInt()));
    return;
  }
  const bool toVelocity = m_settings.type == 0;
  const QString question = toVelocity
                               ? "Drive is not in digital velocity mode. Do you want to switch to digital velocity mode?"
                               : "Drive is not in motion task mode. Do you want to switch to motion task mode?";
  // The operation-mode dialog's answer chooses the new mode, whichever question was put; the
  // motion starts only when Start is pressed again.
  CChangeOpmode dialog(opmode, question, nullptr, this);
  const int answer = dialog.exec();
  // Any other answer, such as cancelling, leaves the mode unchanged. A motion-tasks answer writes
  // 8 and a digital-velocity answer writes 0.
  if (answer != kSwitchToMotionTasks && answer != kSwitchToDigitalVelocity) return;
  CDriveLock lock(m_drive);
  m_drive.WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, answer == kSwitchToMotionTasks ? 8 : 0));
}

// --- Tuning --------------------------------------------------------------------------------

namespace {
// The order of these four arrays must match the order of the fields and of the values in
// ShowValues and WriteAll.
constexpr std::array<std::string_view, 4> kGainNames = {"KVP", "KVI", "KPP", "KVFF"};
constexpr std::array<std::string_view, 4> kGainLabels = {"Velocity Loop Proportional Gain (KVP)",
                                                         "Velocity Loop Integral Gain (KVI)",
                                                         "Position Loop Proportional Gain (KPP)",
                                                         "Feed Forward Gain (KVFF)"};
constexpr std::array<std::string_view, 4> kFilterNames = {"ARLPF", "ARLPD", "ARHPF", "ARHPD"};
constexpr std::string_view kDefaultPresetName = "Default";

QString StyleFor(uint32_t background, uint32_t text) {
  // Uses the same colour layout as the renderer, red in the low byte, turned into a CSS "#rrggbb"
  // name.
  const auto css = [](uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF).name(); };
  return QString("QPushButton { background-color: %1; color: %2; padding: 4px 10px; }").arg(css(background), css(text));
}
}  // namespace

CScopeTuningDlg::CScopeTuningDlg(CDriveApi& drive, ScopeWindowSettings& settings, const ScopeColours& colours,
                                 QWidget* parent)
    : QWidget(parent), m_drive(drive), m_settings(settings) {
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < m_fields.size(); ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(kGainLabels[i].data())), static_cast<int>(i), 0);
    m_fields[i] = new QLineEdit;
    grid->addWidget(m_fields[i], static_cast<int>(i), 1);
    connect(m_fields[i], &QLineEdit::editingFinished, this, [this, i] {
      // editingFinished also fires when focus leaves an unchanged field. The modified flag, which
      // ShowValues clears, stops those cases from writing.
      if (m_fields[i]->isModified()) WriteAll();
    });
  }
  auto* buttons = new QVBoxLayout;
  for (const auto& preset : kTuningPresets) {
    auto* button = new QPushButton(QString::fromUtf8(preset.name.data()));
    button->setToolTip(QString::fromUtf8(preset.tooltip.data()));
    buttons->addWidget(button);
    m_presetButtons.push_back(button);
    // The lambda keeps a reference into kTuningPresets, which must outlive the buttons.
    connect(button, &QPushButton::clicked, this, [this, &preset] { ApplyPresetAndShow(preset); });
  }
  grid->addLayout(buttons, 0, 2, 4, 1);
  SetColours(colours);
  ShowValues();
}

void CScopeTuningDlg::SetColours(const ScopeColours& colours) {
  for (size_t i = 0; i < m_presetButtons.size(); ++i) {
    // The preset named "Default" gets its own text colour; the others share the tuning text
    // colour.
    const bool isDefault = kTuningPresets[i].name == kDefaultPresetName;
    m_presetButtons[i]->setStyleSheet(
        StyleFor(colours.tuningButtons, isDefault ? colours.defaultButtonText : colours.tuningButtonText));
  }
}

void CScopeTuningDlg::ApplyPresetAndShow(const TuningPreset& preset) {
  // A preset sets the filters as well as the gains, so the advanced tab is told to show them
  // again.
  ApplyPreset(m_drive, preset, m_settings.gains, m_settings.filters);
  ShowValues();
  if (onFiltersChanged) onFiltersChanged();
  if (onRefreshMainView) onRefreshMainView();
}

void CScopeTuningDlg::ResetDefaults() {
  // Every preset named "Default" is applied; if there is none, nothing happens.
  for (const auto& preset : kTuningPresets)
    if (preset.name == kDefaultPresetName) ApplyPresetAndShow(preset);
}

void CScopeTuningDlg::ShowValues() {
  const std::array<float, 4> values = {m_settings.gains.kvp, m_settings.gains.kvi, m_settings.gains.kpp,
                                       m_settings.gains.kvff};
  for (size_t i = 0; i < m_fields.size(); ++i) {
    m_fields[i]->setText(FloatText(values[i]));
    m_fields[i]->setModified(false);
  }
}

void CScopeTuningDlg::WriteAll() {
  std::array<float*, 4> targets = {&m_settings.gains.kvp, &m_settings.gains.kvi, &m_settings.gains.kpp,
                                   &m_settings.gains.kvff};
  std::array<float, 4> values{};
  for (size_t i = 0; i < m_fields.size(); ++i) {
    // All four fields are validated before anything is stored. The first bad field shows its
    // reason, the stored values are shown again, and nothing is written.
    const auto value = ValidatedFloat(this, m_drive, kGainNames[i], m_fields[i]);
    if (!value) {
      ShowValues();
      return;
    }
    values[i] = *value;
  }
  for (size_t i = 0; i < m_fields.size(); ++i) {
    *targets[i] = values[i];
    // Each gain is written to the drive only after all four have passed the range check.
    WriteTuningValue(m_drive, kGainNames[i], *targets[i]);
  }
  ShowValues();
  if (onRefreshMainView) onRefreshMainView();
}

CScopeAdvancedTuningDlg::CScopeAdvancedTuningDlg(CDriveApi& drive, AdvancedFilters& filters, QWidget* parent)
    : QWidget(parent), m_drive(drive), m_filters(filters) {
  auto* grid = new QGridLayout(this);
  const std::array<const char*, 4> labels = {"Anti-Resonance Low-Pass Frequency (ARLPF)",
                                             "Anti-Resonance Low-Pass Damping (ARLPD)",
                                             "Anti-Resonance High-Pass Frequency (ARHPF)",
                                             "Anti-Resonance High-Pass Damping (ARHPD)"};
  for (size_t i = 0; i < m_fields.size(); ++i) {
    grid->addWidget(new QLabel(labels[i]), static_cast<int>(i), 0);
    m_fields[i] = new QLineEdit;
    grid->addWidget(m_fields[i], static_cast<int>(i), 1);
    connect(m_fields[i], &QLineEdit::editingFinished, this, [this, i] {
      if (m_fields[i]->isModified()) WriteAll();
    });
  }
  // The stretch in the empty third column keeps the labels and fields at their natural width on
  // the left.
  grid->setColumnStretch(2, 1);
  ShowValues();
}

void CScopeAdvancedTuningDlg::ShowValues() {
  const std::array<float, 4> values = {m_filters.arlpf, m_filters.arlpd, m_filters.arhpf, m_filters.arhpd};
  for (size_t i = 0; i < m_fields.size(); ++i) {
    m_fields[i]->setText(FloatText(values[i]));
    m_fields[i]->setModified(false);
  }
}

void CScopeAdvancedTuningDlg::WriteAll() {
  std::array<float*, 4> targets = {&m_filters.arlpf, &m_filters.arlpd, &m_filters.arhpf, &m_filters.arhpd};
  std::array<float, 4> values{};
  for (size_t i = 0; i < m_fields.size(); ++i) {
    // The same rule as the tuning tab: one bad filter field writes none of the four.
    const auto value = ValidatedFloat(this, m_drive, kFilterNames[i], m_fields[i]);
    if (!value) {
      ShowValues();
      return;
    }
    values[i] = *value;
  }
  for (size_t i = 0; i < m_fields.size(); ++i) {
    *targets[i] = values[i];
    WriteTuningValue(m_drive, kFilterNames[i], *targets[i]);
  }
  ShowValues();
  if (onRefreshMainView) onRefreshMainView();
}

// --- Average time --------------------------------------------------------------------------

CScopeAvgTimeDlg::CScopeAvgTimeDlg(CDriveApi& drive, QWidget* parent) : QWidget(parent), m_drive(drive) {
  auto* grid = new QGridLayout(this);
  m_field = new QLineEdit;
  m_result = new QLabel;
  auto* apply = new QPushButton("Apply");
  grid->addWidget(new QLabel("Average Time (AVGTIME)"), 0, 0);
  grid->addWidget(m_field, 0, 1);
  grid->addWidget(new QLabel("ms"), 0, 2);
  grid->addWidget(apply, 0, 3);
  grid->addWidget(m_result, 1, 0, 1, 4);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(2, 1);
  uint32_t value = 0;
  // When the read fails at construction, the field stays empty and the note explains why.
  if (ReadAverageTime(m_drive, value)) m_field->setText(QString::number(value));
  else m_result->setText("The drive did not tell its average time.");
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { Apply(); });
}

void CScopeAvgTimeDlg::Apply() {
  const auto value = ParseInteger(m_field->text());
  const CPDIDValue typed = CPDIDValue::Make(kTypeUnsignedInt32, value.value_or(-1));
  std::string message;
  bool inRange = false;
  // Text that is not a whole number, or a negative value, is rejected before the drive is asked
  // about its range.
  if (value && *value >= 0) {
    CDriveLock lock(m_drive);
    inRange = m_drive.CheckRange("AVGTIME", typed, message);
  } else {
    message = "'" + m_field->text().toStdString() + "' is not a whole number of milliseconds";
  }
  if (!inRange) {
    m_result->setText(QString::fromStdString("AVGTIME: " + message + "; nothing was written."));
    return;
  }
  uint32_t readBack = 0;
  // The field shows the value read back from the drive, not the typed text, so it reflects what
  // the drive holds.
  if (WriteAverageTime(m_drive, static_cast<uint32_t>(*value)) && ReadAverageTime(m_drive, readBack)) {
    m_field->setText(QString::number(readBack));
    m_result->setText("Written.");
  } else {
    m_result->setText("The drive did not take the average time.");
  }
}

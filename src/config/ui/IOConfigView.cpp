/*
 * Defines the three pages of the I/O configuration view. The analog page lays out its own controls
 * and binds each one by name from the page definition. Its Apply sends the maximum command, filter
 * and offset as one plan, and auto-zero runs a separate plan whose end is detected in OnPlanDone.
 * The digital-input page enables each trigger according to its function and marks conflicting
 * inputs. The digital-output page builds a standard form and adds a display-only list of output
 * 3's mask bits. Each page refreshes its derived texts in ApplyRules.
 */
#include "config/ui/IOConfigView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <bitset>

#include "base/ui/DStatic.h"
#include "config/ConfigReport.h"
#include "params/PDIDValue.h"

namespace {

QString FromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Every name passed must be in the page definition, because FindBinding's result is dereferenced
// without a check.
const PageBinding& BindingOf(const ConfigPageDef& page, std::string_view pdid) { return *FindBinding(page, pdid); }

}  // namespace

// ---- Analog inputs and outputs ----

CIOsetupAnalogIO::CIOsetupAnalogIO(QWidget* parent)
    : CRefreshDialog(ConfigPage(PageId::kAnalogIO), parent),
      m_modeText(new QLabel),
      m_maxCommandLabel(new QLabel("Max Command")),
      m_maxCommand(new QLineEdit),
      m_maxCommandUnit(new QLabel),
      m_apply(new QPushButton("&Apply")),
      m_autoZero(nullptr),
      m_output1Scale(new DStatic),
      m_output2Scale(new DStatic) {
  const ConfigPageDef& page = Page();
  m_maxCommand->setObjectName("MaxCommand");
  m_maxCommand->setMinimumWidth(m_maxCommand->fontMetrics().averageCharWidth() * 14);

  auto* input = new QGroupBox("Analog Input 1");
  auto* in = new QGridLayout(input);
  int row = 0;
  in->addWidget(new QLabel("Operation Mode"), row, 0);
  // OPMODE commits as soon as it is picked, and the value read back from the drive then sets the
  // mode texts in ApplyRules.
  in->addWidget(MakeControl(BindingOf(page, "OPMODE")), row++, 1, 1, 2);
  in->addWidget(new QLabel("Command Type"), row, 0);
  in->addWidget(m_modeText, row++, 1, 1, 3);
  in->addWidget(new QLabel("Analog Input"), row, 0);
  in->addWidget(MakeControl(BindingOf(page, "ANIN1")), row++, 1);
  in->addWidget(m_maxCommandLabel, row, 0);
  in->addWidget(m_maxCommand, row, 1);
  in->addWidget(m_maxCommandUnit, row++, 2);
  in->addWidget(new QLabel("Command Filter"), row, 0);
  // false: filter and offset are not written on their own when edited; Apply sends them together
  // with the maximum command.
  in->addWidget(MakeControl(BindingOf(page, "CmdF0(BU)"), false), row, 1);
  in->addWidget(new QLabel("Hz"), row++, 2);
  in->addWidget(new QLabel("Offset"), row, 0);
  in->addWidget(MakeControl(BindingOf(page, "ANOFF1"), false), row++, 1);
  // The cast relies on ANZERO1 being a function binding, which MakeControl turns into a
  // QPushButton; its click is connected below rather than committed.
  m_autoZero = static_cast<QPushButton*>(MakeControl(BindingOf(page, "ANZERO1")));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_apply);
  buttons->addWidget(m_autoZero);
  buttons->addStretch(1);
  in->addLayout(buttons, row++, 0, 1, 4);
  in->setColumnStretch(3, 1);

  auto* outputs = new QGroupBox("Analog Outputs");
  auto* out = new QGridLayout(outputs);
  out->addWidget(new QLabel("Analog Output 1"), 0, 0);
  out->addWidget(MakeControl(BindingOf(page, "DM1MAP(BU)")), 0, 1);
  out->addWidget(m_output1Scale, 0, 2);
  out->addWidget(new QLabel("Analog Output 2"), 1, 0);
  out->addWidget(MakeControl(BindingOf(page, "DM2MAP(BU)")), 1, 1);
  out->addWidget(m_output2Scale, 1, 2);
  out->setColumnStretch(3, 1);

  auto* drive = new QHBoxLayout;
  drive->addWidget(new QLabel("Drive Model"));
  drive->addWidget(MakeControl(BindingOf(page, "Drive.Model")));
  drive->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(drive);
  layout->addWidget(input);
  layout->addWidget(outputs);
  layout->addStretch(1);

  connect(m_apply, &QPushButton::clicked, this, &CIOsetupAnalogIO::Apply);
  connect(m_maxCommand, &QLineEdit::returnPressed, this, &CIOsetupAnalogIO::Apply);
  connect(m_autoZero, &QPushButton::clicked, this, &CIOsetupAnalogIO::RunAutoZero);
  // Sets the initial texts and enabled states before any value has been read.
  ApplyRules();
}

AnalogInputMode CIOsetupAnalogIO::Mode() const {
  const auto opmode = Values().Integer("OPMODE");
  // An unread OPMODE counts as no analog command (kNone).
  return opmode ? AnalogInputModeOf(*opmode) : AnalogInputMode::kNone;
}

QString CIOsetupAnalogIO::ModeText() const { return m_modeText->text(); }

QString CIOsetupAnalogIO::OutputScaleText(int output) const {
  // Any output number other than 1 returns output 2's text.
  return output == 1 ? m_output1Scale->text() : m_output2Scale->text();
}

void CIOsetupAnalogIO::ApplyRules() {
  const AnalogInputMode mode = Mode();
  // Tells an unread OPMODE (empty text) apart from one that was read and maps to kNone, which
  // still gets its mode text.
  const bool known = Values().Integer("OPMODE").has_value();
  m_modeText->setText(known ? FromStd(AnalogInputModeText(mode)) : QString());
  const bool hasCommand = mode != AnalogInputMode::kNone;
  m_maxCommandLabel->setText(mode == AnalogInputMode::kCurrent ? "Max Icmd" : mode == AnalogInputMode::kVelocity ? "Max Vcmd" : "Max Command");
  m_maxCommandUnit->setText(mode == AnalogInputMode::kCurrent ? "Arms" : mode == AnalogInputMode::kVelocity ? "RPM" : "");
  m_maxCommand->setEnabled(hasCommand);
  // The tip names the parameter that the field writes; with no command mode it lists both
  // candidates.
  AddToolTip(m_maxCommand, hasCommand ? FromStd(MaxCommandPdid(mode)) : QString("ISCALE1 / VSCALE1"));
  // Text typed but not yet applied is kept, and only an unmodified field takes the read value.
  // Apply clears the flag, so after an Apply the field shows the value read back.
  if (!m_maxCommand->isModified()) {
    const auto shown = ShownMaxCommand(Values());
    m_maxCommand->setText(shown ? FromStd(CPDIDValue::FloatText(static_cast<float>(*shown))) : QString());
  }
  const bool busy = m_autoZeroRunning;
  // Auto-zero stays disabled while its plan runs; OnPlanDone clears m_autoZeroRunning and calls
  // this again.
  m_autoZero->setEnabled(!busy && Drive() != nullptr);
  m_apply->setEnabled(Drive() != nullptr);

  // Looks up the mapped signal code in that output's own table; an unread or unknown code leaves
  // the scale text empty.
  const auto scaleOf = [this](std::span<const AnalogOutputSignal> table, std::string_view pdid) {
    const auto code = Values().Integer(pdid);
    const AnalogOutputSignal* signal = code ? FindAnalogOutputSignal(table, *code) : nullptr;
    return signal != nullptr ? QString::fromStdString(AnalogScaleMarkup(*signal)) : QString();
  };
  m_output1Scale->setText(scaleOf(AnalogOutput1Signals(), "DM1MAP(BU)"));
  m_output2Scale->setText(scaleOf(AnalogOutput2Signals(), "DM2MAP(BU)"));
}

// The maximum command (in velocity mode times 0.6425), then the filter and the offset; a
// refused value stops the rest and returns the focus to its field.
void CIOsetupAnalogIO::Apply() {
  if (Drive() == nullptr) return;
  const AnalogInputMode mode = Mode();
  ConfigPlan plan;
  // With no command mode there is no maximum command to write; only the filter and offset are
  // sent.
  if (mode != AnalogInputMode::kNone) {
    const std::string pdid(MaxCommandPdid(mode));
    const std::string title(MaxCommandRefusalTitle(mode));
    CPDIDValue entered;
    std::string message;
    if (!ParseEntry(pdid, m_maxCommand->text().toStdString(), entered, message)) {
      Report(message, title);
      m_maxCommand->setFocus();
      m_maxCommand->selectAll();
      return;
    }
    // The entered value goes through MaxCommandToDrive before it is written, and the same pdid is
    // read back into the plan's outcome.
    plan.writes.push_back({pdid, FloatValue(MaxCommandToDrive(mode, entered.Float())), {}, title});
    plan.reads.push_back(pdid);
  }
  // The maximum command is parsed first, then the filter, then the offset. Any refusal returns
  // before StartPlan, so nothing from this Apply is written, not even a maximum command that
  // already parsed.
  for (const char* pdid : {"CmdF0(BU)", "ANOFF1"}) {
    const auto* edit = static_cast<const QLineEdit*>(Control(pdid));
    CPDIDValue value;
    std::string message;
    if (!ParseEntry(pdid, edit->text().toStdString(), value, message)) {
      Report(message, pdid);
      FocusField(pdid);
      return;
    }
    plan.writes.push_back({pdid, value, {}, {}});
    plan.reads.emplace_back(pdid);
  }
  // Cleared only once every entry has parsed: after a refusal the typed text stays, and otherwise
  // ApplyRules may replace it with the value read back.
  m_maxCommand->setModified(false);
  StartPlan(std::move(plan));
}

void CIOsetupAnalogIO::RunAutoZero() {
  // Guards against a second start while the first auto-zero plan is still queued or running.
  if (Drive() == nullptr || m_autoZeroRunning) return;
  m_autoZeroRunning = true;
  m_autoZero->setEnabled(false);
  ConfigPlan plan;
  // A plan with no writes: it flags an auto-zero with its settle time and asks for the offset and
  // the input to be read back.
  plan.autoZero = true;
  plan.autoZeroSettle = std::chrono::milliseconds(kAutoZeroSettleMs);
  plan.reads = {"ANOFF1", "ANIN1"};
  StartPlan(std::move(plan));
}

void CIOsetupAnalogIO::OnPlanDone(const ConfigOutcome& outcome) {
  // The outcome carries no tag naming its plan. The wait therefore ends on the first outcome that
  // holds ANOFF1 or that reports a refusal or failure.
  if (m_autoZeroRunning && (outcome.values.Find("ANOFF1") != nullptr || !outcome.refusal.empty() || !outcome.failure.empty())) {
    m_autoZeroRunning = false;
    ApplyRules();
  }
  // The base's FocusField cannot reach these two, because m_maxCommand was not made through
  // MakeControl and so has no bound entry. This runs before the base reports the refusal.
  if (outcome.refusedPdid == "ISCALE1" || outcome.refusedPdid == "VSCALE1") {
    m_maxCommand->setFocus();
    m_maxCommand->selectAll();
  }
}

// ---- Digital inputs ----

CIOsetupDigitalInputs::CIOsetupDigitalInputs(QWidget* parent) : CRefreshDialog(ConfigPage(PageId::kDigitalInputs), parent) {
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("<b>Function</b>"), 0, 1);
  grid->addWidget(new QLabel("<b>Trigger</b>"), 0, 2);
  // Row 0 holds the headers, so input n (counted from 1) sits on row n; IN<n>MODE and IN<n>TRIG
  // must both be in the page.
  for (int input = 0; input < kDigitalInputCount; ++input) {
    const std::string number = std::to_string(input + 1);
    const int row = input + 1;
    const PageBinding& mode = BindingOf(Page(), "IN" + number + "MODE");
    grid->addWidget(new QLabel(FromStd(mode.label)), row, 0);
    grid->addWidget(MakeControl(mode), row, 1);
    grid->addWidget(MakeControl(BindingOf(Page(), "IN" + number + "TRIG")), row, 2);
    // Each marker starts out holding the conflict markup; ApplyRules then sets it to empty text
    // for inputs that are not in conflict.
    m_conflicts[static_cast<size_t>(input)] = new DStatic(FromStd(kConflictMarkup));
    grid->addWidget(m_conflicts[static_cast<size_t>(input)], row, 3);
  }
  grid->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  ApplyRules();
}

void CIOsetupDigitalInputs::ApplyRules() {
  // Unread functions stay nullopt and are passed to InputConflicts as such.
  std::array<std::optional<int32_t>, kDigitalInputCount> functions;
  for (int input = 0; input < kDigitalInputCount; ++input)
    functions[static_cast<size_t>(input)] = Values().Integer("IN" + std::to_string(input + 1) + "MODE");
  const std::vector<bool> conflicts = InputConflicts(functions);
  for (int input = 0; input < kDigitalInputCount; ++input) {
    const auto& function = functions[static_cast<size_t>(input)];
    // An unread function disables its trigger, just as a function that does not use one does.
    Control("IN" + std::to_string(input + 1) + "TRIG")->setEnabled(function && InputTriggerUsed(*function));
    // Kept in the layout when hidden, so the rows do not jump.
    m_conflicts[static_cast<size_t>(input)]->setText(conflicts[static_cast<size_t>(input)] ? FromStd(kConflictMarkup) : QString());
  }
}

bool CIOsetupDigitalInputs::ConflictShown(int input) const {
  // input counts from 1; at() throws std::out_of_range outside 1..kDigitalInputCount.
  return !m_conflicts.at(static_cast<size_t>(input - 1))->text().isEmpty();
}

// ---- Digital outputs ----

CIOsetupDigitalOutputs::CIOsetupDigitalOutputs(QWidget* parent) : CFormPage(ConfigPage(PageId::kDigitalOutputs), parent) {
  // Build runs AfterRow, which creates m_triggerLabel and m_bits; ApplyRules dereferences both, so
  // it must come afterwards.
  Build();
  ApplyRules();
}

void CIOsetupDigitalOutputs::AfterRow(QGridLayout* grid, const PageBinding& binding, int& row) {
  if (binding.pdid == "O3MODE") {
    // Connected here because O3MODE's control exists only once its row has been added.
    // currentIndexChanged fires both for user picks and for ShowBound's updates.
    connect(static_cast<QComboBox*>(Control("O3MODE")), &QComboBox::currentIndexChanged, this,
            &CIOsetupDigitalOutputs::OnOutput3FunctionSelected);
  }
  if (binding.pdid != "O3TRIG") return;
  // Takes the label that BuildForm put in column 0 of the trigger's row; this needs O3TRIG to have
  // a label and therefore a row of its own.
  m_triggerLabel = static_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
  m_bits = new QListWidget;
  m_bits->setObjectName("MaskBits");
  m_bits->setSelectionMode(QAbstractItemView::NoSelection);
  m_bits->setMinimumHeight(m_bits->fontMetrics().lineSpacing() * 10);
  // ++row gives the list the next row, so BuildForm's next labelled binding starts below it.
  grid->addWidget(m_bits, ++row, 1, 1, 4);
}

// The label follows the function as soon as it is chosen; the bits follow the drive's mask.
void CIOsetupDigitalOutputs::OnOutput3FunctionSelected() {
  const auto* combo = static_cast<const QComboBox*>(Control("O3MODE"));
  const std::optional<int32_t> function =
      combo->currentIndex() >= 0 ? std::optional<int32_t>(combo->currentData().toInt()) : std::nullopt;
  m_triggerLabel->setText(function ? FromStd(Output3TriggerLabel(*function)) : QString("Output 3 Threshold"));
  const MaskWord word = function ? MaskWordOf(*function) : MaskWord::kNone;
  m_bits->clear();
  m_bits->setVisible(word != MaskWord::kNone);
  if (word == MaskWord::kNone) return;
  // The function comes from the combo as soon as it is picked, but the mask is the last O3TRIG
  // that was read; an unread mask leaves every bit unchecked.
  const auto mask = Values().Integer("O3TRIG");
  // For example, a mask of 5 sets bits 0 and 2, so items "Bit 0" and "Bit 2" are checked.
  const std::bitset<32> bits(static_cast<uint32_t>(mask.value_or(0)));
  const auto names = MaskBitNames(word);
  for (size_t bit = 0; bit < names.size(); ++bit) {
    auto* item = new QListWidgetItem(QString("Bit %1: %2").arg(bit).arg(FromStd(names[bit])), m_bits);
    // Only ItemIsEnabled is set, without ItemIsUserCheckable, so the check marks show the mask but
    // the user cannot toggle them.
    item->setFlags(Qt::ItemIsEnabled);
    item->setCheckState(mask && bits[bit] ? Qt::Checked : Qt::Unchecked);
  }
}

// A refresh rebuilds the label and the bit list from the newly shown function and mask.
void CIOsetupDigitalOutputs::ApplyRules() { OnOutput3FunctionSelected(); }

QString CIOsetupDigitalOutputs::TriggerLabel() const { return m_triggerLabel->text(); }

CIOConfigView::CIOConfigView(QWidget* parent) : CTabbedPanelView(parent) {
  setObjectName("CIOConfigView");
  // Tab order: analog I/O, digital inputs, digital outputs.
  AddPage(new CIOsetupAnalogIO);
  AddPage(new CIOsetupDigitalInputs);
  AddPage(new CIOsetupDigitalOutputs);
}

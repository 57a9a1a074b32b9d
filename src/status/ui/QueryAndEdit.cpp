/*
 * A modeless dialog that reads or writes one PDID on a drive through a background query, keeps
 * eight preset buttons and, in its full form, samples the PDIDs of the tracking rows into a live
 * plot. Get and Put start a task on m_query that fills a shared result. A 100 ms timer takes new
 * tracker samples into the plot and value labels and, once a request has finished, moves its
 * result into the widgets and enables Get and Put again. ApplyTracking turns the tracking rows
 * into slots and starts, updates or stops the tracker. Selection, presets and tracking rows are
 * loaded from the settings store when the dialog is built and saved on each tracking change,
 * preset change and close.
 */
#include "status/ui/QueryAndEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "base/SettingsStore.h"
#include "base/ui/DialogPosition.h"
#include "comm/DriveApi.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "status/ui/TrackPlot.h"

namespace {

// How often finished requests are checked and new tracking samples reach the plot.
constexpr int kTimerMs = 100;
constexpr double kDefaultRateHz = 10.0;

// Valid PDIDs run from 1 to kPdidTableSize - 1; 0 stands for none in presets and tracking rows.
bool IsPdidNumber(int value) { return value >= 1 && value < kPdidTableSize; }
bool IsPdidOrZero(int value) { return value == 0 || IsPdidNumber(value); }

// One-based suffix: Key("QueryPreset", 0) gives "QueryPreset1".
QString Key(const char* base, int index) { return QString("%1%2").arg(base).arg(index + 1); }

QStringList AllPdidNames() {
  QStringList names;
  for (int pdid = 1; pdid < kPdidTableSize; ++pdid) {
    const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
    // A name is listed only when looking it up again gives this same number, so a name that maps
    // back to another number is listed under that number alone.
    if (!name.empty() && CParameter::NumberFromName(name) == pdid)
      names << QString::fromUtf8(name.data(), static_cast<int>(name.size()));
  }
  names.sort(Qt::CaseInsensitive);
  return names;
}

QString PdidName(int pdid) {
  const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
  // A PDID without a name is shown as its number.
  return name.empty() ? QString::number(pdid) : QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

}  // namespace

CQueryAndEdit::CQueryAndEdit(CDriveApi& drive, CSettingsStore* settings, int portNumber, bool fullForm, QWidget* parent)
    : QDialog(parent), m_drive(drive), m_settings(settings), m_portNumber(portNumber), m_fullForm(fullForm) {
  setWindowTitle("Query and Edit Parameters");
  // The dialog deletes itself after closing, so closeEvent is the last point where settings are
  // written.
  setAttribute(Qt::WA_DeleteOnClose);

  m_byNumber = new QRadioButton("Select by Number");
  m_byName = new QRadioButton("Select by Name");
  m_number = new QSpinBox;
  m_number->setRange(1, kPdidTableSize - 1);
  m_name = new QComboBox;
  m_name->setEditable(true);
  m_name->setInsertPolicy(QComboBox::NoInsert);
  m_name->addItems(AllPdidNames());
  m_name->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  // Matching is case-insensitive and anywhere in the name, so typing part of a name finds it.
  m_name->completer()->setFilterMode(Qt::MatchContains);
  m_value = new QLineEdit;
  m_value->setPlaceholderText("value to put");
  m_get = new QPushButton("Get");
  m_put = new QPushButton("Put");
  m_get->setDefault(true);
  m_resultBox = new QPlainTextEdit;
  m_resultBox->setReadOnly(true);
  m_resultBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_resultBox->setMinimumHeight(130);
  connect(m_byNumber, &QRadioButton::toggled, this, &CQueryAndEdit::UpdateEnabling);
  connect(m_get, &QPushButton::clicked, this, &CQueryAndEdit::Get);
  connect(m_put, &QPushButton::clicked, this, &CQueryAndEdit::Put);
  connect(m_value, &QLineEdit::returnPressed, this, &CQueryAndEdit::Put);

  auto* selection = new QGridLayout;
  selection->addWidget(m_byNumber, 0, 0);
  selection->addWidget(m_number, 0, 1);
  selection->addWidget(m_byName, 1, 0);
  selection->addWidget(m_name, 1, 1);
  selection->addWidget(new QLabel("Value"), 2, 0);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(m_value, 1);
  valueRow->addWidget(m_get);
  valueRow->addWidget(m_put);
  selection->addLayout(valueRow, 2, 1);

  auto* presets = new QGroupBox("Presets");
  m_presetBox = presets;
  auto* presetGrid = new QGridLayout(presets);
  for (int i = 0; i < kPresets; ++i) {
    auto* button = new QPushButton;
    button->setToolTip("Click to get this PDID; right-click to assign the selected PDID or clear the preset");
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QPushButton::clicked, this, [this, i] {
      // An empty preset opens the assign menu instead of reading; a set preset selects its PDID
      // and gets it.
      if (m_presets[static_cast<size_t>(i)] == 0) return PresetMenu(i, QCursor::pos());
      Select(m_presets[static_cast<size_t>(i)]);
      Get();
    });
    connect(button, &QPushButton::customContextMenuRequested, this,
            [this, i, button](const QPoint& p) { PresetMenu(i, button->mapToGlobal(p)); });
    m_presetButtons[static_cast<size_t>(i)] = button;
    // Four buttons to a row: preset 5 lands in row 1, column 1.
    presetGrid->addWidget(button, i / 4, i % 4);
  }

  m_trackButton = new QPushButton("Track >>");
  connect(m_trackButton, &QPushButton::clicked, this, [this] { SetTrackingShown(!TrackingShown()); });
  auto* top = new QHBoxLayout;
  top->addLayout(selection, 1);
  top->addWidget(m_trackButton, 0, Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_resultBox, 1);
  layout->addWidget(presets);
  BuildTracking(layout);

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CQueryAndEdit::OnTimer);
  m_timer->start(kTimerMs);

  // The order matters: the widgets exist before LoadSettings fills them, SetFullForm then hides
  // tracking in the short form whatever was stored, and ApplyTracking runs last, so the tracker
  // starts only after all of that.
  LoadSettings();
  SetFullForm(fullForm);
  RestoreWindowPosition(*this, m_settings, "QueryAndEdit");
  ApplyTracking();
}

CQueryAndEdit::~CQueryAndEdit() {
  // The tracker is released and the query stopped before any member is destroyed, since both run
  // work against the drive.
  m_tracker.reset();
  m_query.Stop();
}

void CQueryAndEdit::BuildTracking(QVBoxLayout* layout) {
  m_trackPanel = new QGroupBox("Tracking");
  auto* panel = new QVBoxLayout(m_trackPanel);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("PDID (number or name)"), 0, 1);
  grid->addWidget(new QLabel("Rate (Hz)"), 0, 2);
  grid->addWidget(new QLabel("Value"), 0, 3);
  // Row 0 holds the headings, so slot i sits in row i + 1. Each edit of a row runs ApplyTracking,
  // which also saves the settings.
  for (size_t i = 0; i < CPdidTracker::kSlots; ++i) {
    const int row = static_cast<int>(i) + 1;
    m_trackEnable[i] = new QCheckBox(QString("Track %1").arg(row));
    m_trackPdid[i] = new QLineEdit;
    m_trackRate[i] = new QDoubleSpinBox;
    // Rates are kept within the tracker's limits.
    m_trackRate[i]->setRange(CPdidTracker::kLowestRateHz, CPdidTracker::kHighestRateHz);
    m_trackRate[i]->setDecimals(1);
    m_trackRate[i]->setValue(kDefaultRateHz);
    m_trackValue[i] = new QLabel;
    m_trackValue[i]->setMinimumWidth(120);
    m_trackValue[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_trackEnable[i], row, 0);
    grid->addWidget(m_trackPdid[i], row, 1);
    grid->addWidget(m_trackRate[i], row, 2);
    grid->addWidget(m_trackValue[i], row, 3);
    connect(m_trackEnable[i], &QCheckBox::toggled, this, &CQueryAndEdit::ApplyTracking);
    connect(m_trackPdid[i], &QLineEdit::editingFinished, this, &CQueryAndEdit::ApplyTracking);
    connect(m_trackRate[i], &QDoubleSpinBox::valueChanged, this, &CQueryAndEdit::ApplyTracking);
  }
  panel->addLayout(grid);
  m_plot = new CTrackPlot;
  panel->addWidget(m_plot, 1);
  layout->addWidget(m_trackPanel, 2);
}

void CQueryAndEdit::LoadSettings() {
  bool byNumber = true;
  int number = 1017;
  std::string name;
  bool expanded = false;
  // Without a settings store the defaults stand: select by number, number 1017, tracking
  // collapsed, every preset and tracking row empty.
  if (m_settings != nullptr) {
    m_settings->ExchangeFlag(ExchangeDirection::Load, "SelectByNumber", byNumber);
    // Stored numbers are checked by IsPdidNumber or IsPdidOrZero as they are read.
    m_settings->ExchangeInt(ExchangeDirection::Load, "CurrentParameterI", number, IsPdidNumber);
    m_settings->ExchangeText(ExchangeDirection::Load, "CurrentParameter", name);
    m_settings->ExchangeFlag(ExchangeDirection::Load, "QueryAndEditExpanded", expanded);
    for (int i = 0; i < kPresets; ++i)
      m_settings->ExchangeInt(ExchangeDirection::Load, Key("QueryPreset", i).toStdString(), m_presets[static_cast<size_t>(i)], IsPdidOrZero);
    for (size_t i = 0; i < CPdidTracker::kSlots; ++i) {
      const int n = static_cast<int>(i);
      m_settings->ExchangeInt(ExchangeDirection::Load, Key("TrackPreset", n).toStdString(), m_slots[i].pdid, IsPdidOrZero);
      // Set before the read, so a missing key leaves the default rate.
      m_slots[i].rateHz = kDefaultRateHz;
      m_settings->ExchangeNumber(ExchangeDirection::Load, Key("TrackRate", n).toStdString(), m_slots[i].rateHz);
      m_settings->ExchangeFlag(ExchangeDirection::Load, Key("TrackEnable", n).toStdString(), m_slots[i].enabled);
    }
  }
  (byNumber ? m_byNumber : m_byName)->setChecked(true);
  m_number->setValue(number);
  // With no stored name, the name box shows the name of the stored number, so both selections
  // agree.
  m_name->setCurrentText(name.empty() ? PdidName(number) : QString::fromStdString(name));
  for (size_t i = 0; i < CPdidTracker::kSlots; ++i) {
    // Signals are blocked so filling a row does not run ApplyTracking, which would start the
    // tracker and save settings from half-filled rows.
    const QSignalBlocker b1(m_trackEnable[i]), b2(m_trackPdid[i]), b3(m_trackRate[i]);
    m_trackPdid[i]->setText(m_slots[i].pdid > 0 ? PdidName(m_slots[i].pdid) : QString());
    // A stored rate outside the tracker's limits is shown clamped; the slot itself takes the
    // clamped value only when ApplyTracking reads the rows again.
    m_trackRate[i]->setValue(std::clamp(m_slots[i].rateHz, CPdidTracker::kLowestRateHz, CPdidTracker::kHighestRateHz));
    m_trackEnable[i]->setChecked(m_slots[i].enabled);
  }
  UpdatePresetLabels();
  // Set directly rather than through SetTrackingShown, so nothing starts tracking here.
  m_trackPanel->setVisible(expanded);
  m_trackButton->setText(expanded ? "Track <<" : "Track >>");
  UpdateEnabling();
}

void CQueryAndEdit::SaveSettings() {
  if (m_settings == nullptr) return;
  bool byNumber = m_byNumber->isChecked();
  int number = m_number->value();
  // The name is saved trimmed, as typed, even when it names no PDID.
  std::string name = m_name->currentText().trimmed().toStdString();
  bool expanded = TrackingShown();
  m_settings->ExchangeFlag(ExchangeDirection::Save, "SelectByNumber", byNumber);
  m_settings->ExchangeInt(ExchangeDirection::Save, "CurrentParameterI", number);
  m_settings->ExchangeText(ExchangeDirection::Save, "CurrentParameter", name);
  m_settings->ExchangeFlag(ExchangeDirection::Save, "QueryAndEditExpanded", expanded);
  for (int i = 0; i < kPresets; ++i)
    m_settings->ExchangeInt(ExchangeDirection::Save, Key("QueryPreset", i).toStdString(), m_presets[static_cast<size_t>(i)]);
  for (size_t i = 0; i < CPdidTracker::kSlots; ++i) {
    const int n = static_cast<int>(i);
    m_settings->ExchangeInt(ExchangeDirection::Save, Key("TrackPreset", n).toStdString(), m_slots[i].pdid);
    m_settings->ExchangeNumber(ExchangeDirection::Save, Key("TrackRate", n).toStdString(), m_slots[i].rateHz);
    m_settings->ExchangeFlag(ExchangeDirection::Save, Key("TrackEnable", n).toStdString(), m_slots[i].enabled);
  }
}

void CQueryAndEdit::closeEvent(QCloseEvent* event) {
  StoreWindowPosition(*this, m_settings, "QueryAndEdit");
  SaveSettings();
  // Tracking stops when the window closes, before the dialog is deleted.
  m_tracker.reset();
  QDialog::closeEvent(event);
}

void CQueryAndEdit::SetFullForm(bool full) {
  m_fullForm = full;
  m_presetBox->setVisible(full);
  m_trackButton->setVisible(full);
  // Leaving the full form hides tracking, which through ApplyTracking stops the tracker; going
  // back to the full form does not reopen the panel.
  if (!full) SetTrackingShown(false);
  setWindowTitle(full ? "Query and Edit Parameters" : "Edit Parameters");
}

int CQueryAndEdit::SelectedPdid() {
  if (m_byNumber->isChecked()) return m_number->value();
  // An unknown name writes its reason into the result box and returns 0, which Get and Put take as
  // nothing to do.
  const auto pdid = PdidFromText(m_name->currentText().toStdString());
  if (!pdid) {
    m_resultBox->setPlainText("No PDID is named '" + m_name->currentText().trimmed() + "'; choose one from the list");
    return 0;
  }
  return *pdid;
}

void CQueryAndEdit::Select(int pdid) {
  m_number->setValue(pdid);
  m_name->setCurrentText(PdidName(pdid));
}

void CQueryAndEdit::Get() {
  const int pdid = SelectedPdid();
  if (pdid == 0) return;
  // Writes the PDID back into both selections, so number and name agree after a get by name.
  m_number->setValue(pdid);
  m_name->setCurrentText(PdidName(pdid));
  auto result = std::make_shared<QueryResult>();
  CDriveApi* drive = &m_drive;
  const int port = m_portNumber;
  // The task copies the drive pointer, port, PDID and shared result, not this, so it never reaches
  // the dialog's widgets. If Start returns false, nothing here changes.
  if (!m_query.Start([drive, port, pdid, result] {
        *result = QueryGet(*drive, port, pdid);
        return std::string();
      }))
    return;
  // The shared result is kept so OnTimer can read it once the task is taken.
  m_result = result;
  m_pending = Pending::kGet;
  m_resultBox->setPlainText("Reading ...");
  UpdateEnabling();
}

void CQueryAndEdit::Put() {
  const int pdid = SelectedPdid();
  if (pdid == 0) return;
  // The value goes as typed; QueryPut receives the text unchanged.
  const std::string text = m_value->text().toStdString();
  auto result = std::make_shared<QueryResult>();
  CDriveApi* drive = &m_drive;
  if (!m_query.Start([drive, pdid, text, result] {
        *result = QueryPut(*drive, pdid, text);
        return std::string();
      }))
    return;
  m_result = result;
  m_pending = Pending::kPut;
  m_resultBox->setPlainText("Writing ...");
  UpdateEnabling();
}

QString CQueryAndEdit::ResultText() const { return m_resultBox->toPlainText(); }
QString CQueryAndEdit::ValueText() const { return m_value->text(); }
void CQueryAndEdit::SetValueText(const QString& text) { m_value->setText(text); }

QString CQueryAndEdit::PresetText(int index) const { return m_presetButtons[static_cast<size_t>(index)]->text(); }

void CQueryAndEdit::AssignPreset(int index, int pdid) {
  // Any number outside the PDID range clears the preset; the change is saved at once.
  m_presets[static_cast<size_t>(index)] = IsPdidNumber(pdid) ? pdid : 0;
  UpdatePresetLabels();
  SaveSettings();
}

void CQueryAndEdit::UpdatePresetLabels() {
  for (size_t i = 0; i < m_presetButtons.size(); ++i)
    m_presetButtons[i]->setText(QString::fromStdString(PresetLabel(m_presets[i])));
}

void CQueryAndEdit::PresetMenu(int index, const QPoint& where) {
  QMenu menu(this);
  // Reads the selection without SelectedPdid, so an unknown name writes no message and only
  // disables Assign through the 0 from value_or.
  const int pdid = m_byNumber->isChecked() ? m_number->value() : PdidFromText(m_name->currentText().toStdString()).value_or(0);
  QAction* assign = menu.addAction("Assign " + QString::fromStdString(PresetLabel(pdid)));
  assign->setEnabled(pdid != 0);
  QAction* clear = menu.addAction("Clear");
  QAction* chosen = menu.exec(where);
  if (chosen == assign) AssignPreset(index, pdid);
  if (chosen == clear) AssignPreset(index, 0);
}

// isVisibleTo gives the panel's own state relative to the dialog, so it is right even before the
// dialog is shown.
bool CQueryAndEdit::TrackingShown() const { return m_trackPanel->isVisibleTo(this); }

void CQueryAndEdit::SetTrackingShown(bool shown) {
  m_trackPanel->setVisible(shown);
  m_trackButton->setText(shown ? "Track <<" : "Track >>");
  // Only grows the height, so showing the panel never shrinks a window the operator enlarged.
  if (shown) resize(width(), std::max(height(), sizeHint().height()));
  ApplyTracking();
}

// Setting the widgets may already run ApplyTracking through their signals; the last call applies
// the row even when no widget changed.
void CQueryAndEdit::SetTracking(int slot, int pdid, double rateHz, bool enabled) {
  const auto i = static_cast<size_t>(slot);
  m_trackPdid[i]->setText(pdid > 0 ? PdidName(pdid) : QString());
  m_trackRate[i]->setValue(rateHz);
  m_trackEnable[i]->setChecked(enabled);
  ApplyTracking();
}

QString CQueryAndEdit::TrackValueText(int slot) const { return m_trackValue[static_cast<size_t>(slot)]->text(); }

// Reads the three rows; a row naming no PDID is switched off with the reason beside it.
void CQueryAndEdit::ApplyTracking() {
  bool any = false;
  for (size_t i = 0; i < CPdidTracker::kSlots; ++i) {
    const QString text = m_trackPdid[i]->text().trimmed();
    const auto pdid = text.isEmpty() ? std::optional<int>(0) : PdidFromText(text.toStdString());
    TrackSlot slot{pdid.value_or(0), m_trackRate[i]->value(), m_trackEnable[i]->isChecked() && pdid.value_or(0) > 0};
    if (!pdid) m_trackValue[i]->setText("no such PDID");
    if (pdid && *pdid > 0 && CParameter::TypeFromNumber(static_cast<uint32_t>(*pdid)) == kTypeString) {
      slot.enabled = false;
      m_trackValue[i]->setText("text: not plotted");
    }
    m_plot->SetSeriesName(i, slot.pdid > 0 ? PdidName(slot.pdid) : QString());
    m_slots[i] = slot;
    any = any || slot.enabled;
  }
  const bool run = any && TrackingShown() && m_fullForm;
  if (!run) {
    m_tracker.reset();
  } else if (m_tracker) {
    m_tracker->SetSlots(m_slots);
  } else {
    m_plot->Clear();
    m_tracker = StartTask<CPdidTracker>(m_drive, m_slots);
  }
  SaveSettings();
}

void CQueryAndEdit::OnTimer() {
  if (m_tracker) {
    // Each tick takes all samples gathered since the last one. Only good samples are plotted, but
    // the value label shows the text of the last sample of each slot in the batch, failed ones
    // included.
    const auto samples = m_tracker->TakeSamples();
    std::array<const TrackSample*, CPdidTracker::kSlots> latest{};
    for (const auto& s : samples) {
      const auto slot = static_cast<size_t>(s.slot);
      if (s.ok) m_plot->AddSample(slot, s.seconds, s.value);
      latest[slot] = &s;
    }
    for (size_t i = 0; i < latest.size(); ++i)
      if (latest[i] != nullptr) m_trackValue[i]->setText(QString::fromStdString(latest[i]->text));
    // The plot is flushed once per batch, not per sample.
    if (!samples.empty()) m_plot->Flush();
  }
  // Results are read only while a request is pending and Take reports it.
  if (m_pending == Pending::kNone || !m_query.Take()) return;
  const QueryResult result = *m_result;
  m_resultBox->setPlainText(QString::fromStdString(result.text));
  // A good get also fills the value box, so the read value can be edited and put back.
  if (m_pending == Pending::kGet && result.ok) m_value->setText(QString::fromStdString(result.value));
  m_pending = Pending::kNone;
  UpdateEnabling();
}

void CQueryAndEdit::UpdateEnabling() {
  m_number->setEnabled(m_byNumber->isChecked());
  m_name->setEnabled(m_byName->isChecked());
  // Get and Put stay disabled while a request runs, so at most one is in flight.
  const bool idle = !m_query.Running();
  m_get->setEnabled(idle);
  m_put->setEnabled(idle);
}

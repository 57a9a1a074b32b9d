/*
 * Builds the diagnostics page: a read-only fixed-font box with a progress bar, a Run button, four
 * query buttons, a motor-name label and a PDID selector whose Read fills eight fields. Drive work
 * stays off the window's thread, with the test run in m_task and every other read in the single
 * CDriveQuery m_query. A 100 ms timer (OnTimer) polls both and routes a finished query's text by
 * m_queryTarget, set when the query starts. UpdateEnabling follows each change of state, and the
 * drive pointer is only replaced after StopAll has ended both workers.
 */
#include "status/ui/DiagnosticsView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

constexpr int kTimerMs = 100;

// Keeps only names that map back to their own number, so a name carried by several numbers is
// listed once, under the number NumberFromName returns. Starting at 1 matches the spin box range;
// sorting ignores case, as the completer does.
QStringList AllPdidNames() {
  QStringList names;
  for (int pdid = 1; pdid < kPdidTableSize; ++pdid) {
    const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
    if (!name.empty() && CParameter::NumberFromName(name) == pdid) names << QString::fromUtf8(name.data(), static_cast<int>(name.size()));
  }
  names.sort(Qt::CaseInsensitive);
  return names;
}

}  // namespace

CDiagnosticsView::CDiagnosticsView(QWidget* parent) : QWidget(parent) {
  m_box = new QPlainTextEdit;
  m_box->setReadOnly(true);
  m_box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_box->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_box->setMinimumWidth(420);
  m_progress = new QProgressBar;
  // The task's Progress() is set unscaled, so it is read on this 0 to 1000 scale; QProgressBar
  // ignores values outside it.
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);

  m_run = new QPushButton("Run Diagnostics");
  const char* queryTexts[] = {"Get Status Variables", "Get List of PDIDs", "Read Motor Name", "Read QPX Motor Name"};
  for (size_t i = 0; i < m_queryButtons.size(); ++i) m_queryButtons[i] = new QPushButton(queryTexts[i]);
  connect(m_run, &QPushButton::clicked, this, &CDiagnosticsView::RunDiagnostics);
  // The handler copies m_drive into a local so the worker function captures only the drive
  // pointer, never this; a null drive is stopped in StartQuery before the function runs.
  connect(m_queryButtons[0], &QPushButton::clicked, this, [this] {
    CDriveApi* drive = m_drive;
    StartQuery([drive] { return ReadStatusVariablesReport(*drive); }, QueryTarget::kBox);
  });
  connect(m_queryButtons[1], &QPushButton::clicked, this, [this] {
    CDriveApi* drive = m_drive;
    StartQuery([drive] { return ReadPdidListReport(*drive); }, QueryTarget::kBox);
  });
  connect(m_queryButtons[2], &QPushButton::clicked, this, [this] {
    CDriveApi* drive = m_drive;
    StartQuery([drive] { return ReadMotorNameReport(*drive, false); }, QueryTarget::kMotorName);
  });
  connect(m_queryButtons[3], &QPushButton::clicked, this, [this] {
    CDriveApi* drive = m_drive;
    StartQuery([drive] { return ReadMotorNameReport(*drive, true); }, QueryTarget::kMotorName);
  });

  auto* selection = new QGroupBox("PDID Selection ");
  m_byNumber = new QRadioButton("Select by Number");
  m_byName = new QRadioButton("Select by Name");
  m_number = new QSpinBox;
  m_number->setRange(1, kPdidTableSize - 1);
  m_number->setValue(1017);
  m_name = new QComboBox;
  m_name->setEditable(true);
  m_name->addItems(AllPdidNames());
  m_name->setInsertPolicy(QComboBox::NoInsert);
  m_name->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  m_name->setCurrentText("DPoles");
  m_byNumber->setChecked(true);
  auto* selectionLayout = new QFormLayout(selection);
  selectionLayout->addRow(m_byNumber, m_number);
  selectionLayout->addRow(m_byName, m_name);
  // Both radio buttons share the group box as parent and are auto-exclusive, so toggling either
  // toggles this one and one connection covers both editors.
  connect(m_byNumber, &QRadioButton::toggled, this, &CDiagnosticsView::UpdateEnabling);

  auto* value = new QGroupBox("PDID Value ");
  auto* valueLayout = new QFormLayout(value);
  m_read = new QPushButton("Read");
  valueLayout->addRow(m_read);
  for (size_t i = 0; i < m_fields.size(); ++i) {
    m_fields[i] = new QLineEdit;
    m_fields[i]->setReadOnly(true);
    valueLayout->addRow(kFieldLabels[i], m_fields[i]);
  }
  connect(m_read, &QPushButton::clicked, this, &CDiagnosticsView::ReadDescription);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(m_run);
  for (auto* b : m_queryButtons) buttons->addWidget(b);
  m_motorName = new QLabel;
  m_motorName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_motorName->setTextFormat(Qt::PlainText);
  buttons->addWidget(m_motorName);
  buttons->addWidget(selection);
  buttons->addWidget(value);
  buttons->addStretch();

  auto* left = new QVBoxLayout;
  left->addWidget(m_box, 1);
  left->addWidget(m_progress);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CDiagnosticsView::OnTimer);
  m_timer->start(kTimerMs);
  UpdateEnabling();
}

CDiagnosticsView::~CDiagnosticsView() { StopAll(); }

// Both workers hold the raw drive pointer, so both are ended here before SetDrive or the
// destructor lets it go.
void CDiagnosticsView::StopAll() {
  m_task.reset();  // joins with a stop request
  m_query.Stop();
}

void CDiagnosticsView::SetDrive(CDriveApi* drive) {
  // The drive already set does nothing, so revisiting the page leaves a running test and query
  // alone.
  if (drive == m_drive) return;
  StopAll();
  m_drive = drive;
  UpdateEnabling();
}

void CDiagnosticsView::RunDiagnostics() {
  if (m_drive == nullptr) return;
  // A run still going is stopped and joined before the box is cleared, so its late messages cannot
  // mix with the new run.
  m_task.reset();
  m_box->clear();
  m_progress->setValue(0);
  m_task = StartTask<CDiagnosticsTask>(*m_drive);
  UpdateEnabling();
}

void CDiagnosticsView::StartQuery(std::function<std::string()> query, QueryTarget target) {
  if (m_drive == nullptr || !m_query.Start(std::move(query))) return;
  m_queryTarget = target;
  if (target == QueryTarget::kBox) m_box->setPlainText("Reading from the drive ...");
  if (target == QueryTarget::kMotorName) m_motorName->setText("Reading ...");
  UpdateEnabling();
}

void CDiagnosticsView::ReadDescription() {
  if (m_drive == nullptr) return;
  int pdid = m_number->value();
  if (m_byName->isChecked()) {
    pdid = CParameter::NumberFromName(m_name->currentText().trimmed().toStdString());
    // A result below 1 counts as no such name: the message goes into the first field, the rest are
    // cleared and no query starts.
    if (pdid < 1) {
      m_fields[0]->setText("No PDID is named '" + m_name->currentText().trimmed() + "'");
      for (size_t i = 1; i < m_fields.size(); ++i) m_fields[i]->clear();
      return;
    }
  }
  // Shared between the worker, which fills it, and the view, which reads it in OnTimer once the
  // query has ended.
  auto description = std::make_shared<CPDIDDescription>();
  m_description = description;
  m_descriptionPdid = pdid;
  CDriveApi* drive = m_drive;
  if (!m_query.Start([drive, pdid, description] {
        CDriveLock lock(*drive);
        // An empty string means success, which OnTimer takes as the cue to fill the fields; any
        // other text is shown as the failure.
        if (drive->ReadFullDescription(pdid, *description)) return std::string();
        return "Failed to read the description of PDID " + std::to_string(pdid) + ": " +
               std::string(ErrorShortName(drive->LastStatus()));
      }))
    return;
  m_queryTarget = QueryTarget::kDescription;
  UpdateEnabling();
}

void CDiagnosticsView::OnTimer() {
  if (m_task) {
    const std::string messages = m_task->TakeMessages();
    if (!messages.empty()) {
      // Appended at the end whatever the operator selected meanwhile.
      QTextCursor cursor(m_box->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(QString::fromStdString(messages));
      m_box->verticalScrollBar()->setValue(m_box->verticalScrollBar()->maximum());
    }
    m_progress->setValue(m_task->Progress());
    // Releasing the finished task makes Busy false and lets later ticks skip this block.
    if (m_task->Progress() == CWorkerThread::kProgressDone) {
      m_task.reset();
      UpdateEnabling();
    }
  }
  // Take yields a value only once, after the worker ended, and drops the worker, so each result is
  // shown once; it may be the worker's own status text instead of the function's.
  if (const auto result = m_query.Take()) {
    if (m_queryTarget == QueryTarget::kMotorName) {
      m_motorName->setText(QString::fromStdString(*result));
    } else if (m_queryTarget == QueryTarget::kDescription) {
      const CPDIDDescription& d = *m_description;
      if (!result->empty()) {
        m_fields[0]->setText(QString::fromStdString(*result));
        for (size_t i = 1; i < m_fields.size(); ++i) m_fields[i]->clear();
      } else {
        // Must stay in the order of kFieldLabels, or values land under the wrong labels.
        const std::string texts[] = {d.name,        std::string(d.TypeText()), d.DefaultText(), d.MinimumText(),
                                     d.MaximumText(), d.AttributeText(),         d.unitName,      d.UnitTypeText()};
        for (size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->setText(QString::fromStdString(texts[i]));
      }
    } else {
      QString text = QString::fromStdString(*result);
      text.remove('\r');
      m_box->setPlainText(text);
    }
    UpdateEnabling();
  }
}

void CDiagnosticsView::UpdateEnabling() {
  // Run needs only a drive, since RunDiagnostics stops a running test itself; the queries and Read
  // also wait for m_query, which runs one query at a time.
  const bool idle = m_drive != nullptr && !m_query.Running();
  m_run->setEnabled(m_drive != nullptr);
  for (auto* b : m_queryButtons) b->setEnabled(idle);
  m_read->setEnabled(idle);
  m_number->setEnabled(m_byNumber->isChecked());
  m_name->setEnabled(m_byName->isChecked());
}

QString CDiagnosticsView::Text() const { return m_box->toPlainText(); }

// Stays true until the timer tick after the test ends, as m_task is only released there.
bool CDiagnosticsView::Busy() const { return m_task != nullptr || m_query.Running(); }

QString CDiagnosticsView::FieldText(int index) const {
  // An index outside 0 to 7 gives an empty string.
  return index >= 0 && index < static_cast<int>(m_fields.size()) ? m_fields[static_cast<size_t>(index)]->text() : QString();
}

QString CDiagnosticsView::MotorNameText() const { return m_motorName->text(); }

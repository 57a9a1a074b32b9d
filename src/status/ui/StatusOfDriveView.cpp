/*
 * Shows a detailed, read-only form of one drive's status and runs a drive reset from it. SetDrive
 * starts a CDriveStatusSnapshotPoller for the drive and a 100 ms timer. On each tick, Refresh
 * first checks a running reset; then, only when the poller reports a change, it copies the
 * snapshot into the widgets. The widgets are built once in the constructor from the fields of an
 * empty snapshot and kept in m_fields, and Show matches each new field to them by group and label.
 * A new drive, or destruction, stops the timer, joins any reset and stops or hands off the poller,
 * in that order.
 */
#include "status/ui/StatusOfDriveView.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "comm/DriveApi.h"
#include "base/TaskReaper.h"
#include "base/ui/PollingStatusIndicator.h"
#include "status/ui/SummaryLamp.h"

namespace {

// Timer period for Refresh, giving ten checks a second for both snapshot changes and reset
// completion.
constexpr int kTickMs = 100;
constexpr int kMessageLines = 6;
constexpr const char* kInputsGroup = "Digital Inputs ";
constexpr const char* kOutputsGroup = "Digital Outputs ";

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Only Lamp::kOn lights the lamp; every other state, off included, is drawn as Unknown, which is
// also why FieldLampOn reports only kOn as lit.
EnableIcon IconOf(Lamp lamp) { return lamp == Lamp::kOn ? EnableIcon::Enabled : EnableIcon::Unknown; }

}  // namespace

CStatusOfDriveView::CStatusOfDriveView(QWidget* parent)
    : QWidget(parent),
      m_summaryLamp(new DSummaryLamp),
      m_summaryLabel(new QLabel(FromStd(std::string(SummaryLabel(FaultSummary::kCommDown))))),
      m_resetButton(new QPushButton("Drive &Reset")),
      m_message(new QPlainTextEdit),
      m_timer(new QTimer(this)) {
  m_message->setReadOnly(true);
  // Six text lines plus 10 pixels: with a 16-pixel line spacing the box is 106 pixels high, and
  // longer messages scroll.
  m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * kMessageLines + 10);
  // Stays disabled until SetDrive supplies a drive; RunDriveReset also refuses without one.
  m_resetButton->setEnabled(false);
  QFont bold = m_summaryLabel->font();
  bold.setBold(true);
  m_summaryLabel->setFont(bold);

  auto* status = new QGroupBox("System Status ");
  auto* statusLayout = new QGridLayout(status);
  statusLayout->addWidget(m_summaryLamp, 0, 0);
  statusLayout->addWidget(m_summaryLabel, 0, 1);
  statusLayout->addWidget(m_resetButton, 0, 2, Qt::AlignRight);
  statusLayout->addWidget(new QLabel("Status Message:"), 1, 0, 1, 3);
  statusLayout->addWidget(m_message, 2, 0, 1, 3);
  statusLayout->setColumnStretch(1, 1);

  // An empty snapshot is formatted only to learn which groups and labels the form has; Show later
  // fills their text from real snapshots.
  const std::vector<StatusField> fields = FormatDriveStatus(DriveStatusSnapshot{}, 0, 0);
  auto* right = new QVBoxLayout;
  for (const char* group : {"General Information ", "Position, Velocity, and Current ", kOutputsGroup})
    right->addWidget(BuildGroup(fields, group));
  right->addStretch(1);
  auto* columns = new QHBoxLayout;
  // Inputs get their own left column, held to the top, while the other three groups stack on the
  // right above a stretch.
  columns->addWidget(BuildGroup(fields, kInputsGroup), 0, Qt::AlignTop);
  columns->addLayout(right, 1);

  // The page scrolls rather than holding the main window taller than a laptop screen.
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->addWidget(status);
  layout->addLayout(columns, 1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  connect(m_resetButton, &QPushButton::clicked, this, &CStatusOfDriveView::RunDriveReset);
  // The timer is created stopped; only SetDrive with a drive starts it.
  connect(m_timer, &QTimer::timeout, this, &CStatusOfDriveView::Refresh);
}

CStatusOfDriveView::~CStatusOfDriveView() {
  // Stopped first so no Refresh runs while the reset task and poller are torn down.
  m_timer->stop();
  // Joins a running reset and restores the wait cursor it set.
  EndDriveReset();
  m_poller.reset();  // joins with a stop request
}

// One grid per group: inputs are number, lamp and function; outputs lamp, name and function;
// the other groups label, value and unit.
QWidget* CStatusOfDriveView::BuildGroup(const std::vector<StatusField>& fields, const std::string& group) {
  auto* box = new QGroupBox(FromStd(group));
  auto* grid = new QGridLayout(box);
  int row = 0;
  for (const StatusField& field : fields) {
    // Fields of other groups are skipped, so row counts only this group's fields.
    if (field.group != group) continue;
    FieldWidgets widgets{field};
    auto* label = new QLabel(FromStd(field.label));
    widgets.text = new QLabel(FromStd(field.text));
    widgets.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (field.lamp != Lamp::kNone) {
      widgets.lamp = new DEnableLamp;
      widgets.lamp->SetIcon(IconOf(field.lamp));
    }
    // A field with no label is a free text line spanning all five columns and wrapping.
    if (field.label.empty()) {
      widgets.text->setWordWrap(true);
      grid->addWidget(widgets.text, row, 0, 1, 5);
    } else if (group == kInputsGroup && widgets.lamp != nullptr) {
      grid->addWidget(label, row, 0, Qt::AlignRight);
      grid->addWidget(widgets.lamp, row, 1);
      grid->addWidget(widgets.text, row, 2);
    } else if (widgets.lamp != nullptr) {
      grid->addWidget(widgets.lamp, row, 0);
      grid->addWidget(label, row, 1);
      grid->addWidget(widgets.text, row, 2);
    } else {
      grid->addWidget(label, row, 0, 1, 2);
      grid->addWidget(widgets.text, row, 2);
      if (!field.unit.empty()) grid->addWidget(new QLabel(FromStd(field.unit)), row, 3);
    }
    // Plain value labels get a floor of about 14 average characters, so their column does not
    // shrink when a shorter value arrives.
    if (widgets.lamp == nullptr && !field.label.empty()) widgets.text->setMinimumWidth(fontMetrics().averageCharWidth() * 14);
    // Each built row is kept so Show, FieldText and FieldLampOn can find it by group and label.
    m_fields.push_back(widgets);
    ++row;
  }
  // The empty fifth column takes the extra width, keeping the filled columns packed to the left.
  grid->setColumnStretch(4, 1);
  return box;
}

void CStatusOfDriveView::SetDrive(CDriveApi* drive, const QString& communication) {
  m_timer->stop();
  // The reset task and the old poller both work on the old drive, so they end before m_drive
  // changes.
  EndDriveReset();
  StopPoller();
  m_drive = drive;
  m_communication = drive != nullptr ? communication : QString("None");
  if (drive != nullptr) {
    m_poller = StartTask<CDriveStatusSnapshotPoller>(*drive);
    m_timer->start(kTickMs);
  }
  m_resetButton->setEnabled(drive != nullptr);
  // Shown at once, so with no drive the form clears to an empty snapshot instead of keeping the
  // old drive's values.
  Show(m_poller ? m_poller->Snapshot() : DriveStatusSnapshot{});
}

void CStatusOfDriveView::StopPoller() {
  if (!m_poller) return;
  // Without a reaper, destroying the poller blocks until its cycle ends.
  if (m_reaper == nullptr) {
    m_poller.reset();  // joins with a stop request
    return;
  }
  m_poller->RequestStop();
  // After the move m_poller is empty, and the reaper owns the stopping poller until it finishes.
  m_reaper->Adopt(std::move(m_poller));
}

void CStatusOfDriveView::Refresh() {
  // Checked before the change test so a finished reset ends and the cursor returns even when the
  // snapshot is unchanged.
  PollDriveReset();
  if (!m_poller || !m_poller->TakeChanged()) return;
  emit changed();
  Show(m_poller->Snapshot());
}

// Only fields whose text changed are touched, so the form does not flicker.
void CStatusOfDriveView::Show(const DriveStatusSnapshot& snapshot) {
  m_summaryLamp->SetSummary(snapshot.summary);
  const QString summary = FromStd(std::string(SummaryLabel(snapshot.summary)));
  if (m_summaryLabel->text() != summary) m_summaryLabel->setText(summary);
  // Carriage returns are dropped from line ends so the text compared with the box and put into it
  // uses only line feeds.
  const QString message = FromStd(snapshot.StatusMessage()).replace("\r\n", "\n");
  if (m_message->toPlainText() != message) {
    m_message->setPlainText(message);
    // A new message is shown from its first line.
    m_message->verticalScrollBar()->setValue(0);
  }
  // The form lays the groups out in its own order, so fields are matched by group and label.
  for (const StatusField& field : FormatDriveStatus(snapshot, 0, 0)) {
    FieldWidgets* shown = FindIn(m_fields, FromStd(field.group), FromStd(field.label));
    // Fields the form was not built with at construction are not shown.
    if (shown == nullptr) continue;
    // The Communication field shows the text given to SetDrive (None without a drive), not the
    // snapshot's.
    const QString text = field.label == "Communication" ? m_communication : FromStd(field.text);
    if (shown->text->text() != text) shown->text->setText(text);
    if (shown->lamp != nullptr) shown->lamp->SetIcon(IconOf(field.lamp));
    shown->field = field;
  }
}

void CStatusOfDriveView::RunDriveReset() {
  // Only one reset runs at a time, and none without a drive; clicks while one runs are ignored.
  if (m_drive == nullptr || m_reset) return;
  m_reset = StartTask<CPanelCommandTask>(*m_drive, PanelCommand::kDriveReset);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CStatusOfDriveView::PollDriveReset() {
  // Called each tick from Refresh; the task is joined only once its progress reports done.
  if (m_reset && m_reset->Progress() == CWorkerThread::kProgressDone) EndDriveReset();
}

void CStatusOfDriveView::EndDriveReset() {
  // The guard pairs restoreOverrideCursor with the single setOverrideCursor in RunDriveReset,
  // keeping Qt's cursor stack balanced.
  if (!m_reset) return;
  m_reset.reset();  // joins
  QApplication::restoreOverrideCursor();
}

const CStatusOfDriveView::FieldWidgets* CStatusOfDriveView::Find(const QString& group, const QString& label) const {
  return FindIn(m_fields, group, label);
}

QString CStatusOfDriveView::FieldText(const QString& group, const QString& label) const {
  const FieldWidgets* widgets = Find(group, label);
  // An unknown group or label gives an empty string.
  return widgets != nullptr ? widgets->text->text() : QString();
}

bool CStatusOfDriveView::FieldLampOn(const QString& group, const QString& label) const {
  const FieldWidgets* widgets = Find(group, label);
  // False for an unknown field, a field without a lamp, or any lamp state but kOn.
  return widgets != nullptr && widgets->lamp != nullptr && widgets->lamp->Icon() == EnableIcon::Enabled;
}

QString CStatusOfDriveView::StatusMessage() const { return m_message->toPlainText(); }
QString CStatusOfDriveView::SummaryText() const { return m_summaryLabel->text(); }

/*
 * Base page that binds controls to parameters and reaches the drive through a queue of plans, run
 * one at a time as worker tasks. Refresh, Commit and derived pages queue plans with StartPlan;
 * Tick starts the front plan. When the task ends it posts another Tick to the application thread.
 * That Tick calls Finish, which merges the read values, shows them, lets the page react in
 * OnPlanDone and reports any refusal or failure. ShowValues sets m_showing, so control signals
 * raised while values are being shown do not write anything back.
 */
#include "config/ui/RefreshDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include "base/TaskReaper.h"
#include "config/ConfigReport.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

constexpr int kFieldChars = 14;

QString FromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QString UnitText(std::string_view pdid) {
  // A name with no parameter number (negative) gets an empty unit label.
  const int32_t number = CParameter::NumberFromName(pdid);
  return number < 0 ? QString() : FromStd(CParameter::UnitName(static_cast<uint32_t>(number)));
}

}  // namespace

CRefreshDialog::CRefreshDialog(const ConfigPageDef& page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName(FromStd(page.className));
}

CRefreshDialog::~CRefreshDialog() { StopTask(); }

void CRefreshDialog::SetDrive(CDriveBase* drive) {
  // The old task is stopped and queued plans are dropped before the switch, so no outcome for the
  // previous drive reaches this page. Showing the emptied values then blanks every control.
  StopTask();
  m_pending.clear();
  m_drive = drive;
  m_values = {};
  ShowValues(m_values);
}

void CRefreshDialog::Refresh() {
  if (m_drive == nullptr) return;
  // A refresh already waiting covers this one.
  for (const ConfigPlan& plan : m_pending)
    if (plan.writes.empty() && !plan.autoZero) return;
  ConfigPlan plan;
  for (const std::string_view pdid : PageReads(m_page)) plan.reads.emplace_back(pdid);
  StartPlan(std::move(plan));
}

void CRefreshDialog::StartPlan(ConfigPlan plan) {
  // Without a drive the plan is dropped.
  if (m_drive == nullptr) return;
  m_pending.push_back(std::move(plan));
  // While a task is running, the queue is taken up by the Tick that follows its end; only an idle
  // page starts at once.
  if (!m_task) Tick();
}

void CRefreshDialog::Tick() {
  // Finishing before starting keeps outcomes in queue order and at most one task running.
  if (m_task && m_task->IsDone()) Finish();
  if (!m_task && !m_pending.empty() && m_drive != nullptr) {
    // The worker's end is taken at once rather than at the next tick, so a page is filled as
    // soon as its reads are in.
    QPointer<CRefreshDialog> self(this);
    m_task = StartTask<CConfigPageTask>(*m_drive, std::move(m_pending.front()), [self] {
      // Invoking on qApp with a queued connection runs Tick on the application's thread, never on
      // the worker.
      QMetaObject::invokeMethod(qApp, [self] { if (self) self->Tick(); }, Qt::QueuedConnection);
    });
    m_pending.pop_front();
  }
}

void CRefreshDialog::Finish() {
  const ConfigOutcome outcome = m_task->Outcome();
  m_task.reset();  // its work is over: joining waits only for the thread to return
  // Values are merged into m_values: a value for the same pdid is overwritten and all other values
  // are kept.
  for (const auto& [pdid, value] : outcome.values.All()) m_values.Set(pdid, value);
  ShowValues(m_values);
  // The page's hook runs before the base reports and focuses, so a page can handle fields the base
  // cannot find.
  OnPlanDone(outcome);
  if (!outcome.refusal.empty()) {
    // The title falls back to the refused pdid.
    Report(outcome.refusal, outcome.refusalTitle.empty() ? outcome.refusedPdid : outcome.refusalTitle);
    FocusField(outcome.refusedPdid);
  }
  if (!outcome.failure.empty()) Report(outcome.failure, std::string(m_page.tab));
}

void CRefreshDialog::StopTask() {
  if (!m_task) return;
  // RequestStop only asks the task to stop. Handing the task to the reaper avoids waiting for it
  // here; without a reaper, the reset waits.
  m_task->RequestStop();
  if (m_reaper != nullptr)
    m_reaper->Adopt(std::move(m_task));
  else
    m_task.reset();  // joins
}

void CRefreshDialog::Report(const std::string& message, const std::string& title) {
  // Without a reporter, messages are dropped.
  if (m_reporter) m_reporter(message, title);
}

void CRefreshDialog::FocusField(std::string_view pdid) {
  const Bound* bound = FindBound(pdid);
  if (bound == nullptr) return;
  bound->control->setFocus();
  // Line edits also get their text selected, ready for retyping.
  if (auto* edit = qobject_cast<QLineEdit*>(bound->control)) edit->selectAll();
}

// ---- Tool-tips ----

void CRefreshDialog::AddToolTip(QWidget* control, const QString& text) {
  // A control listed again only has its text replaced, so the event filter is installed once per
  // control.
  for (auto& [listed, tip] : m_toolTips)
    if (listed == control) {
      tip = text;
      return;
    }
  m_toolTips.emplace_back(control, text);
  control->installEventFilter(this);
}

QString CRefreshDialog::ToolTipText(const QWidget* control) const {
  for (const auto& [listed, tip] : m_toolTips)
    if (listed == control) return tip;
  return {};
}

bool CRefreshDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QString text = ToolTipText(widget);
    if (widget != nullptr && !text.isEmpty()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
      // Consuming the event keeps Qt's default tool-tip from showing as well; controls with no
      // listed text fall through to the base filter.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Controls ----

QWidget* CRefreshDialog::MakeControl(const PageBinding& binding, bool commitOnEdit) {
  QWidget* control = nullptr;
  switch (binding.kind) {
    case BindingKind::kChoice: {
      auto* combo = new QComboBox;
      for (const CodeText& row : ChoiceTexts(binding.choices)) combo->addItem(FromStd(row.text), row.code);
      // Starts with no selection until a value is shown.
      combo->setCurrentIndex(-1);
      control = combo;
      break;
    }
    case BindingKind::kFlag: control = new QCheckBox; break;
    case BindingKind::kFunction: control = new QPushButton(FromStd(binding.label)); break;
    default: {
      auto* edit = new QLineEdit;
      edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * kFieldChars);
      control = edit;
      break;
    }
  }
  // Read-only number, text and model bindings stay enabled and their line edits are made read-only
  // instead; read-only bindings of any other kind are disabled.
  control->setEnabled(!binding.readOnly || binding.kind == BindingKind::kNumber || binding.kind == BindingKind::kText ||
                      binding.kind == BindingKind::kModel);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setReadOnly(binding.readOnly);
  Bind(binding, control, commitOnEdit);
  return control;
}

void CRefreshDialog::Bind(const PageBinding& binding, QWidget* control, bool commitOnEdit) {
  control->setObjectName(FromStd(binding.pdid));
  AddToolTip(control, FromStd(binding.pdid));
  // The commit lambda captures an index rather than a reference into m_bound, which grows as more
  // controls are bound.
  m_bound.push_back({&binding, control, {}});
  const size_t index = m_bound.size() - 1;
  // Such controls are bound only for display and lookup; they never commit on their own.
  if (!commitOnEdit || binding.readOnly || binding.kind == BindingKind::kFunction) return;
  auto commit = [this, index] {
    if (!m_showing) Commit(m_bound[index]);
  };
  // activated and clicked fire on user action, not when ShowBound sets the control.
  if (auto* combo = qobject_cast<QComboBox*>(control)) connect(combo, &QComboBox::activated, this, commit);
  if (auto* check = qobject_cast<QCheckBox*>(control)) connect(check, &QCheckBox::clicked, this, commit);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) connect(edit, &QLineEdit::editingFinished, this, commit);
}

void CRefreshDialog::BuildForm(QGridLayout* grid) {
  // Starting at -1 makes the first binding open row 0 even without a label. A later unlabelled
  // binding continues the current row: a labelled A followed by an unlabelled B puts A in columns
  // 1–2 and B in columns 3–4.
  int row = -1;
  int column = 0;
  for (const PageBinding& binding : m_page.bindings) {
    // Bindings a derived page lays out itself are skipped.
    if (OwnsBinding(binding)) continue;
    if (!binding.label.empty() || row < 0) {
      ++row;
      column = 1;
      // Function bindings get no label cell, since the button carries the label.
      if (binding.kind != BindingKind::kFunction) grid->addWidget(new QLabel(FromStd(binding.label)), row, 0);
    }
    grid->addWidget(MakeControl(binding), row, column++);
    grid->addWidget(new QLabel(UnitText(binding.pdid)), row, column++);
    AfterRow(grid, binding, row);
  }
  // Column 5 and the row after the last one absorb the spare space.
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(row + 1, 1);
}

CRefreshDialog::Bound* CRefreshDialog::FindBound(std::string_view pdid) {
  for (Bound& bound : m_bound)
    if (CParameter::SameName(bound.binding->pdid, pdid)) return &bound;
  return nullptr;
}

const CRefreshDialog::Bound* CRefreshDialog::FindBound(std::string_view pdid) const {
  for (const Bound& bound : m_bound)
    if (CParameter::SameName(bound.binding->pdid, pdid)) return &bound;
  return nullptr;
}

QWidget* CRefreshDialog::Control(std::string_view pdid) const {
  const Bound* bound = FindBound(pdid);
  return bound != nullptr ? bound->control : nullptr;
}

QString CRefreshDialog::ControlText(std::string_view pdid) const { return TextOf(Control(pdid)); }

QString CRefreshDialog::TextOf(const QWidget* control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  if (auto* check = qobject_cast<const QCheckBox*>(control))
    return check->checkState() == Qt::PartiallyChecked ? QString() : check->isChecked() ? "Yes" : "No";
  return {};
}

void CRefreshDialog::ShowValues(const CPageValues& values) {
  m_showing = true;
  for (Bound& bound : m_bound) {
    const BoundValue* value = values.Find(bound.binding->pdid);
    // Only what a plan read is shown anew; the rest keeps what it showed.
    if (value != nullptr || values.All().empty()) ShowBound(bound, value);
  }
  // Runs while m_showing is still set, so controls changed by the rules do not commit.
  ApplyRules();
  m_showing = false;
}

void CRefreshDialog::ShowBound(Bound& bound, const BoundValue* value) {
  const bool ok = value != nullptr && value->ok;
  CPageValues one;
  // one holds only this value, so Text and BindingText see nothing from other pdids.
  if (value != nullptr) one.Set(bound.binding->pdid, *value);
  if (auto* combo = qobject_cast<QComboBox*>(bound.control)) {
    int index = -1;
    if (ok) {
      const int32_t code = IntegerOf(value->value);
      index = combo->findData(code);
      // An unknown code gets a visible entry. Code 7 adds "Invalid (7)", and findData finds that
      // entry on the next show instead of adding it again.
      if (index < 0) {
        combo->addItem(QString("Invalid (%1)").arg(code), code);
        index = combo->count() - 1;
      }
    }
    combo->setCurrentIndex(index);
  } else if (auto* check = qobject_cast<QCheckBox*>(bound.control)) {
    // An unread value makes the box tristate and partially checked.
    check->setTristate(!ok);
    check->setCheckState(!ok ? Qt::PartiallyChecked : IntegerOf(value->value) != 0 ? Qt::Checked : Qt::Unchecked);
  } else if (auto* edit = qobject_cast<QLineEdit*>(bound.control)) {
    const QString text = ok ? FromStd(bound.binding->kind == BindingKind::kModel ? BindingText(*bound.binding, one)
                                                                                 : *one.Text(bound.binding->pdid))
                            : QString();
    edit->setText(text);
    // The cursor goes back to the start, so a long value shows its beginning.
    edit->setCursorPosition(0);
  }
  // Records the shown text so that Commit can skip entries the user has not changed.
  bound.shownText = TextOf(bound.control);
}

void CRefreshDialog::Commit(const Bound& bound) {
  const PageBinding& binding = *bound.binding;
  const QString entry = TextOf(bound.control);
  // Unchanged text, such as when focus leaves a field without an edit, writes nothing.
  if (entry == bound.shownText || m_drive == nullptr) return;
  ConfigWrite write{std::string(binding.pdid), {}, {}, {}};
  if (auto* combo = qobject_cast<QComboBox*>(bound.control)) {
    // A combo writes the code stored as its item data, typed by the pdid's type.
    write.value = CPDIDValue::Make(TypeOfPdid(binding.pdid), combo->currentData().toInt());
  } else if (auto* check = qobject_cast<QCheckBox*>(bound.control)) {
    write.value = CPDIDValue::Make(TypeOfPdid(binding.pdid), check->isChecked() ? 1 : 0);
  } else if (TypeOfPdid(binding.pdid) == kTypeString) {
    // String parameters are written as text, without parsing.
    write.text = entry.toStdString();
  } else {
    std::string message;
    if (!ParseEntry(binding.pdid, entry.toStdString(), write.value, message)) {
      Report(message, std::string(binding.pdid));
      // A refused entry is reported and focused, and no plan is queued.
      FocusField(binding.pdid);
      return;
    }
  }
  ConfigPlan plan;
  plan.writes.push_back(std::move(write));
  // Reading the pdid back lets the control show the value the drive holds after the write.
  plan.reads.emplace_back(binding.pdid);
  StartPlan(std::move(plan));
}

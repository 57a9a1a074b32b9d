/*
 * Edits the drive's motion task table in a list of every task slot plus a HOME row, a form for the
 * selected task and a profile plot. Two tables are kept: the edited table and the reference table
 * as read or last saved. A star marks each row where they differ, and TakeFields parses the form
 * into the edited table on each edit and before each change of selection. Reads and saves run on a
 * worker behind a progress window. Start and Stop are posted to an action queue whose replies,
 * together with the tracked MOVE, PFB and TRJSTAT values, are drained by a 50 ms timer. SetDrive
 * must come first, and m_filling keeps programmatic widget changes from re-entering the handlers.
 */
#include "ops/ui/ProfileMotionTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>

#include "base/LongOperation.h"
#include "base/SettingsStore.h"
#include "base/ui/Progress.h"
#include "ops/DriveActionQueue.h"
#include "ops/Jog.h"
#include "ops/TrackingTask.h"
#include "ops/ui/ChangeOpmode.h"
#include "ops/ui/MotionTaskPlotView.h"
#include "ops/ui/SelectMotionTaskID.h"
#include "params/DriveBase.h"
#include "params/DriveSettings.h"

using namespace std::chrono_literals;

namespace {

// The columns of the list; kColumnSamples below gives, index for index, the widest text each
// column is expected to show.
constexpr const char* kColumns[] = {" ", "Task", "Move Type", "End Cond", "Accel", "Velocity", "Decel", "Distance",
                                    "Dwell", "Next"};
// Each column's width is the larger of its sample and its header width, plus three average
// characters.
constexpr const char* kColumnSamples[] = {"*", "4444", "REL REG+", "Blended", "444444", "444444", "444444",
                                          "44444444", "4444", "4444"};
// Task rows follow the HOME row, so a task in slot s sits at row s + 1 (see RowOf).
constexpr int kHomeRow = 0;
// Each row's task number is kept in column 0 under this role, with 0 for HOME.
constexpr int kNumberRole = Qt::UserRole;

// The string is built from pointer and length, so the view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLineEdit* Field(const char* name, const char* tip, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setToolTip(tip);
  return edit;
}

QPushButton* Button(const char* text, const char* tip, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setToolTip(tip);
  return button;
}

}  // namespace

CProfileMotionTasks::CProfileMotionTasks(CSettingsStore* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
  // The flag is loaded before BuildEditor because the check box takes its initial state from
  // m_showLinked.
  if (m_settings != nullptr) m_settings->ExchangeFlag(ExchangeDirection::Load, "MotionTaskShowLinked", m_showLinked);
  m_list = new QTreeWidget(this);
  BuildList();
  auto* editor = BuildEditor();
  m_plot = new CMotionTaskPlotView(m_settings, this);
  m_absoluteNote = new QLabel(
      "Motion tasks that use absolute moves cannot be accurately plotted due to the unknown distances involved. The "
      "plots use 0 as the starting point for each absolute move motion task.",
      this);
  m_absoluteNote->setWordWrap(true);
  m_absoluteNote->setVisible(false);

  auto* plotColumn = new QWidget(this);
  auto* plotLayout = new QVBoxLayout(plotColumn);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  plotLayout->addWidget(m_plot, 1);
  auto* exportPlot = Button("Export Plot...", "Save the profile plot as a JPEG or SVG file", plotColumn);
  connect(exportPlot, &QPushButton::clicked, m_plot, &CMotionTaskPlotView::Export);
  auto* plotButtons = new QHBoxLayout;
  plotButtons->addWidget(m_absoluteNote, 1);
  plotButtons->addWidget(exportPlot, 0, Qt::AlignTop);
  plotLayout->addLayout(plotButtons);
  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->addWidget(editor);
  lower->addWidget(plotColumn);
  lower->setStretchFactor(1, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(m_list);
  split->addWidget(lower);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split);

  // The timer is started only by SetDrive; until a drive is set, the whole page stays disabled.
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CProfileMotionTasks::Tick);
  setEnabled(false);
}

CProfileMotionTasks::~CProfileMotionTasks() {
  // The flag is also saved each time the check box is toggled.
  if (m_settings != nullptr) m_settings->ExchangeFlag(ExchangeDirection::Save, "MotionTaskShowLinked", m_showLinked);
}

void CProfileMotionTasks::BuildList() {
  m_list->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const char* c : kColumns) headers << c;
  m_list->setHeaderLabels(headers);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setAllColumnsShowFocus(true);
  m_list->setToolTip("Click on motion task to select and edit");
  QFont font("Arial", 10);
  m_list->setFont(font);
  const QFontMetrics metrics(font);
  for (int c = 0; c < m_list->columnCount(); ++c)
    m_list->setColumnWidth(c, std::max(metrics.horizontalAdvance(kColumnSamples[c]), metrics.horizontalAdvance(kColumns[c])) +
                                  metrics.averageCharWidth() * 3);
  // A row is created for every number AllNumbers gives, whether or not it is defined; UpdateRow
  // fills the cells later.
  auto* home = new QTreeWidgetItem(m_list, QStringList{" ", "HOME"});
  home->setData(0, kNumberRole, 0);
  for (const int n : CMotionTaskTable::AllNumbers()) {
    auto* item = new QTreeWidgetItem(m_list, QStringList{" ", QString::number(n)});
    item->setData(0, kNumberRole, n);
  }
  // Changes made while m_filling is set come from the code itself and are ignored, so setting the
  // current row cannot re-enter SwitchSelection.
  connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr && !m_filling) SwitchSelection(item->data(0, kNumberRole).toInt());
  });
}

QWidget* CProfileMotionTasks::BuildEditor() {
  auto* box = new QWidget(this);
  m_taskCombo = new QComboBox(box);
  m_taskCombo->setToolTip("Selected motion task number");
  m_moveType = new QComboBox(box);
  // Each item carries its move type as an int; ShowFields looks it up by this data and FieldTexts
  // reads it back.
  for (const auto& info : MotionMoveTypes()) m_moveType->addItem(Q(info.choiceText), static_cast<int>(info.type));
  m_moveType->setToolTip("The type of motion task to be performed");
  m_endCondition = new QComboBox(box);
  // Index 0 means no end condition and index 1 means blended; ShowFields, FieldTexts and
  // UpdateEnabling all rely on this order.
  m_endCondition->addItem(Q(EndConditionText(MotionEndCondition::kNone)));
  m_endCondition->addItem(Q(EndConditionText(MotionEndCondition::kBlended)));
  m_endCondition->setToolTip("Switch to next task with or without stop of current motion task");
  m_acceleration = Field("acceleration", "Commanded acceleration rate of the task to be performed", box);
  m_velocity = Field("velocity", "Commanded velocity of the task to be performed", box);
  m_deceleration = Field("deceleration", "Commanded deceleration rate of the task to be performed", box);
  m_position = Field("position", "Commanded distance of the task to be performed", box);
  m_dwell = Field("dwell", "Amount of dwell time, in milliseconds, after motion task is completed", box);
  m_next = Field("next", "Determines next linked task number", box);
  m_positionLabel = new QLabel("Distance", box);
  m_new = Button("New Motion Task", "Add new motion task", box);
  m_clear = Button("Clear Motion Task", "Delete current motion task", box);
  m_save = Button("Save Motion Tasks", "Save all changed motion tasks", box);
  m_start = Button("Start Motion", "Start current motion task", box);
  m_stop = Button("Stop Motion", "Stop current motion task", box);
  m_linked = new QCheckBox("Show Linked Tasks", box);
  m_linked->setChecked(m_showLinked);
  m_running = new QLabel("None", box);
  m_feedback = new QLabel(box);
  m_associated = new QLabel("None", box);
  m_associated->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* form = new QFormLayout;
  form->addRow("Motion Task", m_taskCombo);
  form->addRow("Move Type", m_moveType);
  form->addRow("End Condition", m_endCondition);
  form->addRow("Acceleration (RPM/s)", m_acceleration);
  form->addRow("Velocity (RPM)", m_velocity);
  form->addRow("Deceleration (RPM/s)", m_deceleration);
  form->addRow(m_positionLabel, m_position);
  form->addRow("Dwell Time (ms)", m_dwell);
  form->addRow("Next Task", m_next);
  auto* buttons = new QGridLayout;
  buttons->addWidget(m_new, 0, 0);
  buttons->addWidget(m_clear, 0, 1);
  buttons->addWidget(m_save, 0, 2);
  buttons->addWidget(m_start, 1, 0);
  buttons->addWidget(m_stop, 1, 1);
  buttons->addWidget(m_linked, 1, 2);
  auto* tracking = new QFormLayout;
  tracking->addRow("Motion Task Running", m_running);
  tracking->addRow("Position Feedback", m_feedback);
  auto* associatedBox = new QGroupBox("Associated Settings", box);
  auto* associatedLayout = new QVBoxLayout(associatedBox);
  associatedLayout->addWidget(m_associated);
  auto* layout = new QVBoxLayout(box);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addLayout(tracking);
  layout->addWidget(associatedBox);
  layout->addStretch();

  // textEdited fires only for typing, not for setText, so the line edits need no m_filling guard;
  // the combo boxes report programmatic changes too, so they do need one.
  for (auto* edit : {m_acceleration, m_velocity, m_deceleration, m_position, m_dwell, m_next})
    connect(edit, &QLineEdit::textEdited, this, &CProfileMotionTasks::OnFieldEdited);
  for (auto* combo : {m_moveType, m_endCondition})
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
      if (!m_filling) OnFieldEdited();
    });
  connect(m_taskCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1, which clear produces, is skipped.
    if (!m_filling && index >= 0) SwitchSelection(m_taskCombo->itemData(index).toInt());
  });
  connect(m_new, &QPushButton::clicked, this, &CProfileMotionTasks::OnNew);
  connect(m_clear, &QPushButton::clicked, this, &CProfileMotionTasks::OnClear);
  connect(m_save, &QPushButton::clicked, this, &CProfileMotionTasks::OnSave);
  connect(m_start, &QPushButton::clicked, this, &CProfileMotionTasks::OnStart);
  connect(m_stop, &QPushButton::clicked, this, &CProfileMotionTasks::OnStop);
  connect(m_linked, &QCheckBox::toggled, this, [this](bool on) {
    m_showLinked = on;
    // Stored at once too: the main window writes the settings file before its pages go.
    if (m_settings != nullptr) m_settings->ExchangeFlag(ExchangeDirection::Save, "MotionTaskShowLinked", m_showLinked);
    RebuildPlot();
  });
  return box;
}

// ---- drive and tables ----

void CProfileMotionTasks::SetDrive(CDriveBase* drive, CDriveSettings* snapshot, Hooks hooks) {
  // The old tracking task and queue are dropped before the drive pointer changes, so their work
  // cannot be tied to the new drive.
  m_timer->stop();
  m_tracking.reset();
  m_queue.reset();
  m_drive = drive;
  m_snapshot = snapshot;
  m_hooks = std::move(hooks);
  setEnabled(drive != nullptr);
  if (drive == nullptr) return;
  m_queue = StartTask<CDriveActionQueue>();
  // An offline drive gets no tracking task; Tick then leaves the running and feedback labels as
  // they are.
  if (drive->IsOnline()) {
    m_tracking = StartTask<CTrackingTask>(*drive, true);
    // These ids are the ones Tick asks for: 1 is MOVE, 2 is PFB and 3 is TRJSTAT.
    m_tracking->AddTracked(1, "MOVE", 100ms);
    m_tracking->AddTracked(2, "PFB", 150ms);
    m_tracking->AddTracked(3, "TRJSTAT", 100ms);
  }
  Refresh();
  m_timer->start(50);
}

bool CProfileMotionTasks::LoadFromDrive(bool readTasks) {
  CMotionTaskTable read;
  CDriveBase& drive = *m_drive;
  // The worker writes these locals, and the members are set after RunWithProgress returns; a gear
  // value that cannot be read keeps its previous value.
  float pgeari = m_pgeari;
  float pgearo = m_pgearo;
  MotionTaskInputSettings inputs;
  bool complete = false;
  const std::string failure = RunWithProgress(
      this, m_worker,
      [&] {
        // This lambda runs inside RunWithProgress and reports through m_worker: status text,
        // progress fraction and stop requests.
        m_worker.SetStatusText("");
        CLongOperationScope longOperation;
        {
          CDriveLock lock(drive);
          CPDIDValue value;
          // The value is cast to int32_t before float so a negative gear value keeps its sign.
          if (drive.ReadPDIDByName("PGEARI", value)) pgeari = static_cast<float>(static_cast<int32_t>(value.Long()));
          if (drive.ReadPDIDByName("PGEARO", value)) pgearo = static_cast<float>(static_cast<int32_t>(value.Long()));
        }
        inputs = ReadMotionTaskInputSettings(drive);
        // Without readTasks the table is not read and the result counts as complete; the callback
        // reports done/total, for example 12 of 48 shows 0.25, and returning false stops the read.
        complete = !readTasks || ReadMotionTaskTable(drive, read, [&](int done, int total) {
          m_worker.SetProgressFraction(static_cast<double>(done) / total);
          return !m_worker.IsStopRequested();
        });
        // A stop requested by the operator leaves the status text empty; only an incomplete read
        // that was not cancelled sets this message.
        if (!complete && !m_worker.IsStopRequested())
          m_worker.SetStatusText("The motion tasks could not all be read from the drive.");
      },
      CProgress::Setup{"Reading Motion Tasks", "Cancel", m_settings, m_hooks.refreshMainView});
  m_pgeari = pgeari;
  m_pgearo = pgearo;
  m_inputs = inputs;
  if (!complete) {
    // An incomplete table would show missing tasks as empty and a save would clear them.
    if (!failure.empty()) QMessageBox::warning(this, "Motion Tasks", QString::fromStdString(failure));
    setEnabled(false);
    return false;
  }
  setEnabled(true);
  // The tables are replaced only when they were read; otherwise Refresh copies them from the
  // snapshot.
  if (readTasks) {
    m_tables.edited = read;
    m_tables.reference = read;
  }
  return true;
}

void CProfileMotionTasks::Refresh(bool tasksCleared) {
  if (m_drive == nullptr) return;
  // A snapshot whose upload could not read every slot does not know which tasks exist.
  const bool fromSnapshot = m_snapshot != nullptr && m_snapshot->MotionTasksComplete();
  if (!LoadFromDrive(!fromSnapshot)) return;
  if (fromSnapshot) {
    m_tables.edited = m_snapshot->MotionTasks();
    m_tables.reference = m_tables.edited;
  }
  // Only the edited table is emptied for the selected task; the reference table keeps what was
  // read.
  if (tasksCleared && m_selected != 0) m_tables.edited.Set(CMotionTask::Empty(static_cast<uint16_t>(m_selected)));
  m_tables.snapshot = m_snapshot;
  FillCombo();
  const auto defined = m_tables.edited.DefinedNumbers();
  int selection = m_selected;
  // The selection is kept if its task is still defined; otherwise it moves to the first number in
  // DefinedNumbers, or to HOME (0) when none is defined.
  if (!m_tables.edited.Get(selection).IsDefined()) selection = defined.empty() ? 0 : defined.front();
  // Resetting to 0 keeps the early return in SwitchSelection from skipping the re-display of an
  // unchanged number.
  m_selected = 0;
  UpdateAllRows();
  SwitchSelection(selection);
}

bool CProfileMotionTasks::HasUnsavedChanges() const {
  // Without a drive there is nothing to save, so the answer is false.
  return m_drive != nullptr && !m_tables.edited.Equals(m_tables.reference);
}

void CProfileMotionTasks::OfferSaveBeforeLeaving() {
  // The fields are taken quietly; text that does not parse stays out of the edited table and so
  // out of the comparison.
  TakeFields(false);
  if (!HasUnsavedChanges()) return;
  QMessageBox box(QMessageBox::Question, "Confirm Save Before Exit",
                  "The motion tasks have changed, but have not been saved. Choose to save or discard the changes "
                  "that have been made.",
                  QMessageBox::NoButton, this);
  box.setInformativeText("Press save to save changes.\n  - or -\nPress Cancel to discard the changes.");
  auto* save = box.addButton("Save Changes", QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.exec();
  // Only the Save Changes button saves; Cancel or closing the box leaves the tables as they are.
  if (box.clickedButton() == save) OnSave();
}

// ---- list and fields ----

QTreeWidgetItem* CProfileMotionTasks::RowOf(int number) const {
  // HOME has a fixed row, other numbers are mapped through their slot, and a number with no slot
  // gives null.
  if (number == 0) return m_list->topLevelItem(kHomeRow);
  const auto slot = CMotionTaskTable::SlotOfNumber(number);
  return slot ? m_list->topLevelItem(static_cast<int>(*slot) + 1) : nullptr;
}

void CProfileMotionTasks::UpdateRow(int number) {
  QTreeWidgetItem* item = RowOf(number);
  // The HOME row has no task cells to fill.
  if (item == nullptr || number == 0) return;
  const CMotionTask edited = m_tables.edited.Get(number);
  // Column 0 shows "*" when the edited task differs from the reference one.
  item->setText(0, edited == m_tables.reference.Get(number) ? " " : "*");
  const auto cells = MotionTaskRowCells(edited);
  // The cells go into columns 1 onward, after the marker column.
  for (size_t i = 0; i < cells.size(); ++i) item->setText(static_cast<int>(i) + 1, QString::fromStdString(cells[i]));
}

void CProfileMotionTasks::UpdateAllRows() {
  for (const int n : CMotionTaskTable::AllNumbers()) UpdateRow(n);
}

void CProfileMotionTasks::FillCombo() {
  // The guard keeps clear and addItem from reaching SwitchSelection through the combo's index
  // signal.
  m_filling = true;
  m_taskCombo->clear();
  for (const int n : m_tables.edited.DefinedNumbers()) m_taskCombo->addItem(QString::number(n), n);
  // findData gives -1 when the selection is not a defined number, such as HOME, which leaves the
  // combo with no current item.
  m_taskCombo->setCurrentIndex(m_taskCombo->findData(m_selected));
  m_filling = false;
}

void CProfileMotionTasks::ShowFields(const MotionTaskEditTexts& t, bool defined) {
  m_filling = true;
  m_acceleration->setText(QString::fromStdString(t.acceleration));
  m_velocity->setText(QString::fromStdString(t.velocity));
  m_deceleration->setText(QString::fromStdString(t.deceleration));
  m_dwell->setText(QString::fromStdString(t.dwell));
  m_next->setText(QString::fromStdString(t.nextTask));
  m_position->setText(QString::fromStdString(t.position));
  m_moveType->setCurrentIndex(m_moveType->findData(static_cast<int>(t.moveType)));
  m_endCondition->setCurrentIndex(t.endCondition == MotionEndCondition::kBlended ? 1 : 0);
  // An undefined task shows empty fields and no choice in either combo box, in place of the values
  // written above.
  if (!defined) {
    for (auto* edit : {m_acceleration, m_velocity, m_deceleration, m_dwell, m_next, m_position}) edit->clear();
    m_moveType->setCurrentIndex(-1);
    m_endCondition->setCurrentIndex(-1);
  }
  m_filling = false;
}

MotionTaskEditTexts CProfileMotionTasks::FieldTexts() const {
  MotionTaskEditTexts t;
  t.acceleration = m_acceleration->text().trimmed().toStdString();
  t.velocity = m_velocity->text().trimmed().toStdString();
  t.deceleration = m_deceleration->text().trimmed().toStdString();
  t.dwell = m_dwell->text().trimmed().toStdString();
  t.nextTask = m_next->text().trimmed().toStdString();
  t.position = m_position->text().trimmed().toStdString();
  // A combo box with no current item gives an invalid QVariant, which toInt reads as 0.
  t.moveType = static_cast<MotionMoveType>(m_moveType->currentData().toInt());
  t.endCondition = m_endCondition->currentIndex() == 1 ? MotionEndCondition::kBlended : MotionEndCondition::kNone;
  return t;
}

// Stores the fields into the edited table; with `report` a field that is not valid is named
// in a message and the fields stay as typed.
bool CProfileMotionTasks::TakeFields(bool report) {
  // With no drive, or with an undefined task selected, there is nothing to store, and this counts
  // as success.
  if (m_drive == nullptr || !m_tables.edited.Get(m_selected).IsDefined()) return true;
  CMotionTask task;
  std::string message;
  const bool anyDefined = !m_tables.edited.DefinedNumbers().empty();
  if (!TakeEditTexts(m_selected, FieldTexts(), anyDefined, task, message)) {
    if (report) QMessageBox::warning(this, "Motion Tasks", QString::fromStdString(message));
    return false;
  }
  // Fields the editor does not show stay as the drive had them.
  const CMotionTask before = m_tables.edited.Get(m_selected);
  task.reserved0 = before.reserved0;
  task.reserved1 = before.reserved1;
  task.reserved2 = before.reserved2;
  task.reserved3 = before.reserved3;
  m_tables.edited.Set(task);
  // The row follows every accepted edit, including its star mark.
  UpdateRow(m_selected);
  return true;
}

void CProfileMotionTasks::OnFieldEdited() {
  TakeFields(false);
  // The label follows the move type as it stands in the form, even when the fields did not parse.
  m_positionLabel->setText(Q(PositionLabel(FieldTexts().moveType)));
  UpdateEnabling();
  RebuildPlot();
}

void CProfileMotionTasks::SwitchSelection(int number) {
  // Reselecting the same task is skipped, but 0 always goes through, so callers force a re-display
  // by setting m_selected to 0 first.
  if (number == m_selected && number != 0) return;
  if (!TakeFields(true)) {
    // The fields stay as typed and the selection where it was.
    m_filling = true;
    m_list->setCurrentItem(RowOf(m_selected));
    m_taskCombo->setCurrentIndex(m_taskCombo->findData(m_selected));
    m_filling = false;
    return;
  }
  m_selected = number;
  const CMotionTask task = m_tables.edited.Get(number);
  ShowFields(EditTextsOf(task), task.IsDefined());
  m_filling = true;
  m_list->setCurrentItem(RowOf(number));
  m_taskCombo->setCurrentIndex(m_taskCombo->findData(number));
  m_filling = false;
  const auto type = task.IsDefined() ? task.MoveType() : std::nullopt;
  // An undefined task or HOME shows the label for a relative move with memory.
  m_positionLabel->setText(Q(PositionLabel(type.value_or(MotionMoveType::kRelativeWithMemory))));
  UpdateEnabling();
  RebuildPlot();
}

void CProfileMotionTasks::SelectTask(int number) { SwitchSelection(number); }

void CProfileMotionTasks::UpdateEnabling() {
  const bool defined = m_tables.edited.Get(m_selected).IsDefined();
  // The Clear button follows the same rule as the fields, since only a defined task can be
  // cleared.
  for (QWidget* w : std::initializer_list<QWidget*>{m_acceleration, m_velocity, m_deceleration, m_position, m_next,
                                                    m_moveType, m_endCondition, m_clear})
    w->setEnabled(defined);
  // Dwell can be edited only with end condition index 0; a blended task has it disabled.
  m_dwell->setEnabled(defined && m_endCondition->currentIndex() == 0);
  m_save->setEnabled(HasUnsavedChanges());
  UpdateStartEnabling();
  ShowAssociated();
}

void CProfileMotionTasks::UpdateStartEnabling() {
  // enableStates gives the hardware and software enable states; without the hook both are 0. Start
  // needs a defined task and both states equal to 1.
  const auto [hardware, software] = m_hooks.enableStates ? m_hooks.enableStates() : std::pair{0, 0};
  m_start->setEnabled(m_tables.edited.Get(m_selected).IsDefined() && hardware == 1 && software == 1);
}

void CProfileMotionTasks::ShowAssociated() {
  const bool defined = m_tables.edited.Get(m_selected).IsDefined();
  // The text is trimmed, and an undefined task shows nothing.
  m_associated->setText(defined ? QString::fromStdString(AssociatedSettingsText(m_selected, m_inputs)).trimmed() : "");
}

void CProfileMotionTasks::RebuildPlot() {
  m_plot->SetProfile(m_tables.edited.Get(m_selected), m_tables.edited, m_showLinked, m_pgeari, m_pgearo);
  // The note appears whenever the plot reports an absolute move in the profile.
  m_absoluteNote->setVisible(m_plot->AbsoluteMove());
}

// ---- buttons ----

void CProfileMotionTasks::OnNew() {
  if (!TakeFields(true)) return;
  // An empty list means every task number holds a task.
  const auto free = m_tables.edited.EmptyNumbers();
  if (free.empty()) {
    QMessageBox::information(this, "Motion Tasks", "Every motion task number is in use; clear a task first.");
    return;
  }
  // When the current task is defined, the first free number is offered; otherwise the current,
  // still empty number is offered, for example an empty row the operator just clicked.
  const int preselect = m_tables.edited.Get(m_selected).IsDefined() ? free.front() : m_selected;
  CSelectMotionTaskID dialog(free, preselect, m_settings, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const int n = dialog.Chosen();
  CMotionTask task;
  std::string message;
  // The new task starts from NewTaskTexts with the current input gear value; if those texts do not
  // parse, nothing is added.
  if (!TakeEditTexts(n, NewTaskTexts(m_pgeari), true, task, message)) return;
  m_tables.edited.Set(task);
  // Resetting to 0 makes FillCombo leave the combo unselected and lets SwitchSelection show the
  // new task.
  m_selected = 0;
  FillCombo();
  UpdateRow(n);
  SwitchSelection(n);
}

void CProfileMotionTasks::OnClear() {
  const int n = m_selected;
  // HOME or an empty slot has nothing to clear.
  if (!m_tables.edited.Get(n).IsDefined()) return;
  const auto answer = QMessageBox::question(
      this, "Z520 Tools",
      QString("Confirm clearing motion task %1. Press OK to delete the motion task. Press Cancel to keep the motion "
              "task.")
          .arg(n),
      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer != QMessageBox::Ok) return;
  // Only the edited table changes; the drive keeps the task until the next save.
  m_tables.edited.Set(CMotionTask::Empty(static_cast<uint16_t>(n)));
  UpdateRow(n);
  m_selected = 0;
  FillCombo();
  // SelectionAfterClear picks the task to show next; with none left, HOME is selected.
  SwitchSelection(SelectionAfterClear(m_tables.edited, n).value_or(0));
}

void CProfileMotionTasks::OnSave() {
  // Fields that do not parse stop the save with a message.
  if (m_drive == nullptr || !TakeFields(true)) return;
  const auto [hardware, software] = m_hooks.enableStates ? m_hooks.enableStates() : std::pair{0, 0};
  // The plan decides from the edited and reference tables, the enable states and whether the drive
  // is online whether to ask first and whether to disable the drive first.
  const auto plan = PlanMotionTaskSave(m_tables.edited, m_tables.reference, hardware, software, m_drive->IsOnline());
  if (plan.askConfirmation) {
    QMessageBox box(QMessageBox::Warning, "Confirm Motion Task Save",
                    "One or more motion tasks have been changed. Some of these are EEPROM based motion tasks that "
                    "require the drive to be disabled to save the motion tasks.",
                    QMessageBox::NoButton, this);
    box.setInformativeText("Press Save to disable the drive and save the motion tasks.\n  - or -\nPress Cancel to "
                           "discard the changes.");
    auto* save = box.addButton("Save", QMessageBox::AcceptRole);
    box.addButton("Cancel and Discard", QMessageBox::RejectRole);
    box.exec();
    // Any button other than Save returns without saving.
    if (box.clickedButton() != save) return;
  }
  RunSave(plan.disableFirst);
}

void CProfileMotionTasks::RunSave(bool disableFirst) {
  // While this is set, Tick returns at once, so queue replies and tracked values are not handled
  // during the save.
  m_saving = true;
  CDriveBase& drive = *m_drive;
  RunWithProgress(
      this, m_worker,
      [&] {
        // This worker lambda gets the tables by reference along with the disable choice.
        m_worker.SetStatusText("");
        SaveMotionTasks(drive, m_worker, m_tables, disableFirst);
      },
      CProgress::Setup{"Save Motion Tasks", "Cancel Save", m_settings, m_hooks.refreshMainView});
  m_saving = false;
  // After the save the task stays selected if it is still defined; otherwise SelectionAfterClear
  // chooses, with HOME as the last resort.
  const int selected = m_selected;
  m_selected = 0;
  FillCombo();
  UpdateAllRows();
  SwitchSelection(m_tables.edited.Get(selected).IsDefined() ? selected
                                                            : SelectionAfterClear(m_tables.edited, selected).value_or(0));
}

void CProfileMotionTasks::OnStart() {
  // The queue exists only while a drive is set.
  if (m_queue == nullptr || !TakeFields(true)) return;
  RebuildPlot();
  const int number = m_selected;
  // The number is captured at click time, so a later change of selection does not change which
  // task starts. The posted work returns a Reply that Tick runs on the widget's timer.
  m_queue->Post([this, number]() -> CDriveActionQueue::Reply {
    const StartMotionOutcome outcome = StartMotionTask(*m_drive, number);
    // This reply runs in Tick, so message boxes and dialogs open from the timer and not from the
    // queue's work.
    return [this, outcome] {
      if (outcome.result == StartMotionResult::kModeUnreadable) {
        QMessageBox::warning(this, "Motion Tasks", "Unable to read the drive operation mode");
        return;
      }
      if (outcome.result != StartMotionResult::kWrongMode) return;
      CChangeOpmode dialog(outcome.opmode, "Motion tasks require motion task mode.", m_settings, this);
      const int answer = dialog.exec();
      // Any answer other than the two switch choices leaves the mode as it is.
      if (answer != kSwitchToMotionTasks && answer != kSwitchToDigitalVelocity) return;
      // The motion task choice writes kMotionTaskOpmode, and the digital velocity choice writes 0.
      const int mode = answer == kSwitchToMotionTasks ? kMotionTaskOpmode : 0;
      m_queue->Post([this, mode]() -> CDriveActionQueue::Reply {
        WriteOpmode(*m_drive, mode);
        // The write's reply repaints the main view once Tick runs it.
        return m_hooks.refreshMainView;
      });
    };
  });
}

void CProfileMotionTasks::OnStop() {
  if (m_queue == nullptr) return;
  m_queue->Post([this]() -> CDriveActionQueue::Reply {
    // The stop is queued behind any start still pending.
    StopMotion(*m_drive);
    return m_hooks.refreshMainView;
  });
}

// ---- timer ----

void CProfileMotionTasks::Tick() {
  // A save in progress holds the drive, so this tick is skipped.
  if (m_saving) return;
  if (m_queue)
    for (auto& reply : m_queue->TakeReplies()) reply();
  // Each queue is drained fully and the last value wins. TRJSTAT is taken before MOVE so the
  // running flag is current when the MOVE number is shown, and PFB is shown as a signed 32-bit
  // number.
  if (m_tracking) {
    while (const auto status = m_tracking->TakeTracked(3)) m_motionRunning = (status->Long() & 1) != 0;
    while (const auto move = m_tracking->TakeTracked(1)) {
      // For example, TRJSTAT 5 has bit 0 set, so MOVE 3 shows "3"; TRJSTAT 4 clears the bit and
      // shows "None". The label is written only when the text changes.
      const QString text = m_motionRunning ? QString::number(move->Word()) : QString("None");
      if (text != m_runningText) {
        m_runningText = text;
        m_running->setText(text);
      }
    }
    while (const auto pfb = m_tracking->TakeTracked(2)) m_feedback->setText(QString::number(static_cast<int32_t>(pfb->Long())));
  }
  // This runs on every tick, because the enable states can change outside this page.
  UpdateStartEnabling();
}

void CProfileMotionTasks::Settle() {
  // The wait lasts at most 2000 times 5 ms, about 10 seconds, for pending queue work; Tick then
  // runs the replies that came back.
  if (m_queue)
    for (int i = 0; i < 2000 && m_queue->Pending() > 0; ++i) QThread::msleep(5);
  Tick();
}

// ---- test access ----

QString CProfileMotionTasks::AssociatedText() const { return m_associated->text(); }
QString CProfileMotionTasks::RunningText() const { return m_running->text(); }
QString CProfileMotionTasks::PositionText() const { return m_feedback->text(); }
bool CProfileMotionTasks::StartEnabled() const { return m_start->isEnabled(); }
bool CProfileMotionTasks::SaveEnabled() const { return m_save->isEnabled(); }

void CProfileMotionTasks::SetField(const QString& name, const QString& text) {
  // The name is the objectName set by Field, such as "velocity"; an unknown name does nothing.
  // setText does not fire textEdited, so OnFieldEdited is called here.
  if (auto* edit = findChild<QLineEdit*>(name)) {
    edit->setText(text);
    OnFieldEdited();
  }
}

/*
 * Records and edits motors in the motor database through one mode (browse, new, edit) that drives
 * every control. In browse the list picks a motor and the fields show it read-only. NewMotor and
 * EditMotor open the fields, and Update or CancelEdit returns to browse. One field table per motor
 * kind builds the form, fills it and reads it back, so the table position and the edit index
 * always match. List items hold a kind and an index into the database's vectors, so FillList
 * rebuilds the list after every add, replace or delete. Closing cancels an open edit, then saves
 * the database if it changed.
 */
#include "params/ui/MotorDatabaseEditor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <limits>

#include "params/MotorDatabase.h"

namespace {

// Passed to CPlacedDialog as the dialog's name; the settings store is handed over later by
// SetSettings in the constructor.
constexpr std::string_view kPositionName = "MotorDatabaseEditor";
constexpr const char* kTitle = "Motor Database Editor";
// Item data roles: the motor's kind and its index in RotaryMotors or LinearMotors. These indexes
// hold only until the database changes, which is why each change is followed by FillList.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIndexRole = Qt::UserRole + 1;

// One field of a motor: a float or an integer member, with the least value that makes sense.
template <typename Motor>
struct Field {
  // Each table row sets exactly one of real and integer. ShowFields and ReadFields test real and
  // otherwise use integer.
  const char* label;
  const char* unit;
  float Motor::*real;
  int32_t Motor::*integer;
  // Compared with >= in ReadFields. The int32_t minimum used for Comm Offset accepts any whole
  // number and leaves " of at least ..." out of the refusal text.
  double minimum;
};

// Row order is the order of m_rotaryEdits, so RotaryField(5) is the Pole Pairs edit. Reordering
// rows changes what the tests' indexes reach.
constexpr Field<RotaryMotor> kRotaryFields[] = {
    {"Ke", "V_rms/kRPM", &RotaryMotor::ke, nullptr, 0},
    {"Kt", "N·m/A_rms", &RotaryMotor::kt, nullptr, 0},
    {"Inertia", "kg·cm²", &RotaryMotor::inertia, nullptr, 0},
    {"Inductance", "mH", &RotaryMotor::inductance, nullptr, 0},
    {"Resistance", "Ω", &RotaryMotor::resistance, nullptr, 0},
    {"Pole Pairs", "", nullptr, &RotaryMotor::poleCount, 1},
    {"Ics", "A_rms", &RotaryMotor::ics, nullptr, 0},
    {"Ipeak", "A_rms", &RotaryMotor::ipeak, nullptr, 0},
    {"Thermal Time", "min", &RotaryMotor::thermalTime, nullptr, 0},
    {"Max Bus Voltage", "Volts", nullptr, &RotaryMotor::maxBusVoltage, 1},
    {"Comm Offset", "degrees", nullptr, &RotaryMotor::commutationOffset, std::numeric_limits<int32_t>::min()},
};

constexpr Field<LinearMotor> kLinearFields[] = {
    {"Ke", "V_rms/m/sec", &LinearMotor::ke, nullptr, 0},
    {"Coiling Weight", "kg", &LinearMotor::coilingWeight, nullptr, 0},
    {"Inductance", "mH", &LinearMotor::inductance, nullptr, 0},
    {"Encoder Resolution", "microns", &LinearMotor::encoderResolution, nullptr, 0},
    {"Pole Spacing", "mm", &LinearMotor::poleSpacing, nullptr, 0},
    {"Ics", "A_rms", &LinearMotor::ics, nullptr, 0},
    {"Thermal Time", "min", &LinearMotor::thermalTime, nullptr, 0},
    {"Max Bus Voltage", "Volts", nullptr, &LinearMotor::maxBusVoltage, 1},
};

// Treats the std::string bytes as UTF-8, the same encoding that toStdString produces when reading
// the edits back.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The shortest text that reads back as the same float.
QString FloatText(float value) {
  // 32 characters hold any shortest float text. The shortest form means 0.1f shows as "0.1", not
  // "0.100000001". On a conversion error the field is left empty.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer)) : QString();
}

// edits must hold at least N entries in table order, as FieldGroup builds them.
template <typename Motor, size_t N>
void ShowFields(const Motor& motor, const Field<Motor> (&fields)[N], const std::vector<QLineEdit*>& edits) {
  for (size_t i = 0; i < N; ++i)
    edits[i]->setText(fields[i].real ? FloatText(motor.*fields[i].real) : QString::number(motor.*fields[i].integer));
}

// Every field whole and strict ("12x", "1,5", "nan" refused); the first refusal names its field.
template <typename Motor, size_t N>
bool ReadFields(Motor& motor, const Field<Motor> (&fields)[N], const std::vector<QLineEdit*>& edits, QString& refusal) {
  // Values go into a copy, so a refusal at a later field leaves motor untouched: either all fields
  // are taken or none are.
  Motor read = motor;
  for (size_t i = 0; i < N; ++i) {
    // Trimming lets surrounding spaces pass. from_chars skips no whitespace, takes no leading '+'
    // and ignores the locale, so "1,5" stops at the comma.
    const std::string text = edits[i]->text().trimmed().toStdString();
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool good = false;
    if (fields[i].real) {
      float value = 0;
      const auto [stop, error] = std::from_chars(begin, end, value);
      // from_chars reads "nan" and "inf", hence isfinite. "-0.5" for Ke parses but fails the
      // minimum of 0, and "1e40" gives out_of_range.
      good = !text.empty() && error == std::errc() && stop == end && std::isfinite(value) && value >= fields[i].minimum;
      if (good) read.*fields[i].real = value;
    } else {
      int32_t value = 0;
      const auto [stop, error] = std::from_chars(begin, end, value);
      // "1.5" stops at the dot, so stop != end. "3000000000" overflows int32_t and fails with
      // out_of_range.
      good = !text.empty() && error == std::errc() && stop == end && value >= fields[i].minimum;
      if (good) read.*fields[i].integer = value;
    }
    if (!good) {
      const QString kind = fields[i].real ? "a number" : "a whole number";
      // For example, "0" in Pole Pairs gives: Pole Pairs: "0" is not a whole number of at least 1.
      refusal = QString("%1: \"%2\" is not %3%4.")
                    .arg(fields[i].label, edits[i]->text(), kind,
                         fields[i].minimum > std::numeric_limits<int32_t>::min()
                             ? QString(" of at least %1").arg(fields[i].minimum)
                             : QString());
      // Focusing and selecting the refused text lets the operator retype it straight away.
      edits[i]->setFocus();
      edits[i]->selectAll();
      return false;
    }
  }
  // Written back only after every field passed.
  motor = read;
  return true;
}

// Appends one edit per table row to edits, in row order, all owned by the returned group through
// its layouts. The fixed width fits 13 digits.
template <typename Motor, size_t N>
QGroupBox* FieldGroup(const char* title, const Field<Motor> (&fields)[N], std::vector<QLineEdit*>& edits) {
  auto* group = new QGroupBox(title);
  auto* form = new QFormLayout(group);
  for (const Field<Motor>& field : fields) {
    auto* edit = new QLineEdit;
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("0000000000000"));
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(new QLabel(field.unit));
    row->addStretch();
    form->addRow(field.label, row);
    edits.push_back(edit);
  }
  return group;
}

}  // namespace

// BuildWindow must run before FillList and UpdateControls, which use its widgets. FillList({})
// selects the first row, and UpdateControls then sets the buttons for that selection.
CMotorDatabaseEditor::CMotorDatabaseEditor(CMotorDatabase& database, CSettingsStore* settings, Reporter reporter,
                                           QWidget* parent)
    : CPlacedDialog(kPositionName, parent), m_database(database), m_reporter(std::move(reporter)) {
  setWindowTitle(kTitle);
  setModal(false);
  BuildWindow();
  SetSettings(settings);
  FillList({});
  UpdateControls();
}

void CMotorDatabaseEditor::BuildWindow() {
  m_list = new QListWidget;
  m_list->setMinimumWidth(m_list->fontMetrics().horizontalAdvance("RKX00X  (linear, user)") + 40);
  // Outside browse the list is disabled, and the mode test keeps a row change from overwriting
  // fields being typed.
  connect(m_list, &QListWidget::currentRowChanged, this, [this] {
    if (m_mode == Mode::kBrowse) ShowSelected();
    UpdateControls();
  });
  m_name = new QLineEdit;
  m_name->setMaxLength(64);
  m_type = new QComboBox;
  m_type->addItems({"Rotary", "Linear"});
  // The type box is enabled only in new mode. ShowKind blocks its signals, so ShowKind's own index
  // change does not come back here and reset the fields.
  connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_mode != Mode::kNew) return;
    // A new motor of the other kind starts from that kind's default values.
    const Kind kind = index == 0 ? Kind::kRotary : Kind::kLinear;
    // Switching kind discards whatever was typed into that kind's fields.
    if (kind == Kind::kRotary)
      ShowFields(RotaryMotor{}, kRotaryFields, m_rotaryEdits);
    else
      ShowFields(LinearMotor{}, kLinearFields, m_linearEdits);
    ShowKind(kind);
    UpdateControls();
  });
  m_origin = new QLabel;
  m_rotaryGroup = FieldGroup("Rotary Motor Settings", kRotaryFields, m_rotaryEdits);
  m_linearGroup = FieldGroup("Linear Motor Settings", kLinearFields, m_linearEdits);

  auto* identity = new QFormLayout;
  identity->addRow("&Motor Name", m_name);
  identity->addRow("Motor &Type", m_type);
  identity->addRow(QString(), m_origin);
  auto* groups = new QHBoxLayout;
  groups->addWidget(m_rotaryGroup);
  groups->addWidget(m_linearGroup);

  m_new = new QPushButton("&New Motor");
  m_edit = new QPushButton("&Edit Motor");
  m_delete = new QPushButton("&Delete Motor");
  m_update = new QPushButton("&Update");
  m_cancel = new QPushButton("Cancel");
  m_close = new QPushButton("Close");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {m_new, m_edit, m_delete}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {m_update, m_cancel, m_close}) buttons->addWidget(b);
  // Without auto-default, a focused push button does not take Enter. Enter then goes to Update,
  // which UpdateControls makes the default while a motor is open.
  for (QPushButton* b : {m_new, m_edit, m_delete, m_update, m_cancel, m_close}) b->setAutoDefault(false);
  connect(m_new, &QPushButton::clicked, this, &CMotorDatabaseEditor::NewMotor);
  connect(m_edit, &QPushButton::clicked, this, &CMotorDatabaseEditor::EditMotor);
  // false: DeleteMotor asks the operator first.
  connect(m_delete, &QPushButton::clicked, this, [this] { DeleteMotor(false); });
  // No refusal pointer, so a refusal appears in a message box.
  connect(m_update, &QPushButton::clicked, this, [this] { Update(); });
  connect(m_cancel, &QPushButton::clicked, this, &CMotorDatabaseEditor::CancelEdit);
  // close goes through closeEvent, which cancels an open edit and saves.
  connect(m_close, &QPushButton::clicked, this, &QDialog::close);
  // Enter in a field is Update while a motor is open, as the dialog's default button.
  for (QLineEdit* edit : m_rotaryEdits) connect(edit, &QLineEdit::returnPressed, this, [this] { Update(); });
  for (QLineEdit* edit : m_linearEdits) connect(edit, &QLineEdit::returnPressed, this, [this] { Update(); });
  // In browse mode, Update returns false at once, so Enter does nothing there.
  connect(m_name, &QLineEdit::returnPressed, this, [this] { Update(); });

  auto* right = new QVBoxLayout;
  right->addLayout(identity);
  right->addLayout(groups);
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addWidget(m_list);
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
}

// Compares against the caption with '&' removed, so Button("Edit Motor") finds m_edit. Returns
// null when no caption matches.
QPushButton* CMotorDatabaseEditor::Button(const QString& text) const {
  for (QPushButton* b : {m_new, m_edit, m_delete, m_update, m_cancel, m_close})
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

// The blocker keeps clear and setCurrentRow from reaching the currentRowChanged handler, so
// ShowSelected is called once, explicitly, at the end. Rotary motors come first, then linear ones.
// Row 0 is selected unless a name matches select without regard to case; if several match, the
// last one wins. On an empty list no item is current, and ShowSelected clears the fields.
void CMotorDatabaseEditor::FillList(const QString& select) {
  const QSignalBlocker blocker(m_list);
  m_list->clear();
  int selectRow = 0;
  const auto add = [&](const std::string& name, Kind kind, size_t index, const char* note) {
    auto* item = new QListWidgetItem(ToQString(name) + note, m_list);
    item->setData(kKindRole, static_cast<int>(kind));
    item->setData(kIndexRole, static_cast<int>(index));
    // The match is made on the bare name, before the note is appended.
    if (QString::compare(ToQString(name), select, Qt::CaseInsensitive) == 0) selectRow = m_list->count() - 1;
  };
  const auto& rotary = m_database.RotaryMotors();
  // Built-in rotary motors get no note. Every linear motor is marked as a user motor.
  for (size_t i = 0; i < rotary.size(); ++i) add(rotary[i].name, Kind::kRotary, i, rotary[i].builtIn ? "" : "  (rotary, user)");
  const auto& linear = m_database.LinearMotors();
  for (size_t i = 0; i < linear.size(); ++i) add(linear[i].name, Kind::kLinear, i, "  (linear, user)");
  m_list->setCurrentRow(selectRow);
  ShowSelected();
}

void CMotorDatabaseEditor::SelectMotor(const QString& name) {
  for (int row = 0; row < m_list->count(); ++row) {
    // Compares only the text before the first "  (", so "RKX00X  (linear, user)" matches "RKX00X".
    // The row change is not blocked, so the handler shows the motor. With no match nothing
    // changes.
    if (m_list->item(row)->text().section("  (", 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
      m_list->setCurrentRow(row);
      return;
    }
  }
}

void CMotorDatabaseEditor::ShowKind(Kind kind) {
  m_rotaryGroup->setEnabled(kind == Kind::kRotary);
  m_linearGroup->setEnabled(kind == Kind::kLinear);
  // Blocked so that setting the index does not run the type handler, which would reset fields in
  // new mode.
  const QSignalBlocker blocker(m_type);
  m_type->setCurrentIndex(kind == Kind::kRotary ? 0 : 1);
}

// Both groups are cleared first, so the group of the other kind stays empty. The kind and index
// come from the item roles and are valid because FillList rebuilt the list after the last change.
void CMotorDatabaseEditor::ShowSelected() {
  const QListWidgetItem* item = m_list->currentItem();
  for (QLineEdit* edit : m_rotaryEdits) edit->clear();
  for (QLineEdit* edit : m_linearEdits) edit->clear();
  if (item == nullptr) {
    m_name->clear();
    m_origin->clear();
    return;
  }
  const auto kind = static_cast<Kind>(item->data(kKindRole).toInt());
  const auto index = static_cast<size_t>(item->data(kIndexRole).toInt());
  if (kind == Kind::kRotary) {
    const RotaryMotor& motor = m_database.RotaryMotors()[index];
    m_name->setText(ToQString(motor.name));
    ShowFields(motor, kRotaryFields, m_rotaryEdits);
    m_origin->setText(motor.builtIn ? "Built-in motor: it can be looked at, not changed." : "User-defined motor");
  } else {
    const LinearMotor& motor = m_database.LinearMotors()[index];
    m_name->setText(ToQString(motor.name));
    ShowFields(motor, kLinearFields, m_linearEdits);
    m_origin->setText("User-defined motor");
  }
  ShowKind(kind);
}

// Every linear motor counts as a user motor. A rotary motor counts when it is not builtIn. No
// selection gives false.
bool CMotorDatabaseEditor::SelectedIsUser() const {
  const QListWidgetItem* item = m_list->currentItem();
  if (item == nullptr) return false;
  if (static_cast<Kind>(item->data(kKindRole).toInt()) == Kind::kLinear) return true;
  return !m_database.RotaryMotors()[static_cast<size_t>(item->data(kIndexRole).toInt())].builtIn;
}

// The list is disabled outside browse, so the current item cannot change while a motor is open.
// Update relies on this to replace the motor that was selected. Edit and Delete need a user motor
// selected, and the type box is enabled only for a new motor.
void CMotorDatabaseEditor::UpdateControls() {
  const bool browsing = m_mode == Mode::kBrowse;
  m_list->setEnabled(browsing);
  m_new->setEnabled(browsing);
  m_edit->setEnabled(browsing && SelectedIsUser());
  m_delete->setEnabled(browsing && SelectedIsUser());
  m_update->setEnabled(!browsing);
  m_cancel->setEnabled(!browsing);
  m_update->setDefault(!browsing);
  m_name->setReadOnly(browsing);
  m_type->setEnabled(m_mode == Mode::kNew);
  for (QLineEdit* edit : m_rotaryEdits) edit->setReadOnly(browsing);
  for (QLineEdit* edit : m_linearEdits) edit->setReadOnly(browsing);
  // Outside browse, ShowKind has already set the groups.
  if (browsing) {
    // Looking at a motor, both groups show what it has; only its own kind's values mean anything.
    const QListWidgetItem* item = m_list->currentItem();
    const bool linear = item != nullptr && static_cast<Kind>(item->data(kKindRole).toInt()) == Kind::kLinear;
    m_rotaryGroup->setEnabled(!linear);
    m_linearGroup->setEnabled(linear);
  }
}

// Both groups get default values and the rotary group is shown, so switching the type box later
// still finds defaults. m_editedName is cleared because no existing motor is being changed.
void CMotorDatabaseEditor::NewMotor() {
  m_mode = Mode::kNew;
  m_editedName.clear();
  m_name->clear();
  m_origin->setText("New motor: enter its name and values, then Update.");
  ShowFields(RotaryMotor{}, kRotaryFields, m_rotaryEdits);
  ShowFields(LinearMotor{}, kLinearFields, m_linearEdits);
  ShowKind(Kind::kRotary);
  UpdateControls();
  m_name->setFocus();
}

// The fields already show the selected motor; they only become editable. m_editedName takes the
// name field's current text, which ShowSelected set from that motor.
void CMotorDatabaseEditor::EditMotor() {
  if (!SelectedIsUser()) return;
  m_mode = Mode::kEdit;
  m_editedName = m_name->text();
  m_origin->setText("Changing the motor: Update keeps the changes, Cancel drops them.");
  UpdateControls();
  m_name->setFocus();
}

// Steps: name check, then a copy of the motor (the existing one when editing, defaults when new),
// then ReadFields, then add or replace. The && means the database is touched only after every
// field passed. Starting from the existing motor keeps the members the field tables do not cover,
// such as builtIn.
bool CMotorDatabaseEditor::Update(QString* refusal) {
  if (m_mode == Mode::kBrowse) return false;
  const std::string name = m_name->text().trimmed().toStdString();
  // In edit mode the type box is disabled and shows the selected motor's kind, so index refers to
  // that kind's vector.
  const Kind kind = m_type->currentIndex() == 0 ? Kind::kRotary : Kind::kLinear;
  QString reason;
  bool accepted = m_database.IsNameFree(name, m_editedName.toStdString());
  if (!accepted) reason = kNameInvalid;
  const QListWidgetItem* item = m_list->currentItem();
  // 0 only when nothing is selected. Edit mode cannot be reached that way, because EditMotor needs
  // a selected user motor, and new mode does not use index.
  const size_t index = item != nullptr ? static_cast<size_t>(item->data(kIndexRole).toInt()) : 0;
  if (accepted && kind == Kind::kRotary) {
    RotaryMotor motor = m_mode == Mode::kEdit ? m_database.RotaryMotors()[index] : RotaryMotor{};
    motor.name = name;
    accepted = ReadFields(motor, kRotaryFields, m_rotaryEdits, reason) &&
               (m_mode == Mode::kNew ? m_database.AddRotary(motor) : m_database.ReplaceRotary(index, motor));
  } else if (accepted) {
    LinearMotor motor = m_mode == Mode::kEdit ? m_database.LinearMotors()[index] : LinearMotor{};
    motor.name = name;
    accepted = ReadFields(motor, kLinearFields, m_linearEdits, reason) &&
               (m_mode == Mode::kNew ? m_database.AddLinear(motor) : m_database.ReplaceLinear(index, motor));
  }
  if (!accepted) {
    // ReadFields fills reason when it refuses. An empty reason here means the database refused the
    // add or replace.
    if (reason.isEmpty()) reason = kNameInvalid;
    // With a refusal pointer the text is handed back instead of shown; the mode stays open either
    // way.
    if (refusal != nullptr)
      *refusal = reason;
    else
      QMessageBox::warning(this, kTitle, reason);
    return false;
  }
  m_mode = Mode::kBrowse;
  // Rebuilding reindexes the list and selects the motor just stored, by its trimmed name.
  FillList(ToQString(name));
  UpdateControls();
  return true;
}

void CMotorDatabaseEditor::CancelEdit() {
  m_mode = Mode::kBrowse;
  // Reloads the fields from the database, dropping what was typed. After a cancelled new motor,
  // the previously selected motor is shown.
  ShowSelected();
  UpdateControls();
}

// Refused outside browse mode, without a selection, or for a built-in motor. confirmed skips the
// question, and No is the question's default answer.
bool CMotorDatabaseEditor::DeleteMotor(bool confirmed) {
  const QListWidgetItem* item = m_list->currentItem();
  if (m_mode != Mode::kBrowse || item == nullptr || !SelectedIsUser()) return false;
  if (!confirmed &&
      QMessageBox::question(this, kTitle, kDeleteQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
          QMessageBox::Yes)
    return false;
  const auto index = static_cast<size_t>(item->data(kIndexRole).toInt());
  const bool deleted = static_cast<Kind>(item->data(kKindRole).toInt()) == Kind::kRotary ? m_database.DeleteRotary(index)
                                                                                         : m_database.DeleteLinear(index);
  // Rebuilt even when the database refused the delete. The first row is then selected.
  FillList({});
  UpdateControls();
  return deleted;
}

// Returns true on both paths. A save failure reaches the operator only through the reporter.
bool CMotorDatabaseEditor::SaveIfChanged() {
  if (!m_database.IsChanged()) return true;
  SaveMotorDatabaseAtShutdown(this, m_database, m_reporter);
  return true;
}

void CMotorDatabaseEditor::closeEvent(QCloseEvent* event) {
  // An open edit is cancelled before saving, so unfinished input never reaches the file.
  if (m_mode != Mode::kBrowse) CancelEdit();
  SaveIfChanged();
  CPlacedDialog::closeEvent(event);
}

// Only a direct child of frame is reused. A later call gets that editor with its own database,
// settings and reporter, and the arguments passed this time are unused.
CMotorDatabaseEditor* OpenMotorDatabaseEditor(QWidget& frame, CMotorDatabase& database, CSettingsStore* settings,
                                              CMotorDatabaseEditor::Reporter reporter) {
  auto* editor = frame.findChild<CMotorDatabaseEditor*>(QString(), Qt::FindDirectChildrenOnly);
  if (editor == nullptr) editor = new CMotorDatabaseEditor(database, settings, std::move(reporter), &frame);
  editor->show();
  editor->raise();
  editor->activateWindow();
  return editor;
}

void SaveMotorDatabaseAtShutdown(QWidget* parent, CMotorDatabase& database,
                                 const CMotorDatabaseEditor::Reporter& reporter) {
  // Nothing is written when the database is unchanged.
  if (!database.IsChanged()) return;
  bool onPurpose = false;
  if (database.IsSaveHeld()) {
    // The file was damaged when it was read: replacing it is the operator's decision.
    const auto answer = QMessageBox::question(
        parent, kTitle,
        QString("%1 was damaged when it was read.\n\nSave the motors shown now? The damaged file is kept as "
                "\"%2\". No keeps the damaged file and loses the changes.")
            .arg(ToQString(database.CurrentPath().string()), ToQString(database.BackupPath(1).filename().string())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No or a closed box returns without saving, and the changes are lost.
    if (answer != QMessageBox::Yes) return;
    onPurpose = true;
  }
  std::string message;
  // onPurpose is true only after the operator said Yes to replacing a damaged file. The reporter
  // is called only on failure, and only when one was given.
  if (!database.Save(false, onPurpose, message) && reporter) reporter(message, kTitle);
}

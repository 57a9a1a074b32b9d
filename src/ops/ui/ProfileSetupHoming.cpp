/*
 * Shows and edits the drive's homing parameters. Every drive exchange is posted to a
 * CDriveActionQueue that SetDrive starts. Each posted job reads or writes the drive and returns a
 * closure that updates the widgets, and Tick runs these closures every 100 ms. m_shown holds the
 * settings last read back. Apply starts from it, overlays the fields, writes, then reads again so
 * the page shows what the drive holds. The chosen move type decides through UpdateEnabling which
 * controls can be edited and which picture is shown.
 */
#include "ops/ui/ProfileSetupHoming.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <string>

#include "ops/DriveActionQueue.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"

namespace {

// The index in these lists is the value stored in HomingSettings; index 0 is the only move without
// a home switch.
constexpr const char* kMoveTypes[] = {"Set Current Position as Home Reference",
                                      "Move to a Home Switch and Latch Position",
                                      "Move to a Home Switch and Latch Position. Then Move to Zero mark."};
constexpr const char* kAutoHome[] = {"Auto Home Move upon enabling the drive.",
                                     "Do not Auto Home Move upon enabling the drive"};
constexpr const char* kDirections[] = {"Home in Positive Direction", "Home in Negative Direction"};

// What the pictures of the two switch moves show.
constexpr const char* kPictures[] = {
    "",
    "  motor ──►──►──► [home switch]\n            latch position = home",
    "  motor ──►──►──► [home switch] ──► zero mark\n            zero mark position = home",
};

// The tooltip names the PDID the choice is stored in.
QComboBox* Choice(std::initializer_list<const char*> texts, const char* pdid, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const char* text : texts) combo->addItem(text);
  combo->setToolTip(pdid);
  return combo;
}

// Tooltip and object name are both the PDID, so a field can be found by its PDID name.
QLineEdit* Number(const char* pdid, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setToolTip(pdid);
  edit->setObjectName(pdid);
  return edit;
}

// A whole number in the PDID's range, else the standard range message.
template <typename T>
bool TakeNumber(const QLineEdit* edit, const char* pdid, T& value, std::string& message) {
  // The whole trimmed text must parse as a 64-bit integer: "", "12a" and "1.5" all fail here. A
  // leading "+" also fails, since from_chars does not take it.
  const std::string text = edit->text().trimmed().toStdString();
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    message = std::string(pdid) + ": '" + text + "' is not a whole number";
    return false;
  }
  // The value is read as int64 first, so that "5000000000" gets a range message instead of
  // wrapping when cast to int32 for the table check.
  const int pdidNumber = CParameter::NumberFromName(pdid);
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(pdidNumber));
  if (number < INT32_MIN || number > INT32_MAX ||
      !CParameter::CheckRangeFromTable(pdid, CPDIDValue::Make(type, static_cast<int32_t>(number)), message)) {
    // Beyond int32 the table check is skipped by the short-circuit, and an empty table message is
    // also replaced, so the user always sees some reason.
    if (message.empty() || number < INT32_MIN || number > INT32_MAX) message = text + " is out of range";
    message = std::string(pdid) + ": " + message;
    return false;
  }
  value = static_cast<T>(number);
  return true;
}

}  // namespace

// The final SetDrive(nullptr) leaves the page disabled, with no timer, until a drive is given.
CProfileSetupHoming::CProfileSetupHoming(QWidget* parent) : QWidget(parent) {
  m_moveType = Choice({kMoveTypes[0], kMoveTypes[1], kMoveTypes[2]}, "NREF", this);
  m_autoHome = Choice({kAutoHome[0], kAutoHome[1]}, "AUTOHOME", this);
  m_direction = Choice({kDirections[0], kDirections[1]}, "DREF", this);
  m_acceleration = Number("ACCR", this);
  m_velocity = Number("VREF", this);
  m_deceleration = Number("DECR", this);
  m_offset = Number("ROFFS", this);
  m_followUp = Number("NREFMT", this);
  m_picture = new QLabel(this);
  m_picture->setFrameShape(QFrame::StyledPanel);
  m_picture->setMinimumHeight(fontMetrics().height() * 4);
  m_reminder = new QLabel("Reminder: Use Save NV after changes have been completed.", this);
  m_status = new QLabel(this);
  m_apply = new QPushButton("Apply", this);
  m_refresh = new QPushButton("Refresh", this);

  auto* moveBox = new QGroupBox("Home Move Type", this);
  auto* moveForm = new QFormLayout(moveBox);
  moveForm->addRow("Home Move Type", m_moveType);
  moveForm->addRow("Auto Home", m_autoHome);
  moveForm->addRow("Homing Direction", m_direction);
  moveForm->addRow(m_picture);
  auto* numbers = new QGroupBox("Homing Parameters", this);
  auto* form = new QFormLayout(numbers);
  form->addRow("Homing Acceleration (RPM/s)", m_acceleration);
  form->addRow("Homing Velocity (RPM)", m_velocity);
  form->addRow("Homing Deceleration (RPM/s)", m_deceleration);
  form->addRow("Home Offset Position (user units)", m_offset);
  form->addRow("Motion Task to Execute After Homing", m_followUp);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_status, 1);
  buttons->addWidget(m_refresh);
  buttons->addWidget(m_apply);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(moveBox);
  layout->addWidget(numbers);
  layout->addWidget(m_reminder);
  layout->addLayout(buttons);
  layout->addStretch();

  // A new move type immediately changes which fields can be edited.
  connect(m_moveType, &QComboBox::currentIndexChanged, this, &CProfileSetupHoming::UpdateEnabling);
  connect(m_apply, &QPushButton::clicked, this, &CProfileSetupHoming::Apply);
  connect(m_refresh, &QPushButton::clicked, this, &CProfileSetupHoming::Refresh);
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CProfileSetupHoming::Tick);
  SetDrive(nullptr);
}

CProfileSetupHoming::~CProfileSetupHoming() = default;

// The old queue goes before m_drive changes, so a queue never outlives the drive it was started
// for. Tick only drains m_queue, so no reply from the old queue runs after this.
void CProfileSetupHoming::SetDrive(CDriveBase* drive) {
  m_queue.reset();
  m_drive = drive;
  setEnabled(drive != nullptr);
  // The save reminder only makes sense for a drive that is online.
  m_reminder->setVisible(drive != nullptr && drive->IsOnline());
  if (drive == nullptr) {
    m_timer->stop();
    return;
  }
  m_queue = StartTask<CDriveActionQueue>();
  m_timer->start(100);
  Refresh();
}

// Without a queue (no drive) nothing is read. "Reading..." stays until Tick runs the reply, which
// shows even a partial read and reports that it was partial.
void CProfileSetupHoming::Refresh() {
  if (!m_queue) return;
  m_status->setText("Reading...");
  m_queue->Post([this]() -> CDriveActionQueue::Reply {
    HomingSettings read;
    const bool all = ReadHomingSettings(*m_drive, read);
    return [this, read, all] {
      ShowSettings(read);
      m_status->setText(all ? "" : "Some homing parameters could not be read.");
    };
  });
}

// Combo indexes are taken as they stand. The numbers are checked in the order NREFMT, ACCR, VREF,
// DECR, ROFFS, and the && chain stops at the first bad one, so only that one is reported. Fields
// before it are already written into `s`, which is why Apply passes a copy.
bool CProfileSetupHoming::TakeFields(HomingSettings& s) {
  s.moveType = m_moveType->currentIndex();
  s.autoHome = m_autoHome->currentIndex();
  s.direction = m_direction->currentIndex();
  std::string message;
  const bool ok = TakeNumber(m_followUp, "NREFMT", s.followUpTask, message) &&
                  TakeNumber(m_acceleration, "ACCR", s.acceleration, message) &&
                  TakeNumber(m_velocity, "VREF", s.velocity, message) &&
                  TakeNumber(m_deceleration, "DECR", s.deceleration, message) &&
                  TakeNumber(m_offset, "ROFFS", s.offset, message);
  if (!ok) QMessageBox::warning(this, "Homing", QString::fromStdString(message));
  return ok;
}

// Returns true once the write is posted, not once it succeeds. Starting from m_shown keeps
// anything in the settings that the fields do not cover as last read.
bool CProfileSetupHoming::Apply() {
  HomingSettings s = m_shown;
  if (!m_queue || !TakeFields(s)) return false;
  m_status->setText("Writing...");
  m_queue->Post([this, s]() -> CDriveActionQueue::Reply {
    std::string failed;
    // The read-back runs whether or not the write succeeded, so after a refusal the fields go back
    // to the drive's values. `failed` names what was refused.
    const bool written = WriteHomingSettings(*m_drive, s, failed);
    HomingSettings read;
    ReadHomingSettings(*m_drive, read);
    return [this, read, written, failed] {
      ShowSettings(read);
      m_status->setText(written ? "" : QString::fromStdString("The drive refused " + failed + "."));
    };
  });
  return true;
}

// setCurrentIndex only signals when the index changes. The explicit UpdateEnabling call covers an
// unchanged move type.
void CProfileSetupHoming::ShowSettings(const HomingSettings& s) {
  m_shown = s;
  m_moveType->setCurrentIndex(s.moveType);
  m_autoHome->setCurrentIndex(s.autoHome);
  m_direction->setCurrentIndex(s.direction);
  m_acceleration->setText(QString::number(s.acceleration));
  m_velocity->setText(QString::number(s.velocity));
  m_deceleration->setText(QString::number(s.deceleration));
  m_offset->setText(QString::number(s.offset));
  m_followUp->setText(QString::number(s.followUpTask));
  UpdateEnabling();
}

// Types 1 and 2 move to a home switch. For type 0 the direction is disabled, the four motion
// numbers become read-only and the picture is hidden; the follow-up task stays editable. kPictures
// is indexed by the type, so only entries 1 and 2 are used.
void CProfileSetupHoming::UpdateEnabling() {
  const int type = m_moveType->currentIndex();
  const bool switchMove = type == 1 || type == 2;
  m_direction->setEnabled(switchMove);
  for (auto* edit : {m_acceleration, m_velocity, m_deceleration, m_offset}) edit->setReadOnly(!switchMove);
  m_picture->setVisible(switchMove);
  if (switchMove) m_picture->setText(kPictures[type]);
}

// Replies run here, on the timer's side, so widget updates happen only from Tick.
void CProfileSetupHoming::Tick() {
  if (!m_queue) return;
  for (auto& reply : m_queue->TakeReplies()) reply();
}

// Polls at most 2000 × 5 ms = 10 s, then runs whatever replies are ready even if some work is
// still pending.
void CProfileSetupHoming::Settle() {
  if (!m_queue) return;
  for (int i = 0; i < 2000 && m_queue->Pending() > 0; ++i) QThread::msleep(5);
  Tick();
}

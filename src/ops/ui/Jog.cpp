/*
 * Runs the motor while a direction button is held, and reaches the drive only through a queue of
 * posted exchanges whose replies run later on the GUI thread. DJogButton turns mouse press and
 * release, dragging off, Space and focus loss into paired jogStarted and jogStopped signals, and
 * m_jogging keeps each start matched by one stop. CJog maps those signals to Press and Release,
 * which post StartJog and StopJog. A 100 ms timer drives Tick, which runs the finished replies,
 * updates the enable widgets and shows the tracked position and velocity. The rate comes from the
 * settings at construction, is checked against the drive's maximum before each jog, and is saved
 * in done after any held jog is stopped and the queue has settled.
 */
#include "ops/ui/Jog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

#include "base/SettingsStore.h"
#include "base/ui/DStatic.h"
#include "ops/DriveActionQueue.h"
#include "ops/Jog.h"
#include "ops/TrackingTask.h"
#include "params/DriveBase.h"

using namespace std::chrono_literals;

// ---- DJogButton ----

void DJogButton::Begin() {
  // A second start, such as Space pressed during a mouse press, emits nothing more. A disabled
  // button, which is the state when no acceptable opmode is chosen, never starts a jog.
  if (m_jogging || !isEnabled()) return;
  m_jogging = true;
  setDown(true);
  emit jogStarted();
}

void DJogButton::End() {
  // Only a jog that started emits jogStopped, so a release that follows a drag-off or a focus loss
  // does not post a second STOP.
  if (!m_jogging) return;
  m_jogging = false;
  setDown(false);
  emit jogStopped();
}

void DJogButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  // The base handler is not called, so Begin and End replace the button's own press and click
  // handling. The grab keeps move and release events coming here after the pointer leaves the
  // button, which is what lets mouseMoveEvent see the drag-off.
  grabMouse();
  Begin();
}

void DJogButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  releaseMouse();
  End();
}

void DJogButton::mouseMoveEvent(QMouseEvent* event) {
  // The position is in widget coordinates, so rect() is the right test area. The jog only restarts
  // with a new press.
  if (m_jogging && !rect().contains(event->position().toPoint())) {
    releaseMouse();
    End();
  }
}

void DJogButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // A held key sends repeated press and release pairs marked as auto-repeat. Skipping both keeps
    // one continuous jog instead of stop-start pulses.
    if (!event->isAutoRepeat()) Begin();
    return;
  }
  // Other keys keep the ordinary push-button behaviour.
  QPushButton::keyPressEvent(event);
}

void DJogButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat()) End();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void DJogButton::focusOutEvent(QFocusEvent* event) {
  // Once the focus moves away, the Space release goes to another widget, so the jog is ended here
  // instead.
  End();
  QPushButton::focusOutEvent(event);
}

// ---- CJog ----

namespace {

// The index in this array is the button id in m_modes and the choice passed to WriteJogOpmode and
// ShowModeChoice.
constexpr const char* kModeTexts[] = {"Motion Task Mode", "Digital Velocity Mode", "Electronic Gearing Mode"};

QPushButton* PlainButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // With auto-default off, Return in the rate field is left to take the rate and does not click a
  // focused dialog button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CJog::CJog(CDriveBase& drive, CSettingsStore* settings, Hooks hooks, QWidget* parent)
    : CPlacedDialog("JogMotor", parent),
      m_drive(drive),
      m_settings(settings),
      m_hooks(std::move(hooks)),
      m_rate(kDefaultJogRate),
      m_maximum(kMostJogRate) {
  setWindowTitle("Jog");
  if (m_settings != nullptr) {
    int stored = 0;
    // Presence is checked separately so JogRateFromSetting can tell a missing key from a stored
    // value.
    const bool present = m_settings->GetValue("JogRate").has_value();
    m_settings->ExchangeInt(ExchangeDirection::Load, "JogRate", stored);
    m_rate = JogRateFromSetting(present ? std::optional<int>(stored) : std::nullopt);
  }

  m_rateEdit = new QLineEdit(QString::number(m_rate), this);
  m_rateEdit->setToolTip("Jog rate");
  m_rateEdit->setObjectName("jogRate");
  auto* modeBox = new QGroupBox("Operating Mode", this);
  auto* modeLayout = new QVBoxLayout(modeBox);
  m_modes = new QButtonGroup(this);
  // The ids 0 to 2 follow kModeTexts, so idClicked hands ChooseMode the same index.
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(kModeTexts[i], modeBox);
    radio->setToolTip("OPMODE");
    m_modes->addButton(radio, i);
    modeLayout->addWidget(radio);
  }
  m_modeWarning = new DStatic("$Red{Select Acceptable Opmode}", modeBox);
  modeLayout->addWidget(m_modeWarning);

  m_ccw = new DJogButton("<< CCW", this);
  m_cw = new DJogButton("CW >>", this);
  m_ccw->setToolTip("Jog CCW");
  m_cw->setToolTip("Jog CW");
  m_ccw->setObjectName("ccw");
  m_cw->setObjectName("cw");
  for (auto* b : {m_ccw, m_cw}) {
    b->setAutoDefault(false);
    // Sized from the font: 14 average characters wide and three lines high.
    b->setMinimumSize(fontMetrics().averageCharWidth() * 14, fontMetrics().height() * 3);
  }
  auto* stop = PlainButton("Stop", this);
  stop->setToolTip("STOP");
  m_enable = PlainButton("Enable Drive", this);
  m_enableWarning = new DStatic("$Red{Enable the drive to use jog}", this);
  m_position = new QLineEdit(this);
  m_velocity = new QLineEdit(this);
  for (auto* field : {m_position, m_velocity}) {
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
  }
  auto* close = PlainButton("Close", this);

  auto* form = new QFormLayout;
  form->addRow("Jog Rate (RPM)", m_rateEdit);
  form->addRow("Position (User Units)", m_position);
  form->addRow("Velocity (RPM)", m_velocity);
  auto* jogRow = new QHBoxLayout;
  jogRow->addWidget(m_ccw);
  jogRow->addWidget(stop);
  jogRow->addWidget(m_cw);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_enable);
  bottom->addStretch();
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(modeBox);
  layout->addLayout(jogRow);
  layout->addWidget(m_enableWarning);
  layout->addLayout(bottom);

  // Every drive exchange below is posted here, and its reply runs only when Tick takes it.
  m_queue = StartTask<CDriveActionQueue>();
  // Offline, no tracking task exists; Tick then returns before the readouts, so position and
  // velocity stay blank.
  if (m_drive.IsOnline()) {
    m_tracking = StartTask<CTrackingTask>(m_drive, true);
    // Ids 1 (PFB) and 2 (V) are polled every 100 ms, and Tick reads them back by the same ids.
    m_tracking->AddTracked(1, "PFB", 100ms);
    m_tracking->AddTracked(2, "V", 100ms);
  }

  connect(m_rateEdit, &QLineEdit::returnPressed, this, [this] { TakeRate(); });
  // After returnPressed, TakeRate has already reset the text to m_rate, so this check skips a
  // second parse and a second warning.
  connect(m_rateEdit, &QLineEdit::editingFinished, this, [this] {
    if (m_rateEdit->text() != QString::number(m_rate)) TakeRate();
  });
  connect(m_modes, &QButtonGroup::idClicked, this, &CJog::ChooseMode);
  // CCW is direction -1 and CW is +1.
  connect(m_ccw, &DJogButton::jogStarted, this, [this] { Press(-1); });
  connect(m_cw, &DJogButton::jogStarted, this, [this] { Press(1); });
  connect(m_ccw, &DJogButton::jogStopped, this, &CJog::Release);
  connect(m_cw, &DJogButton::jogStopped, this, &CJog::Release);
  // Stop posts the same StopJog as releasing a jog button.
  connect(stop, &QPushButton::clicked, this, &CJog::Release);
  connect(m_enable, &QPushButton::clicked, this, [this] {
    // The enable write is made under the drive lock and posts no reply work.
    m_queue->Post([this]() -> CDriveActionQueue::Reply {
      CDriveLock lock(m_drive);
      m_drive.EnableDrive();
      return nullptr;
    });
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CJog::Tick);
  Refresh();
  // Tick is called at once so the enable widgets are right before the first timer tick; Refresh's
  // reply is only shown by a later tick.
  Tick();
  m_timer->start(100);
  SetSettings(settings);
}

CJog::~CJog() = default;

void CJog::Refresh() {
  // The drive is read on the queue's side, and the returned lambda, holding a copy of the state,
  // runs later from Tick on the GUI thread.
  m_queue->Post([this]() -> CDriveActionQueue::Reply {
    const JogDriveState state = ReadJogDriveState(m_drive);
    return [this, state] {
      m_maximum = state.maximumRate;
      // This sets the limit TakeRate checks against. Until this reply runs, the limit is
      // kMostJogRate.
      ShowModeChoice(JogChoiceOfOpmode(state.opmode));
      if (m_hooks.refreshMainView) m_hooks.refreshMainView();
    };
  });
}

void CJog::ShowModeChoice(std::optional<int> choice) {
  if (choice) {
    m_modes->button(*choice)->setChecked(true);
  } else {
    // An exclusive group will not let its last checked button be unchecked, so exclusivity is
    // lifted while all are cleared.
    m_modes->setExclusive(false);
    for (auto* b : m_modes->buttons()) b->setChecked(false);
    m_modes->setExclusive(true);
  }
  m_modeWarning->setVisible(!choice);
  m_cw->setEnabled(choice.has_value());
  m_ccw->setEnabled(choice.has_value());
}

// On success the parsed rate is stored. On failure a warning is shown and the field reverts, so
// the edit always ends showing m_rate.
bool CJog::TakeRate() {
  int rate = 0;
  std::string message;
  // The text is trimmed before parsing.
  if (ParseJogRate(m_rateEdit->text().trimmed().toStdString(), m_maximum, rate, message)) {
    m_rate = rate;
    m_rateEdit->setText(QString::number(m_rate));
    return true;
  }
  QMessageBox::warning(this, "Jog", QString::fromStdString(message));
  m_rateEdit->setText(QString::number(m_rate));
  return false;
}

void CJog::ChooseMode(int choice) {
  // The rate result is ignored here: a bad rate warns, but the mode is still written.
  TakeRate();
  m_queue->Post([this, choice]() -> CDriveActionQueue::Reply {
    WriteJogOpmode(m_drive, choice);
    // The jog buttons are enabled only once the opmode write has been made.
    return [this] {
      m_modeWarning->setVisible(false);
      m_cw->setEnabled(true);
      m_ccw->setEnabled(true);
    };
  });
}

void CJog::Press(int direction) {
  // The text is re-parsed only when it differs from m_rate, and a rate that fails to parse starts
  // no jog.
  if (m_rateEdit->text() != QString::number(m_rate) && !TakeRate()) return;
  // The rate is copied so that edits made before the exchange runs do not change this jog.
  const int rate = m_rate;
  m_queue->Post([this, rate, direction]() -> CDriveActionQueue::Reply {
    StartJog(m_drive, rate, direction);
    // The refresh hook is handed back as the reply, so the main view updates from Tick after the
    // write.
    return m_hooks.refreshMainView;
  });
}

void CJog::Release() {
  m_queue->Post([this]() -> CDriveActionQueue::Reply {
    StopJog(m_drive);
    return m_hooks.refreshMainView;
  });
}

void CJog::Tick() {
  // Replies from the exchanges that finished since the last tick run here, on the GUI thread.
  for (auto& reply : m_queue->TakeReplies()) reply();
  // Without a hook both states read 0, so the warning shows and Enable is disabled. A pair of
  // (1,1) hides the warning, and a software state of 2 is the only value that enables the button.
  const auto [hardware, software] = m_hooks.enableStates ? m_hooks.enableStates() : std::pair{0, 0};
  m_enableWarning->setVisible(!(hardware == 1 && software == 1));
  m_enable->setEnabled(software == 2);
  if (!m_tracking) return;
  while (const auto pfb = m_tracking->TakeTracked(1)) m_position->setText(QString::number(static_cast<int32_t>(pfb->Long())));
  // Both loops drain every value queued since the last tick, so the newest one is what stays
  // shown. Velocity is shown with three decimals.
  while (const auto v = m_tracking->TakeTracked(2)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v->Float()));
    m_velocity->setText(text);
  }
}

// Waits at most 2000 × 5 ms = 10 s for the queue to empty, then runs what it answered.
void CJog::Settle() {
  // Bounded by the line's time-outs: a handful of exchanges at most.
  for (int i = 0; i < 2000 && m_queue->Pending() > 0; ++i) QThread::msleep(5);
  for (auto& reply : m_queue->TakeReplies()) reply();
}

// A jog still held when the dialog goes is stopped; the rate is kept for next time.
void CJog::done(int result) {
  if (m_cw->IsJogging() || m_ccw->IsJogging()) Release();
  // The STOP just posted must reach the drive before the queue goes with the dialog.
  Settle();
  // m_rate is saved, not the field, so an edit that was never taken is lost.
  if (m_settings != nullptr) m_settings->ExchangeInt(ExchangeDirection::Save, "JogRate", m_rate);
  // The timer is stopped so Tick cannot run replies after the dialog has gone.
  m_timer->stop();
  CPlacedDialog::done(result);
}

// The dialog is modal and lives on the stack, so it is destroyed when exec returns.
void OpenJog(QWidget* parent, CDriveBase& drive, CSettingsStore* settings, CJog::Hooks hooks) {
  CJog dialog(drive, settings, std::move(hooks), parent);
  dialog.exec();
}

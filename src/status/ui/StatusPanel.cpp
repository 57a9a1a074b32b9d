/*
 * Drives the left pane's status display. A 100 ms timer, started in the constructor, calls
 * Refresh, which first finishes any button command. It then reads the CStatusPanelPoller's
 * snapshot, or an empty state without a drive, and passes it to ShowStates, ShowSummary,
 * ShowFaultArea and ShowConnection. Each compares against a cached value (the m_*Shown members,
 * m_summary, m_faultAreaStep) and touches widgets only on a change; m_firstDisplay forces the
 * first pass to set the tree and summary anyway. Button commands run one at a time on the
 * CPanelCommandTask in m_command, and while one runs the software and reset buttons stay disabled.
 */
#include "status/ui/StatusPanel.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/ui/ColorScheme.h"
#include "base/ui/DStatic.h"
#include "status/ui/NavigationTree.h"
#include "comm/DriveApi.h"
#include "base/LongOperation.h"
#include "base/PollingStatus.h"
#include "base/ui/PollingStatusIndicator.h"
#include "status/ui/SummaryLamp.h"

namespace {

constexpr int kTickMs = 100;
// The fault box's maximum height is its step times 12 pixels: step 5 allows 60 pixels, and step 0
// collapses it.
constexpr int kFaultAreaStepPixels = 12;
// A button's result stays a while, a failure longer: long enough to be read, not so long
// that it is taken for the drive's present state.
constexpr int kDoneShownTicks = 50;
// At the 100 ms tick, a success shows for 5 seconds and a failure for 30.
constexpr int kFailureShownTicks = 300;

// A string_view need not end in a null, so its data and size are passed together; the text is read
// as UTF-8.
QString FromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CStatusPanel::CStatusPanel(QWidget* parent)
    : QWidget(parent),
      m_tree(new CNavigationTree),
      m_hardware(new CEnableIndicator(EnableIndicator::Hardware)),
      m_software(new CEnableIndicator(EnableIndicator::Software)),
      m_softwareButton(new QPushButton("Not Available")),
      m_stopButton(new QPushButton("STOP")),
      m_summaryPicture(new DSummaryLamp),
      m_summaryLabel(new QLabel("Comm down")),
      m_portLabel(new QLabel),
      m_commandLabel(new QLabel),
      m_resetButton(new QPushButton("Drive Reset")),
      m_faultText(new QPlainTextEdit),
      m_coldStart(new DStatic),
      m_timer(new QTimer(this)) {
  // Disabled until the poller's first software state gives the button its text, command and
  // enabled state.
  m_softwareButton->setEnabled(false);
  m_stopButton->setStyleSheet(
      "QPushButton { color: white; background-color: #c62828; font-weight: bold; }"
      "QPushButton:disabled { color: #f4f4f4; background-color: #d8a4a4; }");
  m_stopButton->setToolTip("Write STOP = 1 to the drive");
  m_faultText->setReadOnly(true);
  // The fault box starts collapsed and hidden; ShowFaultArea sets its height and ShowSummary shows
  // it.
  m_faultText->setMaximumHeight(0);
  m_faultText->setVisible(false);
  m_resetButton->setVisible(false);
  m_coldStart->setText("Cold Start Not Required");
  m_portLabel->setWordWrap(true);
  m_portLabel->setVisible(false);
  m_commandLabel->setWordWrap(true);
  m_commandLabel->setVisible(false);

  auto* statusBox = new QGroupBox("Drive Status");
  auto* status = new QVBoxLayout(statusBox);
  status->addWidget(m_hardware);
  status->addWidget(m_software);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_softwareButton, 1);
  buttons->addWidget(m_stopButton);
  status->addLayout(buttons);
  status->addWidget(m_commandLabel);
  auto* summary = new QHBoxLayout;
  summary->addWidget(m_summaryPicture);
  summary->addWidget(m_summaryLabel, 1);
  summary->addWidget(m_resetButton);
  status->addLayout(summary);
  status->addWidget(m_portLabel);
  status->addWidget(m_faultText);
  status->addWidget(m_coldStart);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tree, 1);
  layout->addWidget(statusBox);

  connect(m_softwareButton, &QPushButton::clicked, this, [this] { RunCommand(m_softwareCommand); });
  connect(m_stopButton, &QPushButton::clicked, this, [this] { RunCommand(PanelCommand::kStop); });
  connect(m_resetButton, &QPushButton::clicked, this, [this] { RunCommand(PanelCommand::kDriveReset); });
  connect(m_timer, &QTimer::timeout, this, &CStatusPanel::Refresh);
  // Started here rather than in SetDrive, so Refresh also runs with no drive and keeps showing the
  // empty state.
  m_timer->start(kTickMs);
}

CStatusPanel::~CStatusPanel() {
  m_timer->stop();
  if (m_command) m_command->Join(true);
  m_poller.reset();  // joins with a stop request
}

void CStatusPanel::SetDrive(CDriveApi* drive, const QString& portText) {
  // The command and poller belong to the old drive, so both are joined and dropped before m_drive
  // changes.
  if (m_command) m_command->Join(true);
  m_command.reset();
  m_poller.reset();
  m_drive = drive;
  m_portText = portText;
  if (drive != nullptr) {
    CStatusPanelPoller::Options options;
    // The new poller takes the flag stored earlier, since SetApplicationRunning may have been
    // called while there was no poller.
    options.applicationRunning = m_applicationRunning;
    m_poller = StartTask<CStatusPanelPoller>(*drive, options);
  }
  Refresh();
}

void CStatusPanel::SetApplicationRunning(bool running) {
  m_applicationRunning = running;
  if (m_poller) m_poller->SetApplicationRunning(running);
}

int CStatusPanel::GetHardwareState() const { return m_poller ? m_poller->GetHardwareState() : 0; }
int CStatusPanel::GetSoftwareState() const { return m_poller ? m_poller->GetSoftwareState() : 0; }
QString CStatusPanel::FaultText() const { return m_faultText->toPlainText(); }
QString CStatusPanel::SoftwareButtonText() const { return m_softwareButton->text(); }
// isVisibleTo(this) checks the label's visibility within the panel, so the text is reported even
// while the panel itself is hidden.
QString CStatusPanel::PortProblem() const { return m_portLabel->isVisibleTo(this) ? m_portLabel->text() : QString(); }
QString CStatusPanel::CommandResult() const { return m_commandLabel->isVisibleTo(this) ? m_commandLabel->text() : QString(); }

void CStatusPanel::Refresh() {
  PollCommand();
  // Counts down the result shown by PollCommand: with 50 ticks set, it hides 50 ticks later; at 0
  // nothing happens.
  if (m_commandResultTicks > 0 && --m_commandResultTicks == 0) m_commandLabel->setVisible(false);
  // A long operation owns the drive; the panel keeps what it showed last.
  if (IsLongOperationActive()) return;
  const StatusPanelState state = m_poller ? m_poller->Snapshot() : StatusPanelState{};
  ShowStates(state);
  ShowSummary(state);
  ShowFaultArea(state);
  ShowConnection(state);
  // The cache starts at -1, so the first pass always writes the line even though the constructor
  // set one.
  const int coldStart = state.coldStartRequired ? 1 : 0;
  if (coldStart != m_coldStartShown) {
    m_coldStartShown = coldStart;
    m_coldStart->setText(FromView(ColdStartLine(state.coldStartRequired)));
  }
  // Cleared only after a full pass; passes cut short by a long operation leave it set.
  m_firstDisplay = false;
}

void CStatusPanel::ShowStates(const StatusPanelState& state) {
  if (state.hardwareState != m_hardwareShown) {
    m_hardwareShown = state.hardwareState;
    // States with no icon leave the indicator as it was.
    if (const auto icon = IconForEnableState(state.hardwareState)) m_hardware->Show(*icon);
  }
  if (state.softwareState != m_softwareShown) {
    m_softwareShown = state.softwareState;
    if (const auto icon = IconForEnableState(state.softwareState)) m_software->Show(*icon);
    const SoftwareButton button = SoftwareButtonFor(state.softwareState);
    m_softwareButton->setText(FromView(button.text));
    // Kept disabled while a command runs; PollCommand resets m_softwareShown to -1 so this block
    // runs again and restores it.
    m_softwareButton->setEnabled(button.enabled && !m_command);
    m_softwareCommand = button.command;
  }
  const bool present = IsDrivePresent(state.hardwareState, state.softwareState);
  // Forced on the first display, so the tree and driveDetectedChanged listeners learn the starting
  // state even when no drive answers.
  if (present != m_driveDetected || m_firstDisplay) {
    m_driveDetected = present;
    if (present)
      m_tree->ShowOnlineDrive(m_portText);
    else
      m_tree->RemoveOnlineDrive();
    emit driveDetectedChanged(present);
  }
  m_stopButton->setEnabled(present);
}

void CStatusPanel::ShowSummary(const StatusPanelState& state) {
  // Skipped when unchanged, except on the first display.
  if (state.summary == m_summary && !m_firstDisplay) return;
  m_summary = state.summary;
  m_summaryPicture->SetSummary(state.summary);
  m_summaryLabel->setText(FromView(SummaryLabel(state.summary)));
  const bool attention = SummaryNeedsAttention(state.summary);
  // Drive Reset is offered when the summary needs attention or the drive is OK, and hidden
  // otherwise.
  m_resetButton->setVisible(attention || state.summary == FaultSummary::kDriveOk);
  m_resetButton->setEnabled(!m_command && state.summary != FaultSummary::kCommDown);
  m_faultText->setVisible(attention);
}

void CStatusPanel::ShowFaultArea(const StatusPanelState& state) {
  // The step depends on the current step and the summary, so the height can change over successive
  // ticks; it is written only on a change.
  const int step = NextFaultAreaStep(m_faultAreaStep, state.summary);
  if (step != m_faultAreaStep) {
    m_faultAreaStep = step;
    m_faultText->setMaximumHeight(step * kFaultAreaStepPixels);
  }
  // Line ends are reduced to line feeds before the comparison with the shown text; a new text
  // scrolls back to its top.
  const QString text = QString::fromStdString(state.faultText).replace("\r\n", "\n");
  if (text != m_faultText->toPlainText()) {
    m_faultText->setPlainText(text);
    m_faultText->verticalScrollBar()->setValue(0);
  }
}

// A port that cannot be opened is told apart from a drive that does not answer.
void CStatusPanel::ShowConnection(const StatusPanelState& state) {
  // With no poller, no port problem is reported, whatever the default state holds.
  const bool problem = state.port != PortCondition::kOpen && m_poller;
  const QString text = problem ? QString::fromStdString(state.portProblem) : QString();
  if (text != m_portLabel->text()) m_portLabel->setText(text);
  m_portLabel->setVisible(problem);
  const QString connection = m_poller ? FromView(ConnectionText(state)) : QString();
  // connectionChanged fires only when the text differs from the last one sent; with no poller the
  // text is empty.
  if (connection == m_connectionShown) return;
  m_connectionShown = connection;
  emit connectionChanged(connection);
}

void CStatusPanel::RunCommand(PanelCommand command) {
  if (m_drive == nullptr || m_command) return;
  m_commandLabel->setVisible(false);
  m_command = StartTask<CPanelCommandTask>(*m_drive, command);
  m_softwareButton->setEnabled(false);
  m_resetButton->setEnabled(false);
  // Only a reset sets the wait cursor, and PollCommand restores it only for a reset, keeping the
  // cursor stack balanced.
  if (command == PanelCommand::kDriveReset) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// A button's command runs on a worker; when it ends the buttons come back.
void CStatusPanel::PollCommand() {
  // Returns until the task's progress reaches done.
  if (!m_command || m_command->Progress() < CWorkerThread::kProgressDone) return;
  const PanelCommand command = m_command->Command();
  const bool wasReset = command == PanelCommand::kDriveReset;
  // Command and status text are read before the task is joined and destroyed; an empty status text
  // means success.
  const QString failure = QString::fromStdString(m_command->GetStatusText());
  m_command->Join(false);
  m_command.reset();
  // The states follow on the next polls; what the button did is said at once.
  m_commandLabel->setText(failure.isEmpty() ? FromView(CommandDoneText(command)) : failure);
  // A failure is drawn in a colour chosen against the window background; a success clears the
  // style sheet.
  m_commandLabel->setStyleSheet(failure.isEmpty() ? QString() : QString("color: %1;").arg(FailureTextColour(palette().color(QPalette::Window)).name()));
  m_commandLabel->setVisible(true);
  m_commandResultTicks = failure.isEmpty() ? kDoneShownTicks : kFailureShownTicks;
  if (!failure.isEmpty()) emit commandFailed(failure, FromView(CommandName(command)));
  if (wasReset) QApplication::restoreOverrideCursor();
  // Re-enabled unless the line is down; ShowSummary sets it again when the summary next changes.
  m_resetButton->setEnabled(m_summary != FaultSummary::kCommDown);
  m_softwareShown = -1;  // let the next display set the button again
}

/*
 * The base of the dialogs that run a chain of drive steps. The constructor builds the enable
 * indicators, the progress bar, the step and failure labels, and one check box with a hidden arrow
 * per StepBox, then starts the tick timer. OnTick polls the enable states, collects a finished
 * software-disable task and gates Start and Software Disable. While a chain exists, OnTick also
 * polls it, moves the arrow and the bar, and either shows the failure or accepts once the chain
 * has finished. OnStart builds the chain from the subclass's BuildSteps. The destructor hands a
 * step still running, or a disable task still running, to the reaper.
 */
#include "ops/ui/OperationDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/TaskReaper.h"
#include "base/WorkerThread.h"
#include "base/ui/ColorScheme.h"
#include "base/ui/DProgressBar.h"
#include "comm/Trace.h"
#include "status/StatusPanelPoller.h"

namespace {

constexpr int kMinimumWidth = 420;

QLabel* MakeArrow(const ColorSchemeEntry& scheme, QWidget* parent) {
  auto* arrow = new QLabel(QStringLiteral("\u27A4"), parent);
  arrow->setStyleSheet(QString("color: %1;").arg(SchemeColour(scheme).name()));
  arrow->setFixedWidth(arrow->fontMetrics().horizontalAdvance(QStringLiteral("\u27A4")) + 4);
  // Hidden, the arrow still keeps its place, so the boxes do not jump when it shows.
  QSizePolicy policy = arrow->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  arrow->setSizePolicy(policy);
  arrow->hide();
  return arrow;
}

}  // namespace

COperationDlg::COperationDlg(const OperationDlgContext& context, const QString& title, std::string_view positionName,
                             std::vector<StepBox> boxes, int tickMilliseconds, QWidget* parent)
    : CPlacedDialog(positionName, parent), CPollingStatusUI(this), m_context(context) {
  setWindowTitle(title);
  setMinimumWidth(kMinimumWidth);
  // The scheme is loaded once and colours both the arrows and the bar.
  const ColorSchemeEntry& scheme = LoadColorScheme(context.settings);

  auto* enableGroup = new QGroupBox("Hardware and Software Must Be Disabled ", this);
  auto* enableLayout = new QHBoxLayout(enableGroup);
  auto* indicators = new QVBoxLayout;
  indicators->addWidget(&HardwareIndicator());
  indicators->addWidget(&SoftwareIndicator());
  enableLayout->addLayout(indicators, 1);
  m_softwareDisable = new QPushButton("Software Disable", enableGroup);
  m_softwareDisable->setEnabled(false);
  enableLayout->addWidget(m_softwareDisable, 0, Qt::AlignVCenter);

  m_bar = new DProgressBar(this);
  m_bar->SetColorScheme(scheme.colour);
  m_stepText = new QLabel(this);
  m_stepText->setAlignment(Qt::AlignHCenter);
  m_failureText = new QLabel(this);
  m_failureText->setWordWrap(true);
  // Plain text, so failure text from the drive is never read as markup.
  m_failureText->setTextFormat(Qt::PlainText);
  m_failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_failureText->setStyleSheet(
      QString("color: %1; font-weight: bold;").arg(FailureTextColour(palette().color(QPalette::Window)).name()));
  m_failureText->hide();

  auto* stepsGroup = new QGroupBox("Available Steps ", this);
  auto* stepsLayout = new QGridLayout(stepsGroup);
  for (const auto& box : boxes) {
    // The row equals the box's index, which is the index IsChecked takes.
    const int row = static_cast<int>(m_boxes.size());
    auto* arrow = MakeArrow(scheme, stepsGroup);
    auto* check = new QCheckBox(QString::fromUtf8(box.caption.data(), static_cast<int>(box.caption.size())), stepsGroup);
    check->setChecked(box.checked);
    stepsLayout->addWidget(arrow, row, 0);
    stepsLayout->addWidget(check, row, 1);
    m_arrows.push_back(arrow);
    m_boxes.push_back(check);
  }
  stepsLayout->setColumnStretch(1, 1);

  m_start = new QPushButton("Start", this);
  // Start stays disabled until OnTick sees the drive disabled.
  m_start->setEnabled(false);
  m_start->setDefault(true);
  m_cancel = new QPushButton("Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(enableGroup);
  layout->addWidget(m_bar);
  layout->addWidget(m_stepText);
  layout->addWidget(m_failureText);
  layout->addWidget(stepsGroup);
  layout->addLayout(buttons);

  connect(m_start, &QPushButton::clicked, this, &COperationDlg::OnStart);
  connect(m_cancel, &QPushButton::clicked, this, &COperationDlg::reject);
  connect(m_softwareDisable, &QPushButton::clicked, this, &COperationDlg::OnSoftwareDisable);
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &COperationDlg::OnTick);
  m_timer->start(tickMilliseconds);
  SetSettings(context.settings);
  // Called at once so the indicators and buttons are right before the first timer tick.
  OnTick();
}

COperationDlg::~COperationDlg() {
  // The timer is stopped first so no OnTick runs during teardown.
  m_timer->stop();
  // A step still running finishes on its own; the reaper releases it when it has ended.
  if (m_chain) {
    auto running = m_chain->ReleaseRunning();
    if (running && m_context.reaper != nullptr) m_context.reaper->Adopt(std::move(running));
  }
  if (m_disableTask && m_context.reaper != nullptr) m_context.reaper->Adopt(std::move(m_disableTask));
}

// An index past the last box reads as unchecked; for example, IsChecked(3) on a two-box dialog is
// false.
bool COperationDlg::IsChecked(size_t box) const { return box < m_boxes.size() && m_boxes[box]->isChecked(); }

void COperationDlg::SetBarFormat(std::string_view format) { m_bar->SetFormat(format); }

QString COperationDlg::StepText() const { return m_stepText->text(); }

// Empty until a failure has been shown.
QString COperationDlg::FailureText() const { return m_failureText->isVisible() ? m_failureText->text() : QString(); }

void COperationDlg::OnTick() {
  if (m_context.enableStates) {
    const auto [hardware, software] = m_context.enableStates();
    UpdatePollingStatus(hardware, software);
  }
  // A finished disable task is joined and dropped, which lets Software Disable be pressed again.
  if (m_disableTask && m_disableTask->Progress() >= CWorkerThread::kProgressDone) {
    m_disableTask->Join(false);
    m_disableTask.reset();
  }
  // m_chain is never reset, so a dialog runs at most one chain.
  m_start->setEnabled(IsDriveDisabled() && !m_chain);
  m_softwareDisable->setEnabled(CanSoftwareDisable() && !m_disableTask);
  if (!m_chain) return;
  m_chain->Poll();
  ShowRunningStep();
  // A failure is checked before finishing, so a failed chain never accepts.
  if (m_chain->Failed()) {
    ShowFailure();
    return;
  }
  if (m_chain->IsFinished()) {
    m_timer->stop();
    accept();
  }
}

void COperationDlg::ShowRunningStep() {
  const auto running = m_chain->RunningStep();
  for (size_t i = 0; i < m_arrows.size(); ++i) {
    // The arrow is matched by caption rather than index because BuildSteps may leave unchecked
    // steps out. For example, a cold start with the save box unchecked has its step 0 shown
    // against box 1.
    const bool shown = running && m_chain->Steps()[*running].caption == m_boxes[i]->text().toStdString();
    m_arrows[i]->setVisible(shown);
  }
  m_stepText->setText(QString::fromStdString(m_chain->RunningCaption()));
  // The bar moves only while a step is running.
  if (running) m_bar->SetPosition(m_chain->Progress());
}

void COperationDlg::ShowFailure() {
  // This runs once: the timer stops, so the chain is no longer polled, and Cancel becomes Close.
  if (m_failureShown) return;
  m_failureShown = true;
  m_timer->stop();
  const std::string& caption = m_chain->Steps()[*m_chain->FailedStep()].caption;
  const QString text = QString::fromStdString(caption + " failed:\n" + m_chain->FailureText());
  m_failureText->setText(text);
  m_failureText->show();
  m_stepText->clear();
  m_cancel->setText("Close");
  m_cancel->setDefault(true);
  adjustSize();
  // The failure is reported with the dialog's title.
  if (m_context.trace != nullptr) m_context.trace->ReportMessage(text.toStdString(), windowTitle().toStdString());
}

void COperationDlg::OnStart() {
  // Guards against a second start and against starting while the drive is not disabled.
  if (m_chain || !IsDriveDisabled()) return;
  m_longOperation.emplace();
  // The boxes are locked before BuildSteps reads them, so the steps match what the boxes show.
  for (auto* box : m_boxes) box->setEnabled(false);
  m_start->setEnabled(false);
  m_chain = std::make_unique<COperationChain>(BuildSteps());
  m_chain->Start();
  ShowRunningStep();
  // A chain already finished after Start closes the dialog at once.
  if (m_chain->IsFinished()) {
    m_timer->stop();
    accept();
  }
}

// On a thread of its own: the drive may be busy with another user's exchange.
void COperationDlg::OnSoftwareDisable() {
  // Only one disable task runs at a time, and with no drive nothing is sent.
  if (m_disableTask || m_context.drive == nullptr) return;
  m_softwareDisable->setEnabled(false);
  m_disableTask = StartTask<CPanelCommandTask>(*m_context.drive, PanelCommand::kSoftwareDisable);
}

void COperationDlg::reject() {
  // The timer is stopped so no OnTick follows Cancel; a running step is left for the destructor to
  // hand to the reaper.
  m_timer->stop();
  CPlacedDialog::reject();
}

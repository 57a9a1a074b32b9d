/*
 * Tries ports, speeds and addresses on a worker task until a drive answers, showing what is being
 * tried. StartScan blanks the fields and starts a CPingScanTask on the stored port list. A timer
 * then calls PollScan, which copies the task's progress and snapshot into the three fields and the
 * progress bar. When progress reaches done, PollScan joins and releases the task and emits
 * ScanFinished. done() stops and joins any running scan before closing.
 */
#include "comm/ui/PingScanDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <string_view>

#include "comm/PortDevices.h"
#include "comm/Trace.h"
#include "base/ui/DialogPosition.h"
#include "base/WorkerThread.h"
#include "base/ui/DProgressBar.h"

namespace {

constexpr std::string_view kPositionName = "PortScan";
constexpr int kFieldCharactersShown = 36;

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLineEdit* MakeField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setReadOnly(true);
  // Minimum width of 36 average characters, measured with the field's own font.
  field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kFieldCharactersShown);
  return field;
}

// Links a ScanFieldTexts member to the dialog field that shows it; ShowTexts uses this link.
struct FieldOfText {
  std::string ScanFieldTexts::*text;
  QLineEdit* CPingScanDlg::*field;
};

}  // namespace

CPingScanDlg::CPingScanDlg(CTrace& history, int retries, QWidget* parent)
    : CPlacedDialog(kPositionName, parent), m_history(history), m_retries(retries), m_ports(EnumerateComPorts()) {
  setWindowTitle(tr("Communications Scan"));

  m_port = MakeField(this);
  m_baud = MakeField(this);
  m_address = MakeField(this);
  m_progress = new DProgressBar(this);
  m_progress->SetIdleText(tr("Press scan to start"));
  m_progress->SetFormat(DProgressBar::kDefaultFormat);

  auto* form = new QFormLayout;
  form->addRow(tr("Checking serial port"), m_port);
  form->addRow(tr("Using baud rate"), m_baud);
  form->addRow(tr("Using Modbus address"), m_address);

  auto* buttons = new QDialogButtonBox(this);
  m_scanButton = buttons->addButton(tr("&Scan"), QDialogButtonBox::ActionRole);
  m_close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
  m_scanButton->setDefault(true);
  connect(m_scanButton, &QPushButton::clicked, this, &CPingScanDlg::StartScan);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_progress);
  layout->addWidget(buttons);

  m_timer = new QTimer(this);
  m_timer->setInterval(kPollIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &CPingScanDlg::PollScan);
}

// The task's own destruction stops and joins it, should the dialog go without being closed.
CPingScanDlg::~CPingScanDlg() = default;

ScanFieldTexts CPingScanDlg::ShownTexts() const {
  return {m_port->text().toStdString(), m_baud->text().toStdString(), m_address->text().toStdString()};
}

int CPingScanDlg::ProgressPosition() const { return m_progress->Position(); }

void CPingScanDlg::StartScan() {
  // Only one scan runs at a time.
  if (m_scan) return;
  // An empty ScanFieldTexts blanks all three fields.
  ShowTexts({});
  m_progress->SetPosition(DProgressBar::kMinimum);
  m_scan = StartTask<CPingScanTask>(m_ports, m_retries, &m_history);
  ShowScanning(true);
  m_timer->start();
}

void CPingScanDlg::PollScan() {
  if (!m_scan) return;
  // Progress first: once it reads 1000 the snapshot taken after it is the final one.
  const int progress = m_scan->Progress();
  const ScanSnapshot snapshot = m_scan->Snapshot();
  ShowTexts(ScanDisplayTexts(snapshot));
  m_progress->SetPosition(progress);
  // Until the task reports done, the fields keep updating on every tick.
  if (progress != CWorkerThread::kProgressDone) return;
  m_timer->stop();
  // The task is joined before it is freed and before the buttons are enabled again.
  m_scan->Join(true);
  m_scan.reset();
  ShowScanning(false);
  // found comes from the snapshot taken after progress read done, so it is the scan's final
  // answer.
  emit ScanFinished(snapshot.found);
}

void CPingScanDlg::ShowTexts(const ScanFieldTexts& texts) {
  static constexpr std::array<FieldOfText, 3> kFields = {{
      {&ScanFieldTexts::port, &CPingScanDlg::m_port},
      {&ScanFieldTexts::baudRate, &CPingScanDlg::m_baud},
      {&ScanFieldTexts::address, &CPingScanDlg::m_address},
  }};
  for (const FieldOfText& field : kFields) {
    QLineEdit* shown = this->*field.field;
    const QString text = ToQString(texts.*field.text);
    // Writes a field only when its text changed, so an unchanged field is not reset on every 100
    // ms tick.
    if (shown->text() != text) shown->setText(text);
  }
}

void CPingScanDlg::ShowScanning(bool scanning) {
  m_scanButton->setEnabled(!scanning);
  m_close->setEnabled(!scanning);
}

void CPingScanDlg::done(int result) {
  if (m_scan) {
    // Polling stops before the task is joined and released.
    m_timer->stop();
    m_scan->Join(true);
    m_scan.reset();
    ShowScanning(false);
  }
  QDialog::done(result);
}

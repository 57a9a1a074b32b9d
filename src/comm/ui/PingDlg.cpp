/*
 * Lets the operator pick a port, a baud rate and an address, and try them with one ping run on a
 * worker task. StartTest builds a PingRequest and starts the task, then starts a timer. The timer
 * calls PollTest every kPollIntervalMs until the task reports done; PollTest then shows the
 * result, unlocks the inputs and emits TestFinished. While a test runs, done() only records the
 * close it was asked for, and PollTest carries it out once the test ends. The device path override
 * applies only while the chosen port equals the port given at construction.
 */
#include "comm/ui/PingDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/Ping.h"
#include "comm/PortDevices.h"
#include "comm/Trace.h"
#include "base/ui/DialogPosition.h"
#include "base/WorkerThread.h"

namespace {

constexpr std::string_view kPositionName = "TestCommunications";
constexpr int kResultLinesShown = 4;
constexpr int kResultCharactersShown = 44;

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The present ports, and the current one too when it is absent, so the dialog opens on it.
std::vector<unsigned> ListedPorts(int currentPort) {
  std::vector<unsigned> ports = EnumerateComPorts();
  if (CPortDevices::IsValidPort(currentPort)) {
    const auto current = static_cast<unsigned>(currentPort);
    // upper_bound keeps an ascending list ascending; for example, ports {1, 3} with current port 2
    // give {1, 2, 3}. An invalid current port is never added.
    if (std::ranges::find(ports, current) == ports.end()) ports.insert(std::ranges::upper_bound(ports, current), current);
  }
  return ports;
}

QString ResultLines(const PingResult& result) {
  std::string text = result.text;
  // The advice goes on its own line, and only when there is some.
  if (!result.advice.empty()) text += "\n" + result.advice;
  return ToQString(text);
}

}  // namespace

CPing::CPing(CTrace& history, int port, uint32_t baud, int address, int retries,
             std::optional<std::string> devicePath, QWidget* parent)
    : CPlacedDialog(kPositionName, parent),
      m_history(history),
      m_initialPort(port),
      m_retries(retries),
      m_devicePath(std::move(devicePath)) {
  setWindowTitle(tr("Test Communications"));

  m_port = new QComboBox(this);
  FillPorts(port);
  m_baud = new QComboBox(this);
  FillBaudRates(baud);
  m_address = new QSpinBox(this);
  m_address->setRange(kMinAddress, kMaxAddress);
  // Example: address 7 shows as 4, and -1 shows as 0.
  m_address->setValue(std::clamp(address, kMinAddress, kMaxAddress));
  m_result = new QPlainTextEdit(this);
  m_result->setReadOnly(true);
  m_result->setPlainText(tr("No test performed"));
  m_result->setMinimumSize(fontMetrics().averageCharWidth() * kResultCharactersShown,
                           fontMetrics().lineSpacing() * kResultLinesShown);

  auto* form = new QFormLayout;
  form->addRow(tr("Comm &Port"), m_port);
  form->addRow(tr("&Baud Rate"), m_baud);
  form->addRow(tr("&Modbus Address"), m_address);
  form->addRow(tr("Test &Result"), m_result);

  auto* buttons = new QDialogButtonBox(this);
  m_ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  m_testButton = buttons->addButton(tr("&Test"), QDialogButtonBox::ActionRole);
  m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  m_ok->setDefault(true);
  // With no ports listed, Test starts disabled; StartTest checks the same condition.
  m_testButton->setEnabled(m_port->count() > 0);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_testButton, &QPushButton::clicked, this, &CPing::StartTest);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  m_timer = new QTimer(this);
  m_timer->setInterval(kPollIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &CPing::PollTest);
}

// The task's own destruction joins it, should the dialog go while a test still runs.
CPing::~CPing() = default;

void CPing::FillPorts(int currentPort) {
  for (const unsigned port : ListedPorts(currentPort)) {
    const int number = static_cast<int>(port);
    // Only the initial port's label shows the mapped device path. Every other port uses its
    // display name from PortDevices.
    const std::string name = number == m_initialPort && m_devicePath
                                 ? "COM" + std::to_string(number) + " (" + *m_devicePath + ")"
                                 : PortDevices().DisplayName(number);
    m_port->addItem(ToQString(name), number);
  }
  const int current = m_port->findData(currentPort);
  // findData returns -1 when the port is not listed, and max turns that into the first entry.
  m_port->setCurrentIndex(std::max(current, 0));
}

void CPing::FillBaudRates(uint32_t currentBaud) {
  for (const uint32_t rate : kBaudRates) m_baud->addItem(QString::number(rate), rate);
  const bool known = std::ranges::find(kBaudRates, currentBaud) != kBaudRates.end();
  // An unknown rate falls back to the default; for example, 57600 selects 38400.
  m_baud->setCurrentIndex(m_baud->findData(known ? currentBaud : kDefaultBaudRate));
}

// With an empty list, the port given at construction is returned, so OK hands back what the dialog
// was given.
int CPing::Port() const { return m_port->count() > 0 ? m_port->currentData().toInt() : m_initialPort; }

uint32_t CPing::BaudRate() const { return m_baud->currentData().toUInt(); }

int CPing::Address() const { return m_address->value(); }

QString CPing::ResultText() const { return m_result->toPlainText(); }

void CPing::StartTest() {
  // A second click while a test runs does nothing; so does a click with no port listed.
  if (m_test || m_port->count() == 0) return;
  PingRequest request;
  request.port = Port();
  if (request.port == m_initialPort && m_devicePath) request.devicePath = *m_devicePath;
  request.baudRate = BaudRate();
  request.address = Address();
  request.retries = m_retries;
  // The history is passed by address; the caller's CTrace must outlive the task.
  m_test = StartTask<CPingTask>(std::move(request), &m_history);
  ShowTesting(true);
  m_timer->start();
}

void CPing::PollTest() {
  // The result is read only after the task reports done.
  if (!m_test || m_test->Progress() != CWorkerThread::kProgressDone) return;
  m_timer->stop();
  const PingResult result = m_test->Result();
  // The task is released before TestFinished is emitted, so IsTesting is already false in any
  // handler.
  m_test.reset();
  m_result->setPlainText(ResultLines(result));
  ShowTesting(false);
  emit TestFinished(result.success);
  // exchange clears the pending close, so it runs at most once. This calls the base done directly,
  // past the override's wait.
  if (const std::optional<int> close = std::exchange(m_closeWhenDone, std::nullopt)) QDialog::done(*close);
}

// An old result would read as the answer to the test now running.
void CPing::ShowTesting(bool testing) {
  if (testing) m_result->clear();
  m_testButton->setEnabled(!testing);
  m_ok->setEnabled(!testing);
  m_port->setEnabled(!testing);
  m_baud->setEnabled(!testing);
  m_address->setEnabled(!testing);
  if (testing)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

void CPing::done(int result) {
  if (m_test) {
    // A later close request while the test runs replaces the earlier one; the latest request wins.
    m_closeWhenDone = result;
    // Cancel is disabled, because pressing it again would only re-record the close.
    m_cancel->setEnabled(false);
    return;
  }
  QDialog::done(result);
}

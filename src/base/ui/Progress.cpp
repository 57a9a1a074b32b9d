/*
 * Runs the modal "Task Progress" dialog over a CWorkerThread. A timer drives OnTick, which mirrors
 * the worker's progress and status text, relays its change marks as WorkerChanged and accepts once
 * progress reaches kProgressDone. Cancel goes through reject into BeginStopping, which joins the
 * worker on a helper thread; FinishIfStopped closes the dialog once that thread reports it has
 * ended.
 */
#include "base/ui/Progress.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "base/WorkerThread.h"
#include "base/ui/ColorScheme.h"
#include "base/ui/DProgressBar.h"

namespace {

constexpr int kMinimumDialogWidth = 360;

}  // namespace

CProgress::CProgress(CWorkerThread& worker, const Setup& setup, QWidget* parent)
    : QDialog(parent),
      m_worker(worker),
      m_bar(new DProgressBar(this)),
      m_statusLabel(new QLabel(this)),
      m_cancelButton(new QPushButton(setup.cancelText, this)),
      m_timer(new QTimer(this)) {
  setWindowTitle(setup.title);
  setModal(true);
  setMinimumWidth(kMinimumDialogWidth);

  m_bar->SetFormat(DProgressBar::kDefaultFormat);
  m_bar->SetColorScheme(LoadColorScheme(setup.settings).colour);
  m_statusLabel->setWordWrap(true);
  m_statusLabel->setTextFormat(Qt::PlainText);
  m_statusLabel->hide();

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &CProgress::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_bar);
  layout->addWidget(m_statusLabel);
  layout->addWidget(buttons);

  // Connected with the dialog as context, so the callback runs on the user-interface thread where
  // WorkerChanged is emitted.
  if (setup.onWorkerChanged) connect(this, &CProgress::WorkerChanged, this, setup.onWorkerChanged);
  connect(m_timer, &QTimer::timeout, this, &CProgress::OnTick);
  m_timer->start(kTickMilliseconds);
}

CProgress::~CProgress() = default;

void CProgress::OnTick() {
  // While stopping, the worker's state is no longer shown; each tick only checks whether the
  // helper has ended.
  if (IsStopping()) {
    FinishIfStopped();
    return;
  }
  ShowWorkerState();
  if (m_worker.TakeChanged()) emit WorkerChanged();
  if (m_worker.Progress() >= CWorkerThread::kProgressDone) {
    m_timer->stop();
    // Result is set before accept, so it is in place when exec returns.
    m_result = m_worker.GetStatusText();
    accept();
  }
}

void CProgress::ShowWorkerState() {
  m_bar->SetPosition(m_worker.Progress());
  const QString status = QString::fromStdString(m_worker.GetStatusText());
  if (status != m_statusLabel->text()) m_statusLabel->setText(status);
  m_statusLabel->setVisible(!status.isEmpty());
}

void CProgress::reject() {
  // Only the first Cancel starts the stop; later ones, such as Escape pressed again, are ignored.
  if (!IsStopping()) BeginStopping();
}

void CProgress::BeginStopping() {
  m_cancelButton->setEnabled(false);
  m_cancelButton->setText(tr("Stopping..."));
  m_result.clear();
  m_stopper = std::jthread([this] {
    m_worker.Join(true);
    // This release store pairs with the acquire load in FinishIfStopped, so the tick that sees
    // true also sees everything the worker's thread did before ending.
    m_stopped.store(true, std::memory_order_release);
  });
}

void CProgress::FinishIfStopped() {
  if (!m_stopped.load(std::memory_order_acquire)) return;
  m_timer->stop();
  // The helper has set its flag, so this join waits at most for its return; QDialog::reject then
  // closes the dialog, which the override never does.
  m_stopper.join();
  QDialog::reject();
}

std::string RunWithProgress(QWidget* parent, CWorkerThread& worker, std::function<void()> work,
                            const CProgress::Setup& setup) {
  return worker.RunWithProgress(std::move(work), [parent, &setup](CWorkerThread& started) {
    CProgress dialog(started, setup, parent);
    dialog.exec();
    return dialog.Result();
  });
}

std::string RunWithProgress(QWidget* parent, CWorkerThread& worker, std::function<void()> work,
                            const QString& title) {
  CProgress::Setup setup;
  setup.title = title;
  return RunWithProgress(parent, worker, std::move(work), setup);
}

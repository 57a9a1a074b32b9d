#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class CSettingsStore;
class CWorkerThread;
class DProgressBar;
class QLabel;
class QPushButton;
class QTimer;

// "Task Progress": the modal dialog that watches one worker. It polls the worker on a short
// timer, shows its progress and status text, and closes with OK and the worker's status text
// as its result once progress reaches 1000.
//
// Cancel (the button, Escape or closing the window) asks the worker to stop and closes only
// after the worker's thread has ended, with an empty result. The waiting is done on a helper
// thread and watched by the timer, so the window stays responsive while a worker finishes
// the drive exchange it is in.
class CProgress : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTickMilliseconds = 50;

  struct Setup {
    QString title = QStringLiteral("Task Progress");
    QString cancelText = QStringLiteral("Cancel");
    // Chooses the bar's colour scheme; the default scheme without settings.
    CSettingsStore* settings = nullptr;
    // Runs on the user-interface thread whenever the worker has marked something new, so the
    // owner can refresh the main view.
    std::function<void()> onWorkerChanged;
  };

  CProgress(CWorkerThread& worker, const Setup& setup, QWidget* parent = nullptr);
  ~CProgress() override;
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  // The worker's status text after it finished; empty after Cancel or while it runs.
  const std::string& Result() const { return m_result; }
  const DProgressBar& Bar() const { return *m_bar; }
  bool IsStopping() const { return m_stopper.joinable(); }

 public slots:
  void reject() override;

 signals:
  void WorkerChanged();

 private:
  void OnTick();
  void ShowWorkerState();
  void BeginStopping();
  void FinishIfStopped();

  CWorkerThread& m_worker;
  std::string m_result;
  DProgressBar* m_bar;
  QLabel* m_statusLabel;
  QPushButton* m_cancelButton;
  QTimer* m_timer;
  std::atomic<bool> m_stopped{false};
  // Declared last: destroyed first, so a stop still under way ends before the members it
  // uses are gone.
  std::jthread m_stopper;
};

// Starts the worker's thread with the work and shows "Task Progress" for it modally; returns
// the worker's status text, empty on success and after Cancel. The thread has ended when this
// returns.
std::string RunWithProgress(QWidget* parent, CWorkerThread& worker, std::function<void()> work,
                            const CProgress::Setup& setup);
std::string RunWithProgress(QWidget* parent, CWorkerThread& worker, std::function<void()> work,
                            const QString& title);

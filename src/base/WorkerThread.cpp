/*
 * Runs one std::thread per worker and keeps the mailbox its owner polls. Start launches RunThread,
 * which turns any exception into the status text, then sets progress to 1000 and raises the ended
 * flag. Join waits on that atomic flag without the lock, then joins the thread under m_lock. Stop
 * requests go through a separate mutex and condition variable, so SleepUnlessStopped wakes at
 * once. Progress is set directly, or through windows opened by SetProgressRange and filled by
 * SetProgressFraction.
 */
#include "base/WorkerThread.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

namespace {

constexpr std::string_view kNotStartedText = "The worker thread could not be started.";
constexpr std::string_view kStillBusyText = "The worker is still busy with an earlier run.";
constexpr std::string_view kFailedText = "The worker stopped on an unexpected error: ";
constexpr std::string_view kUnknownErrorText = "unknown error";

// The last value a working thread may show; 1000 is kept for the end of the work.
constexpr int kLastWorkingProgress = CWorkerThread::kProgressDone - 1;
// Far beyond any window, yet small enough that adding another window cannot overflow.
constexpr double kFarthestWindowEnd = 1e9;

// NaN and negative values show as 0; 1000 and more as 999.
int WorkingProgress(double value) {
  // Written as !(value >= 0.0) so that NaN, for which every comparison is false, lands here too.
  if (!(value >= 0.0)) return 0;
  if (value >= CWorkerThread::kProgressDone) return kLastWorkingProgress;
  return static_cast<int>(value);
}

int WindowEnd(int start, int percent) {
  if (percent <= 0) return CWorkerThread::kProgressDone;
  // The percentage becomes thousandths, truncated: a window opened at 200 with 25 percent ends at
  // 200 + 250 = 450. The min keeps a huge percentage within range of the int conversion.
  const double end = start + std::trunc(percent * 0.01 * 1000);
  return static_cast<int>(std::min(end, kFarthestWindowEnd));
}

}  // namespace

CWorkerThread::~CWorkerThread() { Join(true); }

bool CWorkerThread::Start(std::function<void()> threadFunction) {
  CMutexLock lock(m_lock);
  // A joinable thread, even one whose function has returned, blocks a restart until Join clears
  // it.
  if (m_thread.joinable()) return false;
  m_stopRequested.store(false, std::memory_order_release);
  // Both flags are reset before the thread exists, so the new thread sees no stale stop request
  // and IsRunning reads true at once.
  m_threadEnded.store(false, std::memory_order_release);
  try {
    m_thread = std::thread([this, function = std::move(threadFunction)] { RunThread(function); });
  } catch (const std::system_error&) {
    // std::thread reports a failed launch by throwing system_error; the worker then looks
    // finished, with progress 1000 and a status text, so a polling owner stops waiting.
    m_threadEnded.store(true, std::memory_order_release);
    m_statusText = kNotStartedText;
    m_progress.store(kProgressDone, std::memory_order_release);
    return false;
  }
  return true;
}

std::string CWorkerThread::RunWithProgress(std::function<void()> threadFunction,
                                           const ProgressDisplay& display) {
  // A false Start with no thread held means the launch failed, and the display still runs to show
  // that text; only a still-held earlier thread returns the busy text.
  if (!Start(std::move(threadFunction)) && HoldsThread()) return std::string(kStillBusyText);
  std::string result = display(*this);
  Join(true);
  return result;
}

// Nothing escapes to the owner: a failure becomes the status text, and the end of the thread
// is always progress 1000, so every owner's wait ends.
void CWorkerThread::RunThread(const std::function<void()>& threadFunction) {
  try {
    threadFunction();
  } catch (const std::exception& error) {
    ReportFailure(error.what());
  } catch (...) {
    ReportFailure(kUnknownErrorText);
  }
  // Progress reaches 1000 before the release store of the flag, so a reader that sees the flag
  // also sees the final progress.
  m_progress.store(kProgressDone, std::memory_order_release);
  // Join joins the thread before the worker can go, so the notification still finds it.
  m_threadEnded.store(true, std::memory_order_release);
  m_threadEnded.notify_all();
}

void CWorkerThread::ReportFailure(std::string_view text) {
  CMutexLock lock(m_lock);
  m_statusText = std::string(kFailedText) + std::string(text);
}

void CWorkerThread::Join(bool requestStop) {
  if (requestStop) RequestStop();
  // std::thread::join fails on its own thread with resource_deadlock_would_occur, so here only the
  // stop request is recorded.
  if (OnOwnThread()) return;
  // The wait runs without m_lock because the thread function may still need it for status calls;
  // with no thread started, the flag is already true and this returns at once.
  WaitUntilThreadEnded();
  // The thread function has returned and takes the lock no more; join only waits for the
  // thread's last instructions.
  CMutexLock lock(m_lock);
  if (!m_thread.joinable()) return;
  m_thread.join();
  m_progress.store(kProgressDone, std::memory_order_release);
}

void CWorkerThread::RequestStop() {
  {
    // Storing under the wake mutex keeps a sleeper from checking the predicate, missing the store
    // and then sleeping past the notification.
    std::lock_guard wakeLock(m_stopWakeMutex);
    m_stopRequested.store(true, std::memory_order_release);
  }
  m_stopWake.notify_all();
}

bool CWorkerThread::OnOwnThread() const {
  CMutexLock lock(m_lock);
  return m_thread.get_id() == std::this_thread::get_id();
}

void CWorkerThread::WaitUntilThreadEnded() const {
  m_threadEnded.wait(false, std::memory_order_acquire);
}

bool CWorkerThread::IsRunning() const {
  CMutexLock lock(m_lock);
  return m_thread.joinable() && !m_threadEnded.load(std::memory_order_acquire);
}

bool CWorkerThread::HoldsThread() const {
  CMutexLock lock(m_lock);
  return m_thread.joinable();
}

bool CWorkerThread::SleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock wakeLock(m_stopWakeMutex);
  // wait_for with a predicate returns the predicate's value, so this is true even when the stop
  // came before the call.
  return m_stopWake.wait_for(wakeLock, duration, [this] { return IsStopRequested(); });
}

void CWorkerThread::SetProgress(int progress) {
  m_progress.store(std::clamp(progress, 0, kProgressDone), std::memory_order_release);
}

void CWorkerThread::SetProgressRange(int percent) {
  CMutexLock lock(m_lock);
  // Each window starts where the last one ended: SetProgressRange(30) and then
  // SetProgressRange(50) give the windows 0..300 and 300..800, and progress jumps to each window's
  // start.
  m_progressStart = m_progressEnd;
  m_progress.store(WorkingProgress(m_progressStart), std::memory_order_release);
  m_progressEnd = WindowEnd(m_progressStart, percent);
}

void CWorkerThread::SetProgressFraction(double fraction) {
  CMutexLock lock(m_lock);
  const double span = m_progressEnd - m_progressStart;
  // A fraction of 0.5 in the window 300..800 shows 550; fractions outside 0..1 leave the window
  // and are clamped only to 0..999.
  m_progress.store(WorkingProgress(span * fraction + m_progressStart), std::memory_order_release);
}

void CWorkerThread::SetStatusText(std::string_view text) {
  CMutexLock lock(m_lock);
  m_statusText = text;
}

std::string CWorkerThread::GetStatusText() const {
  CMutexLock lock(m_lock);
  return m_statusText;
}

void CWorkerThread::AppendMessage(std::string_view text) {
  CMutexLock lock(m_lock);
  m_messageText += text;
  m_messageText += '\n';
}

void CWorkerThread::SetMessage(std::string_view text) {
  CMutexLock lock(m_lock);
  m_messageText = text;
}

std::string CWorkerThread::TakeMessages() {
  CMutexLock lock(m_lock);
  // The text is handed over and the mailbox emptied in one locked step, so no appended message is
  // lost or returned twice.
  return std::exchange(m_messageText, {});
}

void CWorkerThread::MarkChanged() {
  CMutexLock lock(m_lock);
  m_changed = true;
}

bool CWorkerThread::TakeChanged() {
  CMutexLock lock(m_lock);
  // Several MarkChanged calls before one take read as a single change.
  return std::exchange(m_changed, false);
}

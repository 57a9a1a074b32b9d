// z520bench-gui [SECONDS]: the desktop program's main window on its own simulated drive, on the
// offscreen platform, first left on the main view and then with the drive's Status page open.
// For each it prints the process's CPU use (% of one core, every thread: the window, the
// pollers and the simulated drive) and the records the history gained per second, as one
// line of key=value pairs.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/ui/MainFrame.h"
#include "app/ui/Z520App.h"
#include "comm/Trace.h"
#include "status/ui/NavigationTree.h"

namespace {

constexpr int kSettleMs = 3000;
constexpr int kDetectTimeoutMs = 15000;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for ms milliseconds.
void Spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Figures {
  double cpuPercent;
  double recordsPerSecond;
};

Figures Measure(CMainFrame& frame, int seconds) {
  Spin(kSettleMs);
  const int64_t recordsBefore = frame.Trace().Kept().end;
  const double cpuBefore = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Spin(seconds * 1000);
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  return {100.0 * (CpuSeconds() - cpuBefore) / elapsed,
          static_cast<double>(frame.Trace().Kept().end - recordsBefore) / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Q_INIT_RESOURCE(resources);
  QApplication application(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  QTemporaryDir folder;
  AppOptions options;
  options.dataDir = folder.path().toStdString();
  options.simulate = true;
  CZ520App app(options);
  CMainFrame frame(app);
  frame.show();

  QElapsedTimer waited;
  waited.start();
  while (!frame.Navigation()->HasOnlineDrive() && waited.elapsed() < kDetectTimeoutMs) Spin(50);
  if (!frame.Navigation()->HasOnlineDrive()) {
    std::printf("error=no_drive_detected\n");
    return 1;
  }
  const Figures idle = Measure(frame, seconds);
  const auto status = frame.Navigation()->findItems("Status", Qt::MatchExactly | Qt::MatchRecursive);
  if (status.isEmpty()) {
    std::printf("error=no_status_item\n");
    return 1;
  }
  frame.Navigation()->setCurrentItem(status.front());
  const Figures page = Measure(frame, seconds);
  std::printf("idle_cpu_percent=%.2f idle_records_per_second=%.1f status_cpu_percent=%.2f "
              "status_records_per_second=%.1f\n",
              idle.cpuPercent, idle.recordsPerSecond, page.cpuPercent, page.recordsPerSecond);
  frame.close();
  return 0;
}

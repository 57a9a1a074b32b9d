// z520bench-scope-paint [PNG]: the scope plot with four channels of 2048 samples, drawn into
// its bitmap again and again (display list and painting), then the cursor swept over it;
// prints one line of key=value pairs: the median and worst draw in ms and how many curve
// redraws the cursor caused (0 expected). The bitmap is saved to PNG when a path is given.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/SettingsFile.h"
#include "comm/DriveApi.h"
#include "comm/Trace.h"
#include "scope/ScopePlot.h"
#include "scope/ui/DigitalScope.h"
#include "sim/SimulatedDrive.h"
#include "scope/ui/ScopePlotView.h"
#include "scope/ui/ScopeRenderer.h"

namespace {

constexpr int kRuns = 60;
constexpr int kWidth = 1100;
constexpr int kHeight = 560;

std::vector<float> Wave(int channel) {
  std::vector<float> values(scope::kRecordSamples);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>(1000 * std::sin(0.01 * static_cast<double>(i) * (channel + 1)) +
                                   50 * std::sin(0.37 * static_cast<double>(i)));
  return values;
}

constexpr int kIdleSeconds = 10;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);  // the window's thread, not the simulated drive's
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The scope window open and idle on a simulated drive in this process: % of one core.
double IdleWindowCpu() {
  CSimulatedDrive sim;
  if (!sim.Start()) return -1;
  CDriveApi drive(1, 38400, 1, 3, CDriveApi::Waits{});
  drive.SetDevicePath(sim.DevicePath());
  {
    CDriveLock lock(drive);
    if (!drive.Connect()) return -1;
  }
  CSettingsFile settings;
  CTrace trace;
  std::unique_ptr<CDigitalScope> window;
  if (std::getenv("Z520_BENCH_NO_WINDOW") == nullptr) {
    window = std::make_unique<CDigitalScope>(ScopeWindowContext{drive, settings, trace, {}, {}, {}});
    window->show();
  }
  const auto runFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  runFor(1000);  // settles after opening
  const double before = CpuSeconds();
  QElapsedTimer idle;
  idle.start();
  runFor(kIdleSeconds * 1000);
  return 100 * (CpuSeconds() - before) / (static_cast<double>(idle.elapsed()) / 1000);
}

double Milliseconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  scope::CScopePlot plot(kWidth, kHeight);
  const int channelSignals[] = {4, 5, 7, 8};
  for (int c = 1; c <= scope::kChannels; ++c) plot.SetChannel(c, channelSignals[c - 1], Wave(c));
  plot.SetTimeSpan(0.128);

  scope::CScopePlotInstructions list;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  std::vector<double> draw, render;
  for (int run = 0; run < kRuns; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    plot.Draw(list);
    const auto t1 = std::chrono::steady_clock::now();
    RenderScopeList(list, image);
    const auto t2 = std::chrono::steady_clock::now();
    draw.push_back(Milliseconds(t1 - t0));
    render.push_back(Milliseconds(t2 - t1));
  }
  std::vector<double> total(draw.size());
  for (size_t i = 0; i < total.size(); ++i) total[i] = draw[i] + render[i];
  std::sort(draw.begin(), draw.end());
  std::sort(render.begin(), render.end());
  std::sort(total.begin(), total.end());

  CScopePlotView view(plot);
  view.resize(kWidth, kHeight);
  view.Redraw();
  const int before = view.CurveRedraws();
  const auto& graph = plot.GraphArea();
  int moves = 0;
  const auto c0 = std::chrono::steady_clock::now();
  for (int x = graph.left; x < graph.Right(); x += 3, ++moves) {
    view.MoveCursorTo(x);
    view.repaint();
  }
  const double cursorMs = Milliseconds(std::chrono::steady_clock::now() - c0) / std::max(moves, 1);
  if (argc > 1) image.save(argv[1]);
  const double idleCpu = IdleWindowCpu();
  std::printf("measure=scope-paint points=%d median_ms=%.3f worst_ms=%.3f list_median_ms=%.3f paint_median_ms=%.3f "
              "cursor_moves=%d curve_redraws_during_cursor=%d cursor_repaint_ms=%.3f idle_window_cpu_percent=%.2f\n",
              scope::kChannels * scope::kRecordSamples, total[total.size() / 2], total.back(), draw[draw.size() / 2],
              render[render.size() / 2], moves, view.CurveRedraws() - before, cursorMs, idleCpu);
  return 0;
}

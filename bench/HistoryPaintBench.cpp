// z520bench-history [PNG]: the communication history at full capacity, formatted and painted
// off screen page by page from the oldest record to the newest. Prints one line of key=value
// pairs; the last page is saved to PNG when a path is given, to look at.
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "comm/StatusCodes.h"
#include "comm/Trace.h"
#include "comm/ui/HistoryView.h"

namespace {

constexpr int64_t kRecords = 25000;
constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 800;

// A session's typical mix: parameter reads and their answers, descriptions (72-byte answers
// over five lines), and now and then a drive that did not answer.
struct FrameSample {
  std::string_view description;
  std::array<uint8_t, 72> bytes;
  size_t length;
  int direction;
  int status;
};
constexpr FrameSample kSamples[] = {
    {"Read PDID 1", {0x01, 0x03, 0x00, 0x02, 0x00, 0x02, 0x65, 0xCB}, 8, TraceRecord::kSent, status::kRequestSent},
    {"Read PDID 1", {0x01, 0x03, 0x04, 0x00, 0x00, 0x27, 0x10, 0xF0, 0x0F}, 9, TraceRecord::kReceived,
     status::kSuccess},
    {"Read Full Description 1", {0x01, 0x42, 0x00, 0x02, 0x11, 0x22}, 6, TraceRecord::kSent, status::kRequestSent},
    {"Read Full Description 1", {0x01, 0x42, 0x43, 'A', 'C', 'C'}, 72, TraceRecord::kReceived, status::kSuccess},
    {"Read STATUS", {0x01, 0x03, 0x01, 0xFA, 0x00, 0x02, 0xE4, 0x06}, 8, TraceRecord::kSent, status::kRequestSent},
    {"Read STATUS", {}, 0, TraceRecord::kReceived, status::kNoResponse},
};

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Fill(CTrace& trace) {
  for (int64_t n = 0; n < kRecords; ++n) {
    const FrameSample& s = kSamples[static_cast<size_t>(n) % std::size(kSamples)];
    const int64_t elapsedUs = s.direction == TraceRecord::kSent ? 0 : 4000 + n % 5000;
    trace.Record(std::span(s.bytes).first(s.length), s.description, s.direction, elapsedUs, 0, s.status, 1);
  }
}

// Formats every kept record as the view does; the text length keeps the work from being
// optimised away.
size_t FormatAll(const CTrace& trace) {
  const TraceRange kept = trace.Kept();
  TraceRow row;
  size_t characters = 0;
  for (int64_t n = kept.first; n < kept.end; ++n) {
    trace.FormatRow(n, false, row);
    for (const auto& text : row.columns) characters += text.size();
  }
  return characters;
}

struct PaintTotals {
  int pages = 0;
  int64_t rows = 0;
};

// Pages down from the top, rendering the window each time, until the newest record shows.
PaintTotals PaintAll(CHistoryView& view, QImage& image) {
  QScrollBar* bar = view.verticalScrollBar();
  PaintTotals totals;
  for (int value = 0;; value += bar->pageStep()) {
    bar->setValue(std::min(value, bar->maximum()));
    view.viewport()->render(&image);
    ++totals.pages;
    totals.rows += view.LastPaintedRowCount();
    if (value >= bar->maximum()) break;
  }
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  CTrace trace(static_cast<size_t>(kRecords) + 1);  // a ring of n slots keeps n - 1
  const auto fillStart = Clock::now();
  Fill(trace);
  const double fillMs = MillisecondsSince(fillStart);

  const auto formatStart = Clock::now();
  const size_t characters = FormatAll(trace);
  const double formatMs = MillisecondsSince(formatStart);

  CHistoryView view(trace);
  view.resize(kViewWidth, kViewHeight);
  view.show();
  QApplication::processEvents();
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);

  const auto paintStart = Clock::now();
  const PaintTotals totals = PaintAll(view, image);
  const double paintMs = MillisecondsSince(paintStart);

  if (argc > 1 && !image.save(QString::fromLocal8Bit(argv[1]))) std::fprintf(stderr, "cannot write %s\n", argv[1]);
  const TraceRange kept = trace.Kept();
  std::printf(
      "measure=history records=%lld fill_ms=%.1f format_ms=%.1f characters=%zu paint_ms=%.1f pages=%d "
      "rows_painted=%lld ms_per_page=%.3f\n",
      static_cast<long long>(kept.Size()), fillMs, formatMs, characters, paintMs, totals.pages,
      static_cast<long long>(totals.rows), totals.pages > 0 ? paintMs / totals.pages : 0.0);
  return kept.Size() == kRecords && totals.rows >= kRecords ? 0 : 1;
}

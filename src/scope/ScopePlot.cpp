/*
 * Lays out and draws an oscilloscope-style plot of up to kChannels channel slots into a
 * CScopePlotInstructions display list, which the SVG export and other consumers then read. Each
 * slot holds a signal number, its sample values and manual-scaling settings, and has a CPlotAxis
 * that maps time and value to pixels. Draw clears the list, recomputes every axis range, carves
 * the layout, then records the grid, the labels and the curves, in that order. Layout stores the
 * graph rectangle in m_graph, which DrawGrid, DrawCurve and ReadoutAt use afterwards, so ReadoutAt
 * reflects the most recent Draw.
 */
#include "scope/ScopePlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace scope {

using plot::CPlotLayout;
using plot::PixelRect;
using plot::Side;

namespace {

// Passed to every axis that ComputeRanges builds, as its margin fraction.
constexpr double kMarginFraction = 0.02;
constexpr int kMinorPerMajor = 5;

// Signals that share one value range when shown together.
constexpr std::array<std::pair<int, int>, 3> kPairedSignals{{{1, 2}, {4, 5}, {6, 7}}};

// Returns the index of the pair containing the signal, or -1 if it is in none. For example, 5
// gives 1 and 3 gives -1. ComputeRanges uses this index to give both signals of a pair one shared
// range.
int PairOf(int signal) {
  for (size_t i = 0; i < kPairedSignals.size(); ++i)
    if (signal == kPairedSignals[i].first || signal == kPairedSignals[i].second) return static_cast<int>(i);
  return -1;
}

// Gives fixed pixel widths per character for bold 14-point labels, so text can be measured without
// a font. For example, "325.5" measures 9+9+9+6+9 = 42.
int CharWidth(char c) {
  switch (c) {
    case ',': case ' ': case '/': case 'i': case 'l': case 'I': case 'j': case ':': return 4;
    case '.': case '-': case '(': case ')': case 'f': case 't': case 'r': return 6;
    case 'm': case 'M': return 12;
    case 'W': case 'w': return 13;
    default: break;
  }
  if (c >= '0' && c <= '9') return 9;  // bold digits of the fonts that stand in for Arial
  if (c >= 'A' && c <= 'Z') return 10;
  return 8;
}

struct Segment {
  double x0, y0, x1, y1;
};

// Liang–Barsky: the part of the segment inside the rectangle, if any.
bool ClipSegment(Segment& s, double left, double top, double right, double bottom) {
  // p and q describe the four edges in the order left, right, top, bottom. A p of 0 means the
  // segment is parallel to that edge, so it lies wholly outside if q is negative. Otherwise r is
  // where the segment crosses the edge: entering crossings raise t0 and leaving ones lower t1.
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x0 - left, right - s.x0, s.y0 - top, bottom - s.y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  // Example: the segment runs from x = -10 to x = 10 with left = 0 and right = 20. The left edge
  // gives t0 = 0.5 and the right edge leaves t1 at 1, so the clipped segment runs from x = 0 to x
  // = 10.
  s = {s.x0 + t0 * dx, s.y0 + t0 * dy, s.x0 + t1 * dx, s.y0 + t1 * dy};
  return true;
}

// Rounds halves upward, including for negatives: -2.5 becomes -2.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The table's decimals for the axis's magnitude, but never fewer than its step needs: a bus
// voltage rippling around 325 V otherwise labels every line "325".
int Decimals(double magnitude, double visibleSpan) {
  return std::max(plot::LabelDecimals(magnitude), plot::NiceRowFor(visibleSpan).decimals);
}

// The widest label of the magnitude's row, widened by the extra decimals.
int LabelColumnWidth(double magnitude, double visibleSpan) {
  // Each extra decimal adds the width of one digit, plus a "." if the row had no decimals at all.
  // A row with no decimals that needs two therefore widens by 9 + 9 + 6 = 24 pixels.
  const auto& row = plot::NiceRowFor(magnitude);
  const int extra = Decimals(magnitude, visibleSpan) - row.decimals;
  return TextWidth(row.widestLabel) + (extra > 0 ? extra * TextWidth("4") + (row.decimals == 0 ? TextWidth(".") : 0) : 0);
}

}  // namespace

int TextWidth(std::string_view text) {
  int width = 0;
  for (const char c : text) width += CharWidth(c);
  return width;
}

// --- Display list --------------------------------------------------------------------------

void CScopePlotInstructions::SetFrame(const PixelRect& rect, uint32_t top, uint32_t bottom) {
  m_frame = rect;
  m_top = top;
  m_bottom = bottom;
}

// Records only axis-aligned lines, relative to the frame's origin; a line that is neither vertical
// nor horizontal is dropped. The stored length is the signed difference y2 - y1 or x2 - x1.
void CScopePlotInstructions::AddLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (x1 == x2)
    m_vertical.push_back({x1 - m_frame.left, y1 - m_frame.top, y2 - y1, colour});
  else if (y1 == y2)
    m_horizontal.push_back({x1 - m_frame.left, y1 - m_frame.top, x2 - x1, colour});
}

void CScopePlotInstructions::AddText(std::string text, int x, int y, uint32_t colour, bool rotated) {
  m_texts.push_back({std::move(text), x, y, colour, rotated});
}

void CScopePlotInstructions::BeginPath(uint32_t colour) { m_paths.push_back({colour, {}, {}}); }

// Points added before the first BeginPath are ignored.
void CScopePlotInstructions::AddPathPoint(int x, int y) {
  if (m_paths.empty()) return;
  m_paths.back().x.push_back(x);
  m_paths.back().y.push_back(y);
}

// The frame and the gradient colours are kept; SetFrame replaces them.
void CScopePlotInstructions::Clear() {
  m_horizontal.clear();
  m_vertical.clear();
  m_texts.clear();
  m_paths.clear();
}

// --- The plot ------------------------------------------------------------------------------

CScopePlot::CScopePlot(int width, int height) : m_width(width), m_height(height) {
  // A new plot starts with slot 1 showing signal 4 and the other slots empty.
  m_slots[0].signal = 4;
  ComputeRanges();
}

// A size below 1 is raised to 1. The ranges are not recomputed here; Draw recomputes them.
void CScopePlot::Resize(int width, int height) {
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
}

void CScopePlot::ClearData() {
  for (auto& slot : m_slots) slot.values.clear();
}

void CScopePlot::SetChannel(int slot, int signal, std::vector<float> values) {
  if (slot < 1 || slot > kChannels) return;
  auto& s = m_slots[static_cast<size_t>(slot - 1)];
  s.signal = signal;
  // Setting signal 0 discards the values, and values beyond kRecordSamples are cut off.
  s.values = signal == 0 ? std::vector<float>{} : std::move(values);
  if (s.values.size() > static_cast<size_t>(kRecordSamples)) s.values.resize(kRecordSamples);
}

void CScopePlot::SetChannelSignal(int slot, int signal) {
  if (slot < 1 || slot > kChannels) return;
  auto& s = m_slots[static_cast<size_t>(slot - 1)];
  // A changed signal drops the old samples, so they are never drawn under the new signal's name.
  // Setting the same signal again keeps them.
  if (s.signal != signal) s.values.clear();
  s.signal = signal;
}

int CScopePlot::ChannelSignal(int slot) const {
  return slot >= 1 && slot <= kChannels ? m_slots[static_cast<size_t>(slot - 1)].signal : 0;
}

const std::vector<float>& CScopePlot::ChannelValues(int slot) const {
  // A static empty vector lets an out-of-range slot still return a valid reference.
  static const std::vector<float> kNone;
  return slot >= 1 && slot <= kChannels ? m_slots[static_cast<size_t>(slot - 1)].values : kNone;
}

void CScopePlot::SetScaling(int slot, const ChannelSettings& settings) {
  if (slot >= 1 && slot <= kChannels) m_slots[static_cast<size_t>(slot - 1)].scaling = settings;
}

void CScopePlot::SetTimeSpan(double seconds) {
  // A span that is zero, negative, infinite or NaN is replaced by RecordedSpanSeconds(250, 1).
  m_span = seconds > 0 && std::isfinite(seconds) ? seconds : RecordedSpanSeconds(250, 1);
  ComputeRanges();
}

// First, each slot's range is taken from its finite values. Next, the slots in one pair are
// widened to their common range. Finally, every axis is rebuilt from these ranges and the current
// span, with manual scaling and zoom applied on top.
void CScopePlot::ComputeRanges() {
  std::array<double, kChannels> lo{}, hi{};
  for (size_t c = 0; c < kChannels; ++c) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const float v : m_slots[c].values)
      if (std::isfinite(v)) low = std::min<double>(low, v), high = std::max<double>(high, v);
    if (low > high) low = 0, high = 100;  // no samples, or none that are numbers
    lo[c] = low;
    hi[c] = high;
  }
  // For example, with signal 1 in slot 1 spanning 0..10 and signal 2 in slot 3 spanning -5..4,
  // both slots get -5..10.
  for (size_t pair = 0; pair < kPairedSignals.size(); ++pair) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (size_t c = 0; c < kChannels; ++c)
      if (PairOf(m_slots[c].signal) == static_cast<int>(pair)) low = std::min(low, lo[c]), high = std::max(high, hi[c]);
    for (size_t c = 0; c < kChannels; ++c)
      if (PairOf(m_slots[c].signal) == static_cast<int>(pair)) lo[c] = low, hi[c] = high;
  }
  for (size_t c = 0; c < kChannels; ++c) {
    auto& axis = m_axes[c];
    // Building a new CPlotAxis would lose the pixel area, so the old area is saved first and set
    // back afterwards.
    const PixelRect area = axis.Area();
    axis = plot::CPlotAxis(0, m_span, lo[c], hi[c], kMarginFraction);
    const auto& scaling = m_slots[c].scaling;
    if (!scaling.autoScale) {
      // Manual scaling spans five scaler steps on each side of the offset. Offset 100 with scaler
      // 20 gives 0..200. A scaler of zero or less gives no positive height, so the automatic range
      // is kept.
      const double top = scaling.offset + static_cast<double>(scaling.scaler) * 5;
      const double bottom = scaling.offset - static_cast<double>(scaling.scaler) * 5;
      if (top - bottom > 0) axis.SetValueRange(bottom, top);
    }
    axis.SetZoom(m_zoom.x0, m_zoom.x1, m_zoom.y0, m_zoom.y1);
    axis.SetArea(area);
  }
}

int CScopePlot::FirstSlotWithSamples() const {
  for (int slot = 1; slot <= kChannels; ++slot)
    if (!m_slots[static_cast<size_t>(slot - 1)].values.empty()) return slot;
  return 0;
}

// Falls back to slot 1 when no slot has a signal, so the returned slot always indexes m_axes.
int CScopePlot::ReferenceSlot() const {
  for (int slot = 1; slot <= kChannels; ++slot)
    if (m_slots[static_cast<size_t>(slot - 1)].signal != 0) return slot;
  return 1;
}

void CScopePlot::Layout(CPlotLayout& layout) {
  // Carving runs top, bottom, then left for slots 4 down to 1 (a title column, then a label column
  // for each), then right. The label width depends on the ranges that ComputeRanges produced.
  layout.Carve("TopBorder", Side::Top, kTextHeight / 2 + 2);
  layout.Carve("TimeAxis", Side::Bottom, kTextHeight + 6);
  layout.Carve("TimeLabels", Side::Bottom, kTextHeight + 4);
  for (int slot = kChannels; slot >= 1; --slot) {
    const auto& s = m_slots[static_cast<size_t>(slot - 1)];
    if (s.signal == 0) continue;
    const auto& axis = m_axes[static_cast<size_t>(slot - 1)];
    const double visible = axis.VisibleValueTop() - axis.VisibleValueBottom();
    layout.Carve("VertAxis" + std::to_string(slot), Side::Left, kTextHeight + 6);
    layout.Carve("VertLabels" + std::to_string(slot), Side::Left, LabelColumnWidth(axis.Value().magnitude, visible) + 10);
  }
  layout.Carve("RightBorder", Side::Right, TextWidth("mn"));
  // Every axis maps into the same graph rectangle, so all curves share one pixel area.
  m_graph = layout.Graph();
  for (auto& axis : m_axes) axis.SetArea(m_graph);
}

void CScopePlot::Draw(CScopePlotInstructions& list) {
  list.Clear();
  list.SetFrame({0, 0, m_width, m_height}, m_colours.topGradient, m_colours.bottomGradient);
  // Ranges must be computed before Layout because the label columns are sized from them. Layout
  // must come before drawing because the grid, labels and curves all use m_graph.
  ComputeRanges();
  CPlotLayout layout("ScopePlot", {0, 0, m_width, m_height});
  Layout(layout);
  DrawGrid(list);
  DrawLabels(list, layout);
  for (int slot = 1; slot <= kChannels; ++slot) {
    if (m_slots[static_cast<size_t>(slot - 1)].values.empty()) continue;
    // The shadow is recorded first, one pixel down and to the right, so the curve is painted over
    // it.
    if (m_colours.shadowPlotLines) DrawCurve(list, slot, 1, 1, m_colours.shadow);
    DrawCurve(list, slot, 0, 0, m_colours.plot[static_cast<size_t>(slot - 1)]);
  }
}

void CScopePlot::DrawGrid(CScopePlotInstructions& list) const {
  const auto& g = m_graph;
  // Both grids follow the reference slot's axis, so the value grid lines match only that slot's
  // scale.
  const auto& axis = m_axes[static_cast<size_t>(ReferenceSlot() - 1)];
  // The comparison is strict, and grid lines on the frame's first or last pixel row or column are
  // left out, because the frame itself is drawn there.
  const auto inside = [&](int pixel, int from, int to) { return pixel > from && pixel < to; };
  if (m_colours.showXGrid) {
    const double a = axis.VisibleTimeStart(), b = axis.VisibleTimeEnd();
    for (const double t : plot::MinorTicks(a, b))
      if (const int x = axis.TimeToPixel(t); inside(x, g.left, g.Right() - 1))
        list.AddLine(x, g.top, x, g.Bottom(), m_colours.minorLine);
    for (const double t : plot::MajorTicks(a, b))
      if (const int x = axis.TimeToPixel(t); inside(x, g.left, g.Right() - 1))
        list.AddLine(x, g.top, x, g.Bottom(), m_colours.majorLine);
  }
  if (m_colours.showYGrid) {
    const double a = axis.VisibleValueBottom(), b = axis.VisibleValueTop();
    for (const double v : plot::MinorTicks(a, b))
      if (const int y = axis.ValueToPixel(v); inside(y, g.top, g.Bottom() - 1))
        list.AddLine(g.left, y, g.Right(), y, m_colours.minorLine);
    for (const double v : plot::MajorTicks(a, b))
      if (const int y = axis.ValueToPixel(v); inside(y, g.top, g.Bottom() - 1))
        list.AddLine(g.left, y, g.Right(), y, m_colours.majorLine);
  }
  // The frame; a thick one doubles each side inwards.
  for (int inset = 0; inset < (m_colours.thinBorder ? 1 : 2); ++inset) {
    list.AddLine(g.left + inset, g.top + inset, g.Right() - inset, g.top + inset, m_colours.majorLine);
    list.AddLine(g.left + inset, g.Bottom() - 1 - inset, g.Right() - inset, g.Bottom() - 1 - inset,
                 m_colours.majorLine);
    list.AddLine(g.left + inset, g.top + inset, g.left + inset, g.Bottom() - inset, m_colours.majorLine);
    list.AddLine(g.Right() - 1 - inset, g.top + inset, g.Right() - 1 - inset, g.Bottom() - inset,
                 m_colours.majorLine);
  }
}

void CScopePlot::DrawText(CScopePlotInstructions& list, const std::string& text, int x, int y, bool rotated) const {
  if (m_colours.shadowLabels) list.AddText(text, x + 1, y + 1, m_colours.shadow, rotated);
  list.AddText(text, x, y, m_colours.text, rotated);
}

void CScopePlot::DrawLabels(CScopePlotInstructions& list, const CPlotLayout& layout) const {
  const auto& timeAxis = m_axes[static_cast<size_t>(ReferenceSlot() - 1)];
  const PixelRect timeLabels = layout.Area("TimeLabels");
  const int timeDecimals =
      Decimals(timeAxis.Time().magnitude, timeAxis.VisibleTimeEnd() - timeAxis.VisibleTimeStart());
  for (const double t : plot::MajorTicks(timeAxis.VisibleTimeStart(), timeAxis.VisibleTimeEnd())) {
    const std::string text = plot::FormatLabel(t, timeDecimals);
    // Each time label is centred on its tick.
    DrawText(list, text, timeAxis.TimeToPixel(t) - TextWidth(text) / 2, timeLabels.top + 2 + kTextAscent, false);
  }
  const PixelRect timeTitle = layout.Area("TimeAxis");
  const std::string title = "Time (sec)";
  DrawText(list, title, timeTitle.left + (timeTitle.width - TextWidth(title)) / 2, timeTitle.top + 3 + kTextAscent,
           false);

  for (int slot = 1; slot <= kChannels; ++slot) {
    const auto& s = m_slots[static_cast<size_t>(slot - 1)];
    if (s.signal == 0) continue;
    const auto& axis = m_axes[static_cast<size_t>(slot - 1)];
    const PixelRect labels = layout.Area("VertLabels" + std::to_string(slot));
    const int decimals = Decimals(axis.Value().magnitude, axis.VisibleValueTop() - axis.VisibleValueBottom());
    for (const double v : plot::MajorTicks(axis.VisibleValueBottom(), axis.VisibleValueTop())) {
      const std::string text = plot::FormatLabel(v, decimals);
      // Value labels are right-aligned 4 pixels inside their column and lowered by half the
      // ascent, so they sit centred on their grid line.
      DrawText(list, text, labels.Right() - 4 - TextWidth(text), axis.ValueToPixel(v) + kTextAscent / 2 - 1, false);
    }
    const PixelRect titleArea = layout.Area("VertAxis" + std::to_string(slot));
    const auto& info = Signal(s.signal);
    const std::string axisTitle = std::string(info.name) + " (" + std::string(info.unit) + ")";
    // Rotated text runs upward from its anchor. Placing the anchor at the middle plus half the
    // text width centres the title vertically in its column.
    DrawText(list, axisTitle, titleArea.left + 3 + kTextAscent,
             titleArea.top + (titleArea.height + TextWidth(axisTitle)) / 2, true);
  }
}

void CScopePlot::DrawCurve(CScopePlotInstructions& list, int slot, int dx, int dy, uint32_t colour) const {
  const auto& values = m_slots[static_cast<size_t>(slot - 1)].values;
  const auto& axis = m_axes[static_cast<size_t>(slot - 1)];
  const int first = FirstSlotWithSamples();
  // Every slot uses the sample count of the first non-empty slot, so all channels share one time
  // scale. Draw calls this only for a non-empty slot, so first is never 0.
  const double n = static_cast<double>(m_slots[static_cast<size_t>(first - 1)].values.size());
  const double pps = axis.PixelsPerSecond(), ppu = axis.PixelsPerUnit();
  const double start = axis.VisibleTimeStart(), top = axis.VisibleValueTop();
  const auto& g = m_graph;
  const double left = g.left, right = g.Right() - 1, upper = g.top, lower = g.Bottom() - 1;
  // Sample i lies at i × span / n seconds: with a span of 1 s and n = 1000, sample 250 is at 0.25
  // s. dx and dy shift the whole curve, which is how the shadow is drawn.
  const auto px = [&](size_t i) { return (i * m_span / n - start) * pps + g.left + dx; };
  const auto py = [&](float v) { return (top - v) * ppu + g.top + dy; };

  bool open = false;
  int lastX = 0, lastY = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    // A non-finite value breaks the curve, and the next drawable segment starts a new path.
    if (!std::isfinite(values[i - 1]) || !std::isfinite(values[i])) {
      open = false;
      continue;
    }
    Segment s{px(i - 1), py(values[i - 1]), px(i), py(values[i])};
    if (!ClipSegment(s, left, upper, right, lower)) {
      open = false;
      continue;
    }
    const int ax = Round(s.x0), ay = Round(s.y0), bx = Round(s.x1), by = Round(s.y1);
    // A segment continues the open path only if its rounded start equals the previous segment's
    // rounded end. Otherwise, such as after clipping or a gap, a new path begins.
    if (!open || ax != lastX || ay != lastY) {
      list.BeginPath(colour);
      list.AddPathPoint(ax, ay);
      open = true;
    }
    // Repeated pixels are skipped, but a path's second point is always added, so even a
    // zero-length segment gives a path of two points.
    if (bx != ax || by != ay || list.Paths().back().x.size() == 1) list.AddPathPoint(bx, by);
    lastX = bx;
    lastY = by;
  }
}

std::string CScopePlot::ReadoutAt(int x) const {
  const auto& axis = m_axes[0];
  const double scale = axis.PixelsPerSecond();
  // The time comes from slot 1's axis whatever the reference slot is. With no horizontal scale,
  // the readout falls back to the start of the visible time.
  const double t = scale > 0 ? (x - m_graph.left) / scale + axis.VisibleTimeStart() : axis.VisibleTimeStart();
  std::string text = plot::FormatLabel(t, 2) + ":";
  for (const auto& slot : m_slots) {
    const auto& values = slot.values;
    if (values.empty()) continue;
    const size_t count = values.size();
    size_t k = 0;
    if (t >= m_span) k = count - 1;
    else if (t > 0) k = static_cast<size_t>(t / m_span * static_cast<double>(count - 1));
    text += "  " + plot::FormatLabel(values[std::min(k, count - 1)], 2);
  }
  return text;
}

}  // namespace scope

/*
 * Turns raw time and signal ranges into plot geometry. WithMargin pads a range, MajorStep picks a
 * step from kNiceNumbers, and the tick and label functions derive grid positions and texts from
 * that step. CPlotAxis maps values to pixels through a visible start and a pixels-per-unit scale,
 * both derived from its ranges, zoom fractions and area. CPlotLayout carves strips off a rectangle
 * in call order and leaves the rest as the graph.
 */
#include "base/PlotAxis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace plot {

namespace {

// Values this far off screen still draw as lines leaving the area, and fit an int.
constexpr double kPixelLimit = 1.0e6;

// NaN maps to 0. Anything else is clamped to ±kPixelLimit and then truncated toward zero, so even
// infinity yields a pixel.
int ToPixel(double pixel) {
  if (std::isnan(pixel)) return 0;
  return static_cast<int>(std::clamp(pixel, -kPixelLimit, kPixelLimit));
}

// Slack for ticks that land on the range's end after rounding of the step sums.
double Slack(double step) { return step * 1e-9; }

bool UsableRange(double a, double b) { return std::isfinite(a) && std::isfinite(b) && b >= a; }

}  // namespace

// A NaN never compares true, so it falls through to the last row; a negative value takes the first
// row.
const NiceNumberRow& NiceRowFor(double value) {
  for (const auto& row : kNiceNumbers)
    if (row.limit >= value) return row;
  return kNiceNumbers.back();
}

double MajorStep(double span) {
  const auto& last = kNiceNumbers.back();
  if (!(span > last.limit) || !std::isfinite(span)) return NiceRowFor(span).step;
  // The table's last decade (1, 2, 5) repeated a decade higher each time.
  for (double scale = 10; std::isfinite(scale); scale *= 10)
    for (size_t row = kNiceNumbers.size() - 3; row < kNiceNumbers.size(); ++row)
      if (span <= kNiceNumbers[row].limit * scale) return kNiceNumbers[row].step * scale;
  // Reached only if scale overflows to infinity before any row fits.
  return span;
}

std::vector<double> MajorTicks(double a, double b) {
  std::vector<double> ticks;
  if (!UsableRange(a, b)) return ticks;
  const double step = MajorStep(b - a);
  // fmod keeps the sign of a, so first is a multiple of step at or below a positive a, and at or
  // above a negative one. Example: a = 0.3, b = 7.8 gives step 1 and first 0, which is dropped,
  // then ticks 1 to 7.
  const double first = a - std::fmod(a, step);
  for (int k = 0;; ++k) {
    const double tick = first + k * step;
    if (tick > b + Slack(step)) break;
    if (tick >= a - Slack(step)) ticks.push_back(tick);
  }
  return ticks;
}

std::vector<double> MinorTicks(double a, double b) {
  std::vector<double> ticks;
  if (!UsableRange(a, b)) return ticks;
  const double step = MajorStep(b - a);
  const double minor = step / 5;
  // Starting one step lower covers a negative a, where first lies above a. Example: a = −7, b = 5
  // gives step 2 and base −8; −6.8 and −6.4 are kept, and −6.0 (k = 5) is skipped as a major tick.
  const double base = a - std::fmod(a, step) - step;
  for (int k = 1;; ++k) {
    const double tick = base + k * minor;
    if (tick > b + Slack(step)) break;
    if (k % 5 != 0 && tick >= a - Slack(step)) ticks.push_back(tick);
  }
  return ticks;
}

std::string FormatLabel(double value, int decimals) {
  if (!std::isfinite(value)) return "?";
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // Example: −0.004 at 2 decimals formats as "-0.00", which is returned as "0.00".
  const bool onlyZeros = text.find_first_not_of("-0.") == std::string::npos;
  if (onlyZeros && text.front() == '-') text.erase(0, 1);
  return text;
}

AxisRange WithMargin(double lo, double hi, double fraction) {
  // A NaN, infinite or reversed range collapses to 0..0, which the flat case below widens to
  // −1..1.
  if (!UsableRange(lo, hi)) lo = 0, hi = 0;
  if (hi == lo) {  // a flat signal still needs a span to scale by
    lo -= 1;
    hi += 1;
  }
  // Example: lo = hi = 5 with fraction 0.02 becomes 4..6, the margin is 0.04, and the result is
  // 3.96..6.04 with magnitude 6.04.
  const double margin = (hi - lo) * fraction;
  AxisRange range;
  range.lo = lo - margin;
  range.hi = hi + margin;
  range.magnitude = std::max(std::fabs(range.lo), std::fabs(range.hi));
  return range;
}

CPlotAxis::CPlotAxis(double timeLo, double timeHi, double valueLo, double valueHi,
                     double marginFraction)
    : m_margin(marginFraction),
      m_time(WithMargin(timeLo, timeHi, marginFraction)),
      m_value(WithMargin(valueLo, valueHi, marginFraction)) {}

void CPlotAxis::SetValueRange(double lo, double hi) { m_value = WithMargin(lo, hi, m_margin); }

void CPlotAxis::SetZoom(double x0, double x1, double y0, double y1) {
  m_x0 = x0;
  m_x1 = x1;
  m_y0 = y0;
  m_y1 = y1;
}

double CPlotAxis::VisibleTimeStart() const { return m_time.lo + m_x0 * m_time.Span(); }
double CPlotAxis::VisibleTimeEnd() const { return m_time.lo + m_x1 * m_time.Span(); }
double CPlotAxis::VisibleValueTop() const { return m_value.hi - m_y0 * m_value.Span(); }
double CPlotAxis::VisibleValueBottom() const { return m_value.hi - m_y1 * m_value.Span(); }

double CPlotAxis::PixelsPerSecond() const {
  const double visible = VisibleTimeEnd() - VisibleTimeStart();
  // A zero or reversed zoom window gives 0 here, so TimeToPixel ignores t and PixelToTime returns
  // the visible start.
  return visible > 0 ? m_area.width / visible : 0;
}

double CPlotAxis::PixelsPerUnit() const {
  const double visible = VisibleValueTop() - VisibleValueBottom();
  return visible > 0 ? m_area.height / visible : 0;
}

int CPlotAxis::TimeToPixel(double t) const {
  return ToPixel((t - VisibleTimeStart()) * PixelsPerSecond() + m_area.left + 0.5);
}

int CPlotAxis::ValueToPixel(double v) const {
  // Screen y grows downwards, so the distance is measured from the visible top.
  return ToPixel((VisibleValueTop() - v) * PixelsPerUnit() + m_area.top + 0.5);
}

double CPlotAxis::PixelToTime(int x) const {
  const double scale = PixelsPerSecond();
  return scale > 0 ? (x - m_area.left) / scale + VisibleTimeStart() : VisibleTimeStart();
}

CPlotLayout::CPlotLayout(std::string name, const PixelRect& whole)
    : m_name(std::move(name)), m_whole(whole), m_rest(whole) {}

// Each strip is cut from what earlier carves left and never exceeds it. Example: with whole 0,0
// 400×300, Carve Top 20 gives 0,0 400×20 and leaves 0,20 400×280.
PixelRect CPlotLayout::Carve(std::string name, Side side, int size) {
  size = std::max(0, size);
  PixelRect strip = m_rest;
  switch (side) {
    case Side::Top:
      strip.height = std::min(size, m_rest.height);
      m_rest.top += strip.height;
      m_rest.height -= strip.height;
      break;
    case Side::Bottom:
      strip.height = std::min(size, m_rest.height);
      strip.top = m_rest.Bottom() - strip.height;
      m_rest.height -= strip.height;
      break;
    case Side::Left:
      strip.width = std::min(size, m_rest.width);
      m_rest.left += strip.width;
      m_rest.width -= strip.width;
      break;
    case Side::Right:
      strip.width = std::min(size, m_rest.width);
      strip.left = m_rest.Right() - strip.width;
      m_rest.width -= strip.width;
      break;
  }
  m_areas.push_back({std::move(name), strip});
  return strip;
}

PixelRect CPlotLayout::Area(std::string_view name) const {
  // "Graph" and the layout's own name are checked first, so a carved area with either name is
  // never returned; among duplicate names the first carved wins.
  if (name == "Graph") return m_rest;
  if (name == m_name) return m_whole;
  for (const auto& area : m_areas)
    if (area.name == name) return area.rect;
  return {};
}

}  // namespace plot

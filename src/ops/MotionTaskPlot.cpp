/*
 * Turns a motion task into a velocity-over-time picture and paints it on any plot painter. Build
 * does all the work: it converts the task (and, with show-linked, its followers) into profile
 * points, using PGEARI/PGEARO as units per revolution. It fits an axis to the points' ranges and
 * carves title, label and border strips off the canvas edges, leaving the graph area the axis maps
 * into. Draw only reads what Build left, so Build must run first.
 */
#include "ops/MotionTaskPlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/SettingsStore.h"
#include "params/MotionTaskTable.h"

namespace {

constexpr const char* kTitle = "Motion Task Profile";
constexpr const char* kTimeTitle = "Time (sec)";
constexpr const char* kVelocityTitle = "Velocity (RPM)";
constexpr int kLoopMarkOffset = 8;
constexpr int kCurveWidth = 2;
constexpr int kPad = 4;

}  // namespace

// A null store keeps every default. Only the five keys of kMotionTaskColourKeys are loaded, each
// into the member its pointer-to-member names, so the two background colours always keep their
// defaults.
MotionTaskPlotColours MotionTaskPlotColours::Load(CSettingsStore* settings) {
  MotionTaskPlotColours c;
  if (settings == nullptr) return c;
  for (const auto& entry : kMotionTaskColourKeys) settings->ExchangeColour(ExchangeDirection::Load, entry.key, c.*entry.colour);
  return c;
}

// Sizes pass through Points, which halves them with small fonts by integer division: 18 becomes 9,
// 8 becomes 4.
plot::Font CMotionTaskPlot::TitleFont() const { return {"Times Roman", Points(18), true}; }
plot::Font CMotionTaskPlot::AxisTitleFont() const { return {"Arial", Points(12), true}; }
plot::Font CMotionTaskPlot::LabelFont() const { return {"Arial", Points(8), true}; }

void CMotionTaskPlot::Build(const Input& in) {
  m_width = std::max(0, in.width);
  m_height = std::max(0, in.height);
  m_smallFonts = in.smallFonts;
  m_colours = in.colours;
  // A zero PGEARO gives scale 0, which the profile builder rejects, so only an empty graph is
  // drawn; PGEARI 2000 over PGEARO 2 gives 1000 units per revolution.
  const double scale = in.pgearo != 0.0 ? in.pgeari / in.pgearo : 0.0;
  // A missing table is replaced by an empty one so the builder always gets a reference; a missing
  // record gives an empty profile, whose ranges fall back to 0..1 s and 0..1000 RPM.
  static const CMotionTaskTable kNoTasks;
  const CMotionTaskTable& table = in.table != nullptr ? *in.table : kNoTasks;
  m_profile = in.record != nullptr ? BuildMotionTaskProfile(*in.record, table, in.showLinked, scale) : MotionTaskProfile{};
  const auto r = m_profile.PointRanges();
  m_axis = plot::CPlotAxis(r.timeMin, r.timeMax, r.velocityMin, r.velocityMax, kMarginFraction);

  // The velocity label column is as wide as the widest label the ticks will get.
  const int velocityDecimals = plot::LabelDecimals(m_axis.Value().magnitude);
  int velocityLabelWidth = 0;
  for (const double tick : plot::MajorTicks(m_axis.Value().lo, m_axis.Value().hi))
    velocityLabelWidth =
        std::max(velocityLabelWidth, plot::TextExtent(plot::FormatLabel(tick, velocityDecimals), LabelFont()).width);

  m_layout = plot::CPlotLayout("MTplot", {0, 0, m_width, m_height});
  // Each strip is its text's height plus kPad (4 px); the velocity title's strip also uses the
  // height, not the width, because that title is drawn rotated.
  m_layout.Carve("Title", plot::Side::Top, plot::TextExtent(kTitle, TitleFont()).height + kPad);
  m_layout.Carve("TimeTitle", plot::Side::Bottom, plot::TextExtent(kTimeTitle, AxisTitleFont()).height + kPad);
  m_layout.Carve("VelocityTitle", plot::Side::Left, plot::TextExtent(kVelocityTitle, AxisTitleFont()).height + kPad);
  m_layout.Carve("TimeLabels", plot::Side::Bottom, plot::TextExtent("0.00", LabelFont()).height + kPad);
  m_layout.Carve("VelocityLabels", plot::Side::Left, velocityLabelWidth + kPad);
  // The right border leaves room for the half of a time label, centred on a tick at the graph's
  // right edge, that reaches past the graph.
  m_layout.Carve("RightBorder", plot::Side::Right, plot::TextExtent("mn", LabelFont()).width);
  // Half a label above the graph, so the top label is not cut.
  m_layout.Carve("TopBorder", plot::Side::Top, plot::TextExtent("0", LabelFont()).height / 2);
  // The axis maps into the graph area only once every strip is carved; ticks, labels and the curve
  // all take their pixels from it.
  m_axis.SetArea(m_layout.Graph());
}

plot::Point CMotionTaskPlot::PixelOf(const ProfilePoint& p) const {
  return {m_axis.TimeToPixel(p.time), m_axis.ValueToPixel(p.velocity)};
}

// Painting order sets the stacking: background first, the curve last so no grid line crosses over
// it.
void CMotionTaskPlot::Draw(plot::IPlotPainter& painter) const {
  painter.FillGradient({0, 0, m_width, m_height}, m_colours.backgroundTop, m_colours.backgroundBottom);
  DrawTitles(painter);
  DrawLabelsAndGrid(painter);
  DrawCurve(painter);
}

void CMotionTaskPlot::DrawTitles(plot::IPlotPainter& painter) const {
  // Gives the top-left corner that centres `size` in `area`: a 150 px text in a 400 px strip
  // starting at x 0 starts at x 125.
  const auto centred = [](const plot::PixelRect& area, plot::Size size) {
    return plot::Point{area.left + (area.width - size.width) / 2, area.top + (area.height - size.height) / 2};
  };
  const auto title = m_layout.Area("Title");
  painter.Text(kTitle, centred(title, plot::TextExtent(kTitle, TitleFont())), TitleFont(), m_colours.title, false);
  const auto timeTitle = m_layout.Area("TimeTitle");
  painter.Text(kTimeTitle, centred(timeTitle, plot::TextExtent(kTimeTitle, AxisTitleFont())), AxisTitleFont(),
               m_colours.title, false);
  const auto velocityTitle = m_layout.Area("VelocityTitle");
  const auto extent = plot::TextExtent(kVelocityTitle, AxisTitleFont());
  // Width and height are swapped because the last argument draws the text rotated, so it takes as
  // much width as the text is tall.
  painter.Text(kVelocityTitle, centred(velocityTitle, {extent.height, extent.width}), AxisTitleFont(), m_colours.title,
               true);
}

void CMotionTaskPlot::DrawLabelsAndGrid(plot::IPlotPainter& painter) const {
  const plot::PixelRect graph = m_layout.Graph();
  const plot::Font font = LabelFont();
  const auto& time = m_axis.Time();
  const auto& value = m_axis.Value();
  const int timeDecimals = plot::LabelDecimals(time.magnitude);
  const int valueDecimals = plot::LabelDecimals(value.magnitude);
  const auto timeLabels = m_layout.Area("TimeLabels");
  const auto valueLabels = m_layout.Area("VelocityLabels");
  const auto timeTicks = plot::MajorTicks(time.lo, time.hi);
  const auto valueTicks = plot::MajorTicks(value.lo, value.hi);

  for (const double t : timeTicks) {
    const std::string text = plot::FormatLabel(t, timeDecimals);
    const auto size = plot::TextExtent(text, font);
    // Each time label is centred under its tick, 2 px (half of kPad) below the top of its strip.
    painter.Text(text, {m_axis.TimeToPixel(t) - size.width / 2, timeLabels.top + kPad / 2}, font, m_colours.title, false);
  }
  for (const double v : valueTicks) {
    const std::string text = plot::FormatLabel(v, valueDecimals);
    const auto size = plot::TextExtent(text, font);
    // Velocity labels are right-aligned 2 px inside their strip and centred vertically on their
    // tick line.
    painter.Text(text, {valueLabels.Right() - kPad / 2 - size.width, m_axis.ValueToPixel(v) - size.height / 2}, font,
                 m_colours.title, false);
  }
  for (const double t : timeTicks) {
    const int x = m_axis.TimeToPixel(t);
    painter.Line({x, graph.top}, {x, graph.Bottom()}, m_colours.line, 1, plot::PenStyle::kSolid);
  }
  for (const double v : valueTicks) {
    const int y = m_axis.ValueToPixel(v);
    painter.Line({graph.left, y}, {graph.Right(), y}, m_colours.line, 1, plot::PenStyle::kSolid);
  }
  for (const double t : plot::MinorTicks(time.lo, time.hi)) {
    const int x = m_axis.TimeToPixel(t);
    painter.Line({x, graph.top}, {x, graph.Bottom()}, m_colours.tickMark, 1, plot::PenStyle::kSolid);
  }
  for (const double v : plot::MinorTicks(value.lo, value.hi)) {
    const int y = m_axis.ValueToPixel(v);
    painter.Line({graph.left, y}, {graph.Right(), y}, m_colours.tickMark, 1, plot::PenStyle::kSolid);
  }
}

void CMotionTaskPlot::DrawCurve(plot::IPlotPainter& painter) const {
  if (m_profile.points.empty()) return;
  std::vector<plot::Point> curve;
  std::vector<plot::Point> shadow;
  for (const auto& p : m_profile.points) {
    curve.push_back(PixelOf(p));
    // The shadow is the curve moved one pixel right and down; drawn first, it shows only along the
    // curve's lower right side.
    shadow.push_back({curve.back().x + 1, curve.back().y + 1});
  }
  painter.Polyline(shadow, m_colours.shadow, kCurveWidth);
  painter.Polyline(curve, m_colours.plotLine, kCurveWidth);
  const plot::Point last = curve.back();
  // The loop mark is a dotted line from 8 px above and left of the curve's end back to the point
  // where the repeated task was first reached; -1 means no loop.
  if (m_profile.loopPoint >= 0 && static_cast<size_t>(m_profile.loopPoint) < curve.size())
    painter.Line({last.x - kLoopMarkOffset, last.y - kLoopMarkOffset}, curve[static_cast<size_t>(m_profile.loopPoint)],
                 m_colours.plotLine, 1, plot::PenStyle::kDotted);
  // A link to an empty slot is marked with a question mark just right of and above the curve's
  // end.
  if (m_profile.brokenLink) {
    const auto size = plot::TextExtent("?", LabelFont());
    painter.Text("?", {last.x + 2, last.y - size.height}, LabelFont(), m_colours.plotLine, false);
  }
}

std::string MotionTaskPlotSvg(const CMotionTaskPlot::Input& input) {
  CMotionTaskPlot plot;
  plot.Build(input);
  plot::CSvgPlotPainter svg(input.width, input.height);
  plot.Draw(svg);
  return svg.Document();
}

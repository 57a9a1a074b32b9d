/*
 * Draws motion task plots into a painter that records every call, then checks the order, colours,
 * font sizes and positions of those calls and the SVG output. CRecordingPainter turns each
 * IPlotPainter call into a Call, and Of filters them by kind while keeping the order. Task and
 * InputFor build a 640×480 plot of a 600 RPM task with equal ramps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ops/MotionTaskPlot.h"
#include "params/MotionTaskTable.h"

namespace {

struct Call {
  std::string kind;  // fill, line, dotted, polyline, text
  std::string text;
  uint32_t colour = 0;
  int width = 0;
  bool rotated = false;
  int points = 0;
  std::vector<plot::Point> at;
};

class CRecordingPainter : public plot::IPlotPainter {
 public:
  std::vector<Call> calls;
  // Only the top colour of the gradient is recorded.
  void FillGradient(const plot::PixelRect&, uint32_t top, uint32_t) override { calls.push_back({"fill", "", top, 0, false, 0, {}}); }
  void Line(plot::Point a, plot::Point b, uint32_t colour, int width, plot::PenStyle style) override {
    calls.push_back({style == plot::PenStyle::kDotted ? "dotted" : "line", "", colour, width, false, 0, {a, b}});
  }
  void Polyline(std::span<const plot::Point> points, uint32_t colour, int width) override {
    calls.push_back({"polyline", "", colour, width, false, 0, {points.begin(), points.end()}});
  }
  void Text(std::string_view text, plot::Point at, const plot::Font& font, uint32_t colour, bool rotated) override {
    calls.push_back({"text", std::string(text), colour, 0, rotated, font.points, {at}});
  }
  // The pointers point into calls and stay valid only until calls grows again.
  std::vector<const Call*> Of(const std::string& kind) const {
    std::vector<const Call*> found;
    for (const auto& c : calls)
      if (c.kind == kind) found.push_back(&c);
    return found;
  }
};

CMotionTask Task(int number, int64_t position, int next) {
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = position;
  t.velocity = 600;
  t.acceleration = 6000;
  t.deceleration = 6000;
  t.nextTask = static_cast<uint16_t>(next);
  // The next task number is put into the control word as well as into nextTask.
  t.controlWord = CMotionTask::ComposeControlWord(MotionMoveType::kRelativeWithMemory, MotionEndCondition::kNone, next, 0);
  return t;
}

CMotionTaskPlot::Input InputFor(const CMotionTask& task, const CMotionTaskTable& table) {
  CMotionTaskPlot::Input in;
  in.record = &task;
  in.table = &table;
  in.pgeari = 65536;
  in.pgearo = 1;
  in.width = 640;
  in.height = 480;
  return in;
}

TEST(MotionTaskPlot, DrawsTitlesLabelsGridThenTheCurveWithItsShadow) {
  CMotionTaskTable table;
  table.Set(Task(1, 131072, 0));
  const CMotionTask task = table.Get(1);
  CMotionTaskPlot plot;
  plot.Build(InputFor(task, table));
  CRecordingPainter painter;
  plot.Draw(painter);
  const MotionTaskPlotColours colours;
  // The first four calls are fixed: the background, the title at 18 points, the time axis title
  // and the rotated velocity axis title.
  ASSERT_GE(painter.calls.size(), 4u);
  EXPECT_EQ(painter.calls[0].kind, "fill");
  EXPECT_EQ(painter.calls[1].text, "Motion Task Profile");
  EXPECT_EQ(painter.calls[1].points, 18);
  EXPECT_EQ(painter.calls[2].text, "Time (sec)");
  EXPECT_EQ(painter.calls[3].text, "Velocity (RPM)");
  EXPECT_TRUE(painter.calls[3].rotated);
  // Time runs 0..0.3 s (plus 3 %): labels with two decimals, velocity 0..600 RPM without.
  std::vector<std::string> labels;
  for (const auto* c : painter.Of("text")) labels.push_back(c->text);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "0.10"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "600"), labels.end());
  const auto curves = painter.Of("polyline");
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0]->colour, colours.shadow);
  EXPECT_EQ(curves[1]->colour, colours.plotLine);
  EXPECT_EQ(curves[1]->width, 2);
  ASSERT_EQ(curves[0]->at.size(), curves[1]->at.size());
  // The shadow is the same curve one pixel right and one pixel down.
  EXPECT_EQ(curves[0]->at[2].x, curves[1]->at[2].x + 1);
  EXPECT_EQ(curves[0]->at[2].y, curves[1]->at[2].y + 1);
  EXPECT_EQ(&painter.calls.back(), curves[1]) << "the curve is drawn last";
  // The peak lies higher on screen than the rest level, inside the graph.
  const auto graph = plot.Area("Graph");
  // Point 1 is the peak and point 3 lies on the rest level; a higher point on screen has the
  // smaller y.
  EXPECT_LT(curves[1]->at[1].y, curves[1]->at[3].y);
  EXPECT_GE(curves[1]->at[1].y, graph.top);
  // No dotted mark, since task 1 links to no next task.
  EXPECT_TRUE(painter.Of("dotted").empty());
}

TEST(MotionTaskPlot, LoopAndBrokenLinkMarks) {
  CMotionTaskTable table;
  // Task 1 links to itself; task 2 links to task 9, which the table does not hold.
  table.Set(Task(1, 131072, 1));
  table.Set(Task(2, 131072, 9));
  CRecordingPainter loop;
  CMotionTaskPlot plot;
  const CMotionTask first = table.Get(1);
  plot.Build(InputFor(first, table));
  plot.Draw(loop);
  const auto dotted = loop.Of("dotted");
  ASSERT_EQ(dotted.size(), 1u);
  const auto curve = loop.Of("polyline").back()->at;
  // The loop mark runs from 8 pixels left of and above the curve's last point to the x of its
  // first point.
  EXPECT_EQ(dotted[0]->at[0].x, curve.back().x - 8);
  EXPECT_EQ(dotted[0]->at[0].y, curve.back().y - 8);
  EXPECT_EQ(dotted[0]->at[1].x, curve[0].x);

  CRecordingPainter broken;
  const CMotionTask second = table.Get(2);
  plot.Build(InputFor(second, table));
  plot.Draw(broken);
  // A link to a task the table lacks ends the drawing with a ? in the curve's colour.
  EXPECT_EQ(broken.calls.back().text, "?");
  EXPECT_EQ(broken.calls.back().colour, MotionTaskPlotColours{}.plotLine);
}

TEST(MotionTaskPlot, SmallFontsHalveEverySize) {
  CMotionTaskTable table;
  const CMotionTask task = Task(1, 131072, 0);
  auto in = InputFor(task, table);
  in.smallFonts = true;
  CMotionTaskPlot plot;
  plot.Build(in);
  CRecordingPainter painter;
  plot.Draw(painter);
  // The title's 18 points become 9, the axis titles 6 and the last label 4.
  EXPECT_EQ(painter.calls[1].points, 9);
  EXPECT_EQ(painter.calls[2].points, 6);
  EXPECT_EQ(painter.Of("text").back()->points, 4);
}

TEST(MotionTaskPlot, SvgDocumentHasCrLfLinesAndEscapedText) {
  CMotionTaskTable table;
  const CMotionTask task = Task(1, -131072, 0);
  const std::string svg = MotionTaskPlotSvg(InputFor(task, table));
  // The document opens with the XML declaration and closes with the svg end tag, each line ending
  // in CR LF.
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg "));
  EXPECT_TRUE(svg.ends_with("</svg>\r\n"));
  size_t lines = 0;
  for (size_t i = 0; i < svg.size(); ++i) {
    if (svg[i] != '\n') continue;
    ++lines;
    // Every line feed must follow a carriage return.
    ASSERT_TRUE(i > 0 && svg[i - 1] == '\r') << "line " << lines;
  }
  // A position of -131072 gives a negative velocity, labelled -600.
  EXPECT_NE(svg.find(">-600</text>"), std::string::npos) << "negative velocities are labelled";
  EXPECT_NE(svg.find("rotate(-90"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#FF0000\""), std::string::npos) << "0x000000FF is red";
  plot::CSvgPlotPainter painter(10, 10);
  painter.Text("<a & \"b\">", {0, 0}, {"Arial", 8, true}, 0, false);
  // Each of <, &, " and > in text is replaced by its XML entity.
  EXPECT_NE(painter.Document().find("&lt;a &amp; &quot;b&quot;&gt;"), std::string::npos);
}

}  // namespace

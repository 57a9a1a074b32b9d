/*
 * Tests the plot axis helpers in namespace plot. The nice-number table picks a tick step, a
 * decimal count and a widest label from a span, and major and minor ticks are generated from it.
 * Labels are formatted with a point in any locale. CPlotAxis widens its ranges by a margin and
 * maps values to pixels within the zoom window. CPlotLayout carves named strips off the edges of a
 * rectangle and leaves the rest as the graph.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/PlotAxis.h"
#include "common/ScopedLocale.h"

namespace {

using namespace plot;

// A span of 0.21 still gets step 0.02, but 0.22 moves on to 0.05. Spans past the last row, such as
// 1e9, reuse that row's step of 5e6.
TEST(NiceNumbers, RowIsTheFirstWhoseLimitCoversTheSpan) {
  const struct {
    double span;
    double step;
    int decimals;
    std::string_view widest;
  } cases[] = {
      {0.1, 0.02, 2, "4.44"},   {0.21, 0.02, 2, "4.44"},     {0.22, 0.05, 2, "4.44"},
      {1.0, 0.1, 1, "4.4"},     {10, 1, 0, "44"},            {10.5, 2, 0, "44"},
      {150, 20, 0, "-444"},     {250, 25, 0, "-444"},        {3000, 400, 0, "-4444"},
      {5e7, 5e6, 0, "-44444444"}, {1e9, 5e6, 0, "-44444444"},
  };
  for (const auto& c : cases) {
    const auto& row = NiceRowFor(c.span);
    EXPECT_EQ(row.step, c.step) << c.span;
    EXPECT_EQ(row.decimals, c.decimals) << c.span;
    EXPECT_EQ(row.widestLabel, c.widest) << c.span;
  }
}

// Past the table the step grows by tenfold jumps: 4e8 gives 5e7 and 6e7 gives 1e7. Even a span of
// 3.4e38 keeps between 2 and 11 ticks.
TEST(NiceNumbers, StepBeyondTheTableGrowsByDecadesSoTicksStayFew) {
  EXPECT_EQ(MajorStep(5e7), 5e6);
  EXPECT_EQ(MajorStep(4e8), 5e7);
  EXPECT_EQ(MajorStep(6e7), 1e7);
  for (const double span : {6e7, 1e12, 3.4e38}) {
    const auto ticks = MajorTicks(-span / 2, span / 2);
    EXPECT_GE(ticks.size(), 2u) << span;
    EXPECT_LE(ticks.size(), 11u) << span;
  }
}

TEST(NiceNumbers, MajorTicksStartAtAMultipleOfTheStepInsideTheRange) {
  const struct {
    double a, b;
    std::vector<double> ticks;
  } cases[] = {
      {0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {-0.2, 10.3, {0, 2, 4, 6, 8, 10}},           // span 10.5: step 2
      {-3.3, 3.3, {-3, -2, -1, 0, 1, 2, 3}},       // fmod keeps the sign of a
      {3.3, 9.9, {4, 5, 6, 7, 8, 9}},              // no tick below the visible start
      {-510, 510, {-500, -400, -300, -200, -100, 0, 100, 200, 300, 400, 500}},
  };
  for (const auto& c : cases) {
    const auto ticks = MajorTicks(c.a, c.b);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.a << ".." << c.b;
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << i;
  }
}

// Span 2 uses step 0.2, so minor ticks fall every 0.04. That gives four inside each of the 10
// major intervals, 40 in all.
TEST(NiceNumbers, MinorTicksFillFifthsBetweenMajorsOnly) {
  const auto minor = MinorTicks(0, 2);  // step 0.2 → minor 0.04
  ASSERT_FALSE(minor.empty());
  EXPECT_NEAR(minor.front(), 0.04, 1e-12);
  for (const double tick : minor) {
    // The 1e-9 shift moves a tick lying on a major multiple to a remainder near 0 instead of just
    // under 0.2, so the check catches it.
    const double inStep = std::fmod(tick + 1e-9, 0.2);
    EXPECT_GT(inStep, 1e-6) << tick << " lies on a major tick";
    EXPECT_LE(tick, 2 + 1e-9);
  }
  EXPECT_EQ(minor.size(), 40u);
}

// Reversed, NaN and infinite ends all yield empty tick lists.
TEST(NiceNumbers, BadRangesGiveNoTicks) {
  const double nan = std::nan("");
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{
           {5, 1}, {nan, 1}, {0, INFINITY}, {-INFINITY, 0}}) {
    EXPECT_TRUE(MajorTicks(a, b).empty());
    EXPECT_TRUE(MinorTicks(a, b).empty());
  }
}

// The German locale writes decimal commas, yet labels must use a point. Tiny negatives such as
// -1e-17 and -0.04 print without a minus sign, and NaN prints "?".
TEST(NiceNumbers, LabelsUseThePointWhateverTheLocaleAndNoNegativeZero) {
  ScopedLocale german("de_DE.UTF-8");
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {0.25, 2, "0.25"}, {-1.5, 1, "-1.5"}, {1000, 0, "1000"},     {-1e-17, 2, "0.00"},
      {-0.04, 1, "0.0"}, {2.5, 0, "2"},     {NAN, 1, "?"},         {-3.14159, 2, "-3.14"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLabel(c.value, c.decimals), c.text) << c.value;
}

TEST(PlotAxis, RangesCarryTheMarginAndTheLargerMagnitude) {
  // The margin is 0.02 of each span: 0.512 × 0.02 = 0.01024 on each side of time, and 1000 × 0.02
  // = 20 on each side of value. The magnitude is the larger absolute end, 520.
  const CPlotAxis axis(0, 0.512, -500, 500, 0.02);
  EXPECT_NEAR(axis.Time().lo, -0.01024, 1e-12);
  EXPECT_NEAR(axis.Time().hi, 0.52224, 1e-12);
  EXPECT_NEAR(axis.Value().lo, -520, 1e-9);
  EXPECT_NEAR(axis.Value().hi, 520, 1e-9);
  EXPECT_NEAR(axis.Value().magnitude, 520, 1e-9);
  EXPECT_EQ(LabelDecimals(axis.Time().magnitude), 2);  // 0.52 s: row 0.6
}

TEST(PlotAxis, AFlatSignalStillGetsASpan) {
  // A zero-height range is widened so that it straddles the value 7.
  const CPlotAxis axis(0, 1, 7, 7, 0.02);
  EXPECT_GT(axis.Value().Span(), 0);
  EXPECT_LT(axis.Value().lo, 7);
  EXPECT_GT(axis.Value().hi, 7);
}

TEST(PlotAxis, PixelsFollowTheZoomWindowAndValuesGrowUpwards) {
  CPlotAxis axis(0, 1, 0, 100, 0);
  // The area starts at left 10, top 20, and is 1000 wide and 500 high. Time 0..1 maps to pixels
  // 10..1010, value 100 maps to the top at 20 and value 0 to the bottom at 520, and pixel 510 maps
  // back to time 0.5.
  axis.SetArea({10, 20, 1000, 500});
  EXPECT_EQ(axis.TimeToPixel(0), 10);
  EXPECT_EQ(axis.TimeToPixel(1), 1010);
  EXPECT_EQ(axis.ValueToPixel(100), 20);
  EXPECT_EQ(axis.ValueToPixel(0), 520);
  EXPECT_NEAR(axis.PixelToTime(510), 0.5, 1e-12);

  // Time 0.5..1 now fills 1000 pixels, so 0.75 lands at 510 and a second spans 2000 pixels. Values
  // 0..50 now fill the height, so 50 is at the top.
  axis.SetZoom(0.5, 1.0, 0.5, 1.0);  // right half, lower half
  EXPECT_EQ(axis.TimeToPixel(0.5), 10);
  EXPECT_EQ(axis.TimeToPixel(0.75), 510);
  EXPECT_EQ(axis.ValueToPixel(50), 20);
  EXPECT_EQ(axis.ValueToPixel(0), 520);
  EXPECT_EQ(axis.PixelsPerSecond(), 2000);
}

TEST(PlotAxis, FarOffValuesDoNotOverflowThePixel) {
  CPlotAxis axis(0, 1, 0, 1, 0);
  axis.SetArea({0, 0, 100, 100});
  // Extreme values land beyond the area's edges without overflowing the int, and NaN maps to 0.
  EXPECT_LT(axis.ValueToPixel(3.4e38), 0);
  EXPECT_GT(axis.ValueToPixel(-3.4e38), 100);
  EXPECT_EQ(axis.ValueToPixel(std::nan("")), 0);
}

// Each Carve takes its strip from what is left. The bottom strips of 20 and 16 leave a height of
// 564. The left strips of 18 and 40 put the graph at x 58, and the 12-pixel right strip leaves 800
// - 58 - 12 = 730 for the graph. An unknown name gives an all-zero rectangle, and the layout's own
// name gives the full one.
TEST(PlotLayout, AreasAreCarvedInOrderAndTheRestIsTheGraph) {
  CPlotLayout layout("ScopePlot", {0, 0, 800, 600});
  layout.Carve("TimeAxis", Side::Bottom, 20);
  layout.Carve("TimeLabels", Side::Bottom, 16);
  layout.Carve("VertAxis2", Side::Left, 18);
  layout.Carve("VertLabels2", Side::Left, 40);
  layout.Carve("RightBorder", Side::Right, 12);
  const struct {
    std::string_view name;
    PixelRect rect;
  } cases[] = {
      {"TimeAxis", {0, 580, 800, 20}},    {"TimeLabels", {0, 564, 800, 16}},
      {"VertAxis2", {0, 0, 18, 564}},     {"VertLabels2", {18, 0, 40, 564}},
      {"RightBorder", {788, 0, 12, 564}}, {"Graph", {58, 0, 730, 564}},
      {"ScopePlot", {0, 0, 800, 600}},    {"Nowhere", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto r = layout.Area(c.name);
    EXPECT_EQ(r.left, c.rect.left) << c.name;
    EXPECT_EQ(r.top, c.rect.top) << c.name;
    EXPECT_EQ(r.width, c.rect.width) << c.name;
    EXPECT_EQ(r.height, c.rect.height) << c.name;
  }
}

// A strip is clamped to the space that remains (80 becomes 50), and a negative size becomes 0.
TEST(PlotLayout, AStripNeverTakesMoreThanIsLeft) {
  CPlotLayout layout("Small", {0, 0, 50, 40});
  EXPECT_EQ(layout.Carve("Wide", Side::Left, 80).width, 50);
  EXPECT_EQ(layout.Graph().width, 0);
  EXPECT_EQ(layout.Carve("Negative", Side::Top, -5).height, 0);
}

}  // namespace

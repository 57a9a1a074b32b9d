#pragma once

// Axes shared by the scope plot and the motion task profile plot: value ranges with a margin,
// nice-number ticks, label texts, the mapping of values to pixels under a zoom window, and
// the named-area layout that carves a picture into titles, labels and the graph.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace plot {

struct NiceNumberRow {
  double limit;                 // the row serves spans (or magnitudes) up to this value
  double step;                  // major tick step
  int decimals;                 // digits after the point in labels
  std::string_view widestLabel; // sizes the label column
};

inline constexpr std::array<NiceNumberRow, 28> kNiceNumbers{{
    {0.21, 0.02, 2, "4.44"},          {0.6, 0.05, 2, "4.44"},
    {1.1, 0.1, 1, "4.4"},             {2.1, 0.2, 1, "4.4"},
    {5.1, 0.5, 1, "4.4"},             {10, 1, 0, "44"},
    {20, 2, 0, "44"},                 {50, 5, 0, "444"},
    {100, 10, 0, "444"},              {200, 20, 0, "-444"},
    {250, 25, 0, "-444"},             {500, 50, 0, "-444"},
    {1100, 100, 0, "-4444"},          {2100, 200, 0, "-4444"},
    {3100, 400, 0, "-4444"},          {4100, 500, 0, "-4444"},
    {10000, 1000, 0, "-44444"},       {20000, 2000, 0, "-44444"},
    {50000, 5000, 0, "-44444"},       {100000, 10000, 0, "-444444"},
    {200000, 20000, 0, "-444444"},    {500000, 50000, 0, "-444444"},
    {1000000, 100000, 0, "-4444444"}, {2000000, 200000, 0, "-4444444"},
    {5000000, 500000, 0, "-4444444"}, {10000000, 1000000, 0, "-44444444"},
    {20000000, 2000000, 0, "-44444444"}, {50000000, 5000000, 0, "-44444444"},
}};

// First row whose limit is at least `value`; the last row beyond the table.
const NiceNumberRow& NiceRowFor(double value);

// Major tick step for a visible span: the table's step, grown by decades beyond the last row
// so that a wild range (a drive sending 1e30) still gives a handful of ticks.
double MajorStep(double span);

// Major ticks of the visible range a..b: multiples of the step starting at a − fmod(a, step),
// kept only where they lie inside a..b. Empty for an empty or non-finite range.
std::vector<double> MajorTicks(double a, double b);

// Minor grid positions: four between two major ticks (fifths of the step), inside a..b.
std::vector<double> MinorTicks(double a, double b);

// "%.*f" in the C locale, whatever the process locale; a value that rounds to zero has no sign.
std::string FormatLabel(double value, int decimals);

// Decimals for labels of an axis whose largest end magnitude is m.
inline int LabelDecimals(double magnitude) { return NiceRowFor(magnitude).decimals; }

struct AxisRange {
  double lo = 0;
  double hi = 1;
  double magnitude = 1;  // the larger |end|, for label formatting
  double Span() const { return hi - lo; }
};

// lo..hi widened by fraction × (hi − lo) at both ends.
AxisRange WithMargin(double lo, double hi, double fraction);

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool Contains(int x, int y) const { return x >= left && x < Right() && y >= top && y < Bottom(); }
};

// One axis object: time and value ranges with their margins, a zoom window given as fractions
// of the full ranges, and the pixel area it maps onto. Values grow upwards on screen.
class CPlotAxis {
 public:
  CPlotAxis() = default;
  CPlotAxis(double timeLo, double timeHi, double valueLo, double valueHi, double marginFraction);

  void SetValueRange(double lo, double hi);
  void SetZoom(double x0, double x1, double y0, double y1);
  void SetArea(const PixelRect& area) { m_area = area; }

  const AxisRange& Time() const { return m_time; }
  const AxisRange& Value() const { return m_value; }
  const PixelRect& Area() const { return m_area; }

  double VisibleTimeStart() const;
  double VisibleTimeEnd() const;
  double VisibleValueTop() const;
  double VisibleValueBottom() const;
  double PixelsPerSecond() const;
  double PixelsPerUnit() const;

  // (value − visible start) × scale + origin + 0.5, truncated; far-off values are held at a
  // distance that still draws as a line leaving the area instead of overflowing an int.
  int TimeToPixel(double t) const;
  int ValueToPixel(double v) const;
  double PixelToTime(int x) const;

 private:
  double m_margin = 0.02;
  AxisRange m_time;
  AxisRange m_value;
  double m_x0 = 0, m_x1 = 1, m_y0 = 0, m_y1 = 1;
  PixelRect m_area;
};

enum class Side { Top, Bottom, Left, Right };

// Named areas carved off the edges of one rectangle, in the order they are added; whatever is
// left is the area named "Graph".
class CPlotLayout {
 public:
  CPlotLayout(std::string name, const PixelRect& whole);

  PixelRect Carve(std::string name, Side side, int size);
  // The named area; "Graph" is the remainder, the layout's own name the whole rectangle.
  // An unknown name gives an empty rectangle.
  PixelRect Area(std::string_view name) const;
  const PixelRect& Graph() const { return m_rest; }

 private:
  struct Named {
    std::string name;
    PixelRect rect;
  };
  std::string m_name;
  PixelRect m_whole;
  PixelRect m_rest;
  std::vector<Named> m_areas;
};

}  // namespace plot

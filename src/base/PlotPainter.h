#pragma once

// The one painting layer of the plots: the plots draw through IPlotPainter, and each back end
// (the Qt painter for windows and JPEG files, SVG text for files) turns the calls into its own
// output, so a window and a file drawn from the same plot cannot differ. Text extents come from
// one estimate, not from a back end's fonts, so every back end lays the plot out alike.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/PlotAxis.h"

namespace plot {

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Font {
  std::string family;
  int points = 10;
  bool bold = true;
};

enum class PenStyle { kSolid, kDotted };

// Fonts are given in points of a 96 dpi display.
inline int FontPixels(int points) { return points * 4 / 3; }

// The box a text takes in `font`, for layout; generous rather than tight.
Size TextExtent(std::string_view text, const Font& font);

// Colours are 0x00BBGGRR.
class IPlotPainter {
 public:
  virtual ~IPlotPainter() = default;
  virtual void FillGradient(const PixelRect& rect, uint32_t top, uint32_t bottom) = 0;
  virtual void Line(Point from, Point to, uint32_t colour, int width, PenStyle style) = 0;
  virtual void Polyline(std::span<const Point> points, uint32_t colour, int width) = 0;
  // (x, y) is the top left of the text's box as it appears; a rotated text is turned by -90°
  // and reads upwards, its box as wide as the font is high.
  virtual void Text(std::string_view text, Point topLeft, const Font& font, uint32_t colour, bool rotated) = 0;
};

// "#RRGGBB" of a 0x00BBGGRR colour.
std::string SvgColour(uint32_t colour);

// Collects the calls as an SVG document (CR LF line ends).
class CSvgPlotPainter : public IPlotPainter {
 public:
  CSvgPlotPainter(int width, int height);

  void FillGradient(const PixelRect& rect, uint32_t top, uint32_t bottom) override;
  void Line(Point from, Point to, uint32_t colour, int width, PenStyle style) override;
  void Polyline(std::span<const Point> points, uint32_t colour, int width) override;
  void Text(std::string_view text, Point topLeft, const Font& font, uint32_t colour, bool rotated) override;

  std::string Document() const;

 private:
  void Append(const std::string& element);
  int m_width;
  int m_height;
  int m_gradients = 0;
  std::string m_body;
};

}  // namespace plot

#pragma once

#include "base/PlotPainter.h"

class QPainter;

// The plots' painting layer on a QPainter: a window, or a QImage saved as JPEG.
class CQtPlotPainter : public plot::IPlotPainter {
 public:
  explicit CQtPlotPainter(QPainter& painter) : m_painter(painter) {}

  void FillGradient(const plot::PixelRect& rect, uint32_t top, uint32_t bottom) override;
  void Line(plot::Point from, plot::Point to, uint32_t colour, int width, plot::PenStyle style) override;
  void Polyline(std::span<const plot::Point> points, uint32_t colour, int width) override;
  void Text(std::string_view text, plot::Point topLeft, const plot::Font& font, uint32_t colour, bool rotated) override;

 private:
  QPainter& m_painter;
};

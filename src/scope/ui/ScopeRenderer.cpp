/*
 * Turns a scope display list into pixels. The background gradient and the texts are painted with
 * QPainter, then the painter is ended and the grid lines and curve paths are written straight into
 * the image's 32-bit scanlines with an integer line drawer. WriteScopePlotJpeg wraps this for use
 * without a window: it makes an offscreen QGuiApplication when none exists, renders the picture
 * and hands it to the JPEG writer.
 */
#include "scope/ui/ScopeRenderer.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/ui/JpegFile.h"

namespace {

// Colours are stored with red in the low byte and blue in bits 16–23, so 0x0000FF gives pure red.
QColor ToColour(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QFont PlotFont() {
  QFont font("Arial");
  font.setPixelSize(14);
  font.setBold(true);
  return font;
}

// One-pixel solid lines straight into the 32-bit scanlines (Bresenham): many times faster
// than the painter's general stroker for thousands of short curve segments.
class CPixelLines {
 public:
  // The stride is counted in 32-bit pixels, because bytesPerLine can exceed width * 4. The image
  // must be Format_RGB32 for these writes to line up.
  explicit CPixelLines(QImage& image)
      : m_bits(reinterpret_cast<uint32_t*>(image.bits())),
        m_stride(static_cast<int>(image.bytesPerLine() / 4)),
        m_width(image.width()),
        m_height(image.height()) {}

  // Bresenham over all octants, with both endpoints drawn. Tracing (0,0) to (3,1): dx 3, dy -1,
  // error 2, which plots (0,0), (1,0), (2,1), (3,1).
  void Line(int x0, int y0, int x1, int y1, uint32_t rgb) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
      Plot(x0, y0, rgb);
      if (x0 == x1 && y0 == y1) return;
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }

 private:
  void Plot(int x, int y, uint32_t rgb) {
    // Each pixel is clipped on its own, so lines partly outside the image draw only their visible
    // part.
    if (x >= 0 && y >= 0 && x < m_width && y < m_height) m_bits[static_cast<size_t>(y) * m_stride + x] = rgb;
  }
  uint32_t* m_bits;
  int m_stride, m_width, m_height;
};

// Reorders the stored colour into 0xFFRRGGBB for Format_RGB32; 0x0000FF becomes 0xFFFF0000.
uint32_t ToRgb32(uint32_t bgr) { return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF); }

}  // namespace

void RenderScopeList(const scope::CScopePlotInstructions& list, QImage& image) {
  const auto& frame = list.Frame();
  // The image is reallocated only when its size or format differs. A zero frame size still yields
  // a 1×1 image.
  if (image.width() != frame.width || image.height() != frame.height || image.format() != QImage::Format_RGB32)
    image = QImage(std::max(frame.width, 1), std::max(frame.height, 1), QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, frame.top, 0, frame.top + frame.height);
  gradient.setColorAt(0, ToColour(list.TopColour()));
  gradient.setColorAt(1, ToColour(list.BottomColour()));
  painter.fillRect(QRect(frame.left, frame.top, frame.width, frame.height), gradient);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(PlotFont());
  for (const auto& t : list.Texts()) {
    painter.setPen(ToColour(t.colour));
    const QString text = QString::fromStdString(t.text);
    if (!t.rotated) {
      painter.drawText(t.x, t.y, text);
      continue;
    }
    painter.save();
    painter.translate(t.x, t.y);
    painter.rotate(-90);
    painter.drawText(0, 0, text);
    painter.restore();
  }
  // The painter is ended before the raw pixel writes, so its text and gradient are finished before
  // the scanlines are changed directly.
  painter.end();
  // Grid first, curves last, as the list orders them; texts never overlap the graph.
  CPixelLines pixels(image);
  // Grid lines are given relative to the frame's corner, and length counts pixels including both
  // ends. Paths are used as absolute image coordinates.
  for (const auto& l : list.VerticalLines())
    pixels.Line(frame.left + l.x, frame.top + l.y, frame.left + l.x, frame.top + l.y + l.length - 1, ToRgb32(l.colour));
  for (const auto& l : list.HorizontalLines())
    pixels.Line(frame.left + l.x, frame.top + l.y, frame.left + l.x + l.length - 1, frame.top + l.y, ToRgb32(l.colour));
  for (const auto& p : list.Paths())
    for (size_t i = 1; i < p.x.size(); ++i) pixels.Line(p.x[i - 1], p.y[i - 1], p.x[i], p.y[i], ToRgb32(p.colour));
}

bool WriteScopePlotJpeg(const std::string& path, const scope::CScopePlot& plot,
                        const scope::CScopePlotInstructions& list, std::string& message) {
  // Fonts need a GUI application; one made here lives for this picture only.
  std::optional<QGuiApplication> application;
  int argc = 3;
  // The offscreen platform lets fonts load with no display attached.
  char name[] = "z520ctl", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  // An existing application is reused; one made here is destroyed when the function returns.
  if (QGuiApplication::instance() == nullptr) application.emplace(argc, argv);
  // RenderScopeList reallocates this image if the list's frame has a different size.
  QImage image(plot.Width(), plot.Height(), QImage::Format_RGB32);
  RenderScopeList(list, image);
  return WriteJpegFile(image, path, message);
}

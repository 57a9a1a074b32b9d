#include "scope/ui/ScopeRenderer.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <memory>
#include <optional>
#include <vector>

#include "base/AtomicFile.h"

namespace {

constexpr int kJpegQuality = 92;

QColor ToColour(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QFont PlotFont() {
  QFont font("Arial");
  font.setPixelSize(14);
  font.setBold(true);
  return font;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg into memory, so the file is replaced atomically like every other export. libjpeg
// reports a fatal error by calling error_exit, which jumps back here (its documented way).
bool EncodeJpeg(const QImage& source, std::string& bytes) {
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
  };
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bytes.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

}  // namespace

void RenderScopeList(const scope::CScopePlotInstructions& list, QImage& image) {
  const auto& frame = list.Frame();
  if (image.width() != frame.width || image.height() != frame.height)
    image = QImage(std::max(frame.width, 1), std::max(frame.height, 1), QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, frame.top, 0, frame.top + frame.height);
  gradient.setColorAt(0, ToColour(list.TopColour()));
  gradient.setColorAt(1, ToColour(list.BottomColour()));
  painter.fillRect(QRect(frame.left, frame.top, frame.width, frame.height), gradient);
  for (const auto& l : list.VerticalLines()) {
    painter.setPen(ToColour(l.colour));
    painter.drawLine(frame.left + l.x, frame.top + l.y, frame.left + l.x, frame.top + l.y + l.length - 1);
  }
  for (const auto& l : list.HorizontalLines()) {
    painter.setPen(ToColour(l.colour));
    painter.drawLine(frame.left + l.x, frame.top + l.y, frame.left + l.x + l.length - 1, frame.top + l.y);
  }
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
  QPolygon polygon;
  for (const auto& p : list.Paths()) {
    polygon.resize(static_cast<int>(p.x.size()));
    for (size_t i = 0; i < p.x.size(); ++i) polygon.setPoint(static_cast<int>(i), p.x[i], p.y[i]);
    painter.setPen(ToColour(p.colour));
    painter.drawPolyline(polygon);
  }
}

bool WriteJpegFile(const QImage& image, const std::string& path, std::string& message) {
  std::string bytes;
  if (!EncodeJpeg(image, bytes)) {
    message = "Unable to encode the plot as JPEG for " + path;
    return false;
  }
  if (const auto error = ReplaceFileAtomically(path, bytes)) {
    message = "Unable to open JPEG file " + path + " (" + error.message() + ")";
    return false;
  }
  return true;
}

bool WriteScopePlotJpeg(const std::string& path, const scope::CScopePlot& plot,
                        const scope::CScopePlotInstructions& list, std::string& message) {
  // Fonts need a GUI application; one made here lives for this picture only.
  std::optional<QGuiApplication> application;
  int argc = 3;
  char name[] = "z520ctl", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  if (QGuiApplication::instance() == nullptr) application.emplace(argc, argv);
  QImage image(plot.Width(), plot.Height(), QImage::Format_RGB32);
  RenderScopeList(list, image);
  return WriteJpegFile(image, path, message);
}

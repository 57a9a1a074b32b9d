/*
 * Carries out the plots' drawing calls on a borrowed QPainter, turning packed colours, plot points
 * and plot fonts into Qt types; each call sets the pen or font it needs itself.
 */
#include "base/ui/QtPlotPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <vector>

namespace {

// Red sits in the low byte, then green, then blue: 0x0000FF is pure red.
QColor ColourOf(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

void CQtPlotPainter::FillGradient(const plot::PixelRect& r, uint32_t top, uint32_t bottom) {
  QLinearGradient gradient(0, r.top, 0, r.Bottom());
  gradient.setColorAt(0, ColourOf(top));
  gradient.setColorAt(1, ColourOf(bottom));
  m_painter.fillRect(QRect(r.left, r.top, r.width, r.height), gradient);
}

void CQtPlotPainter::Line(plot::Point from, plot::Point to, uint32_t colour, int width, plot::PenStyle style) {
  m_painter.setPen(QPen(ColourOf(colour), width, style == plot::PenStyle::kDotted ? Qt::DotLine : Qt::SolidLine));
  m_painter.drawLine(from.x, from.y, to.x, to.y);
}

void CQtPlotPainter::Polyline(std::span<const plot::Point> points, uint32_t colour, int width) {
  QPolygon polygon;
  for (const auto& p : points) polygon << QPoint(p.x, p.y);
  m_painter.setPen(QPen(ColourOf(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  m_painter.drawPolyline(polygon);
}

void CQtPlotPainter::Text(std::string_view text, plot::Point topLeft, const plot::Font& font, uint32_t colour,
                          bool rotated) {
  QFont qfont(QString::fromStdString(font.family));
  qfont.setPixelSize(plot::FontPixels(font.points));
  qfont.setBold(font.bold);
  m_painter.setFont(qfont);
  m_painter.setPen(ColourOf(colour));
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const int ascent = QFontMetrics(qfont).ascent();
  if (!rotated) {
    // drawText places text on its baseline, so adding the ascent puts the text's top at topLeft.y.
    m_painter.drawText(topLeft.x, topLeft.y + ascent, qtext);
    return;
  }
  m_painter.save();
  // After the -90 degree turn the text reads upward from topLeft.y plus its width, its top edge
  // toward topLeft.x, filling the box unrotated text would fill turned on its side.
  m_painter.translate(topLeft.x + ascent, topLeft.y + plot::TextExtent(text, font).width);
  m_painter.rotate(-90);
  m_painter.drawText(0, 0, qtext);
  m_painter.restore();
}

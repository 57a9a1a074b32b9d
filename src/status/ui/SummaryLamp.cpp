/*
 * Paints the fault summary as a round lamp of fixed size; SetSummary maps the summary to a colour
 * and repaints only when that colour changes.
 */
#include "status/ui/SummaryLamp.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

// The summary colours are Windows-style 0x00BBGGRR values.
QColor ColourOf(FaultSummary summary) {
  const uint32_t bgr = SummaryColour(summary);
  if (bgr == 0) return {0x90, 0x90, 0x90};
  // Bytes are taken low to high as red, green and blue: 0x00336699 gives red 0x99, green 0x66 and
  // blue 0x33.
  return {static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF)};
}

}  // namespace

DSummaryLamp::DSummaryLamp(QWidget* parent) : QWidget(parent), m_colour(ColourOf(FaultSummary::kCommDown)) {
  setFixedSize(kDiameter, kDiameter);
}

void DSummaryLamp::SetSummary(FaultSummary summary) {
  const QColor colour = ColourOf(summary);
  if (colour == m_colour) return;
  m_colour = colour;
  update();
}

void DSummaryLamp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient glow(QPointF(width() * 0.4, height() * 0.4), width() * 0.6);
  glow.setColorAt(0, m_colour.lighter(160));
  glow.setColorAt(1, m_colour.darker(130));
  painter.setBrush(glow);
  painter.setPen(QPen(m_colour.darker(170), 1.5));
  // The 2-pixel inset keeps the 1.5-pixel outline inside the widget.
  painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

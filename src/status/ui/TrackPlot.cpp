/*
 * Draws up to three series against a 30-second sweep onto a kept pixmap. AddSample stores points
 * and flags a full redraw when a sweep restarts or a range grows. Flush then either redraws the
 * whole pixmap or draws just the new segments and asks for a repaint of their strip. paintEvent
 * only copies the pixmap to the screen, building it first if none exists.
 */
#include "status/ui/TrackPlot.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kMargin = 6;
constexpr int kLegendHeight = 18;
const QColor kColours[] = {QColor(0, 110, 220), QColor(210, 60, 30), QColor(20, 150, 60)};

}  // namespace

CTrackPlot::CTrackPlot(QWidget* parent) : QWidget(parent) {
  // paintEvent fills its whole region from the pixmap, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (size_t i = 0; i < kSeries; ++i) m_series[i].colour = kColours[i];
}

void CTrackPlot::SetSeriesName(size_t series, const QString& name) {
  if (series >= kSeries || m_series[series].name == name) return;
  Series& s = m_series[series];
  // A renamed series starts empty with no range, keeping its colour.
  s = Series{name, s.colour, {}, 0, 0.0, 0.0, false};
  m_needsFullRedraw = true;
  Flush();
}

void CTrackPlot::Clear() {
  for (auto& s : m_series) s = Series{s.name, s.colour, {}, 0, 0.0, 0.0, false};
  m_needsFullRedraw = true;
  Flush();
}

void CTrackPlot::AddSample(size_t series, double seconds, double value) {
  if (series >= kSeries || !std::isfinite(value) || !std::isfinite(seconds)) return;
  // A sample past the sweep's end or before its start begins a new sweep at the multiple of 30 s
  // at or below it: 75 s starts a sweep at 60 s and is stored at 15 s. All series are emptied, but
  // their ranges are kept.
  if (seconds >= m_sweepStart + kSweepSeconds || seconds < m_sweepStart) {
    m_sweepStart = std::floor(seconds / kSweepSeconds) * kSweepSeconds;
    for (auto& s : m_series) {
      s.points.clear();
      s.drawn = 0;
    }
    m_needsFullRedraw = true;
  }
  Series& s = m_series[series];
  if (!s.ranged || value < s.low || value > s.high) {
    // Grow with room to spare, so a slowly rising value does not redraw the plot every sample.
    const double low = s.ranged ? std::min(s.low, value) : value;
    const double high = s.ranged ? std::max(s.high, value) : value;
    // A first value of 10 gives span max(0, 1) = 1, so the range is 9.75 to 10.25; a first value
    // of 0 falls back to 1e-6, so the range is never empty.
    const double span = std::max(high - low, std::max(std::abs(value) * 0.1, 1e-6));
    s.low = low - 0.25 * span;
    s.high = high + 0.25 * span;
    s.ranged = true;
    m_needsFullRedraw = true;
  }
  // Points are stored relative to the sweep start; nothing is drawn until Flush.
  s.points.emplace_back(seconds - m_sweepStart, value);
}

QRectF CTrackPlot::PlotArea() const {
  return QRectF(kMargin, kMargin + kLegendHeight, width() - 2 * kMargin, height() - 2 * kMargin - kLegendHeight);
}

QPointF CTrackPlot::Map(const Series& s, const QPointF& point) const {
  const QRectF area = PlotArea();
  const double x = area.left() + area.width() * point.x() / kSweepSeconds;
  // Screen y grows downward, so low maps to the bottom of the area.
  const double y = area.bottom() - area.height() * (point.y() - s.low) / (s.high - s.low);
  return {x, y};
}

void CTrackPlot::DrawFrame(QPainter& painter) {
  painter.fillRect(rect(), palette().base());
  const QRectF area = PlotArea();
  painter.setPen(QPen(palette().mid().color(), 0, Qt::DotLine));
  // Five dotted lines split the sweep into six 5-second columns; three more split the height into
  // quarters.
  for (int i = 1; i < 6; ++i) {
    const double x = area.left() + area.width() * i / 6.0;
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  for (int i = 1; i < 4; ++i) {
    const double y = area.top() + area.height() * i / 4.0;
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  painter.setPen(palette().text().color());
  painter.drawRect(area);
  // Legend: each series' name with the range its own scale spans.
  double x = kMargin;
  for (const auto& s : m_series) {
    if (s.name.isEmpty()) continue;
    const QString text = s.ranged ? QString("%1  %2 .. %3").arg(s.name).arg(s.low, 0, 'g', 5).arg(s.high, 0, 'g', 5) : s.name;
    painter.setPen(s.colour);
    painter.drawText(QPointF(x, kMargin + kLegendHeight - 5), text);
    x += painter.fontMetrics().horizontalAdvance(text) + 18;
  }
  painter.setPen(palette().text().color());
  painter.drawText(QRectF(area.right() - 120, kMargin, 120, kLegendHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QString("%1 s sweep").arg(kSweepSeconds, 0, 'f', 0));
}

void CTrackPlot::RedrawAll() {
  // The pixmap is sized in device pixels so lines stay sharp on scaled screens.
  const qreal ratio = devicePixelRatioF();
  m_pixmap = QPixmap(size() * ratio);
  m_pixmap.setDevicePixelRatio(ratio);
  QPainter painter(&m_pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawFrame(painter);
  painter.setClipRect(PlotArea());
  for (auto& s : m_series) {
    if (s.points.size() >= 2) {
      painter.setPen(QPen(s.colour, 1.5));
      std::vector<QPointF> mapped;
      mapped.reserve(s.points.size());
      for (const auto& p : s.points) mapped.push_back(Map(s, p));
      painter.drawPolyline(mapped.data(), static_cast<int>(mapped.size()));
    }
    // Every series, even one too short to draw, is marked fully drawn.
    s.drawn = s.points.size();
  }
  ++m_fullRedraws;
  m_needsFullRedraw = false;
  update();
}

void CTrackPlot::DrawNewSegments() {
  QPainter painter(&m_pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(PlotArea());
  QRectF dirty;
  for (auto& s : m_series) {
    if (s.points.size() < 2 || s.drawn >= s.points.size()) {
      // With one point, drawn becomes 1, so the next sample joins it; drawn never moves backward
      // here.
      s.drawn = std::max(s.drawn, std::min<size_t>(s.points.size(), 1));
      continue;
    }
    // Starting one point before the first undrawn one joins the new segment to the line already
    // drawn.
    const size_t first = s.drawn == 0 ? 0 : s.drawn - 1;
    std::vector<QPointF> mapped;
    for (size_t i = first; i < s.points.size(); ++i) mapped.push_back(Map(s, s.points[i]));
    painter.setPen(QPen(s.colour, 1.5));
    painter.drawPolyline(mapped.data(), static_cast<int>(mapped.size()));
    for (const auto& p : mapped) dirty |= QRectF(p, QSizeF(1, 1));
    s.drawn = s.points.size();
  }
  if (dirty.isNull()) return;
  ++m_partialUpdates;
  // The strip is padded 3 pixels for the 1.5-pixel pen and antialiasing.
  update(dirty.adjusted(-3, -3, 3, 3).toAlignedRect());
}

void CTrackPlot::Flush() {
  // An unsized widget draws nothing; the flags and points wait for the next Flush or resize.
  if (width() <= 0 || height() <= 0) return;
  if (m_needsFullRedraw || m_pixmap.isNull())
    RedrawAll();
  else
    DrawNewSegments();
}

void CTrackPlot::paintEvent(QPaintEvent* event) {
  if (m_pixmap.isNull()) RedrawAll();
  QPainter painter(this);
  // The event rectangle is logical while the pixmap is in device pixels, so the source is scaled
  // by the pixmap's ratio.
  painter.drawPixmap(event->rect(), m_pixmap, QRectF(QPointF(event->rect().topLeft()) * m_pixmap.devicePixelRatio(),
                                                     QSizeF(event->rect().size()) * m_pixmap.devicePixelRatio()));
}

void CTrackPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The pixmap's size no longer matches, so Flush redraws everything.
  m_needsFullRedraw = true;
  Flush();
}

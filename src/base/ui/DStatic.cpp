/*
 * Draws text parsed into markup runs, giving each run its own font and colour. On every size query
 * and every paint, MeasureRuns makes one metrics entry per run, in run order, and the markup
 * layout functions use these entries to place lines and runs. DrawRun then draws each run from its
 * top-left point. The text is parsed only when it changes, but fonts are rebuilt from the widget's
 * font each time, so a font change shows on the next paint.
 */
#include "base/ui/DStatic.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QStyle>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

// The colour is kept as 0x00BBGGRR: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
QColor ToQColor(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Subscripts and superscripts are five sixths of the control's font. Pixel sizes keep to
// whole pixels; point sizes scale exactly, so the ratio holds at every screen scale.
void ReduceForShiftedText(QFont& font) {
  // A 12 px font becomes 10 px, and a 1 px font would round to 0, so it stays at 1. A 9 pt font
  // becomes 7.5 pt.
  if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, font.pixelSize() * 5 / 6));
  else
    font.setPointSizeF(font.pointSizeF() * 5.0 / 6.0);
}

QString DisplayText(const MarkupRun& run) {
  // A symbol run shows its symbol's text, even if the run also carries text.
  if (run.symbol != MarkupSymbol::None) {
    const std::string_view utf8 = MarkupSymbolUtf8(run.symbol);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }
  return QString::fromStdString(run.text);
}

bool DrawsSomething(const MarkupRun& run) { return run.symbol != MarkupSymbol::None || !run.text.empty(); }

}  // namespace

DStatic::DStatic(QWidget* parent) : DStatic(QString(), parent) {}

DStatic::DStatic(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text), m_runs(ParseMarkup(text.toStdString())) {}

void DStatic::setText(const QString& text) {
  // An equal text keeps the parsed runs and asks for no new layout.
  if (text == m_text) return;
  m_text = text;
  m_runs = ParseMarkup(m_text.toStdString());
  // The size hint follows the text, so layouts must be told that it changed.
  updateGeometry();
  update();
}

void DStatic::setAlignment(Qt::Alignment alignment) {
  if (alignment == m_alignment) return;
  // The size hint does not depend on alignment, so a repaint is enough.
  m_alignment = alignment;
  update();
}

QSize DStatic::sizeHint() const {
  const std::vector<MarkupRunMetrics> metrics = MeasureRuns();
  const int width = MarkupTextWidth(m_runs, metrics);
  const int height = PlaceMarkupLines(m_runs, metrics, fontMetrics().lineSpacing()).Height();
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// The text is never wrapped or elided, so it needs all of its size.
QSize DStatic::minimumSizeHint() const { return sizeHint(); }

void DStatic::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect();
  const std::vector<MarkupRunMetrics> metrics = MeasureRuns();
  LayoutMarkupLines(m_runs, metrics, area.width(), HorizontalAlignment());
  const MarkupVerticalLayout vertical = PlaceMarkupLines(m_runs, metrics, fontMetrics().lineSpacing());
  // A superscript on the first line reaches above the line's top; the block is placed by its
  // full extent so that it is not cut off.
  const int firstLineTop = BlockTop(vertical.Height()) - vertical.top;

  QPainter painter(this);
  // Metrics and runs share one index, because MeasureRuns pushes one entry per run in order.
  for (std::size_t i = 0; i < m_runs.size(); ++i)
    DrawRun(painter, m_runs[i], QPoint(area.left() + m_runs[i].x, firstLineTop + vertical.runTops[i]));
}

QFont DStatic::RunFont(const MarkupStyle& style) const {
  QFont runFont = font();
  runFont.setWeight(style.bold ? QFont::Bold : QFont::Normal);
  runFont.setItalic(style.italic);
  if (style.IsRaisedOrLowered()) ReduceForShiftedText(runFont);
  return runFont;
}

// Disabled text is grey whatever the markup asks for, so it never looks active.
QColor DStatic::RunColour(const MarkupStyle& style) const {
  if (!isEnabled()) return palette().color(QPalette::Disabled, foregroundRole());
  if (style.hasColour) return ToQColor(style.colour);
  return palette().color(foregroundRole());
}

std::vector<MarkupRunMetrics> DStatic::MeasureRuns() const {
  std::vector<MarkupRunMetrics> metrics;
  metrics.reserve(m_runs.size());
  for (const MarkupRun& run : m_runs) {
    const QFontMetrics runMetrics(RunFont(run.style), this);
    metrics.push_back({.width = runMetrics.horizontalAdvance(DisplayText(run)),
                       .averageCharWidth = runMetrics.averageCharWidth(),
                       .lineHeight = runMetrics.lineSpacing()});
  }
  return metrics;
}

MarkupAlignment DStatic::HorizontalAlignment() const {
  // Right is tested before centre, so both flags together go right; justify, or no horizontal flag
  // at all, draws left.
  const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), m_alignment) & Qt::AlignHorizontal_Mask;
  if (horizontal & Qt::AlignRight) return MarkupAlignment::Right;
  if (horizontal & Qt::AlignHCenter) return MarkupAlignment::Centre;
  return MarkupAlignment::Left;
}

int DStatic::BlockTop(int blockHeight) const {
  const QRect area = contentsRect();
  // spare is negative when the block is taller than the area. With top 0, height 20 and a block of
  // 30, bottom gives -10 and centre gives -5, so the block reaches above the area.
  const int spare = area.height() - blockHeight;
  if (m_alignment & Qt::AlignBottom) return area.top() + spare;
  if (m_alignment & Qt::AlignVCenter) return area.top() + spare / 2;
  return area.top();
}

void DStatic::DrawRun(QPainter& painter, const MarkupRun& run, QPoint topLeft) const {
  // Runs with neither a symbol nor text are skipped before any font is built.
  if (!DrawsSomething(run)) return;
  const QFont runFont = RunFont(run.style);
  painter.setFont(runFont);
  painter.setPen(RunColour(run.style));
  const QFontMetrics runMetrics(runFont, this);
  // drawText takes the baseline, so the ascent of the run's own font is added to the run's top.
  painter.drawText(QPoint(topLeft.x(), topLeft.y() + runMetrics.ascent()), DisplayText(run));
}

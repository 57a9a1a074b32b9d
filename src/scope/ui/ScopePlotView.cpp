/*
 * A widget that shows a scope::CScopePlot by drawing the plot's instruction list into an
 * off-screen bitmap only when Invalidate has marked it dirty, then copying that bitmap on each
 * paint and adding the dotted cursor line and the zoom rectangle on top. The mouse drives three
 * modes. In None the cursor follows the pointer. In CursorPlaced a left click fixes the cursor,
 * and arrow keys move it one pixel at a time. In Zooming a Ctrl+left drag draws a rectangle, and
 * releasing the button, leaving the widget or leaving the graph maps that rectangle into a new
 * plot zoom window. Readout text for the cursor goes out through the onReadout callback.
 */
#include "scope/ui/ScopePlotView.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "scope/ui/ScopeRenderer.h"

namespace {
constexpr int kSmallestZoom = 10;  // pixels; a smaller rectangle is a slip of the hand
}

CScopePlotView::CScopePlotView(scope::CScopePlot& plot, QWidget* parent) : QWidget(parent), m_plot(plot) {
  // Without tracking, move events would arrive only while a button is held, and the cursor could
  // not follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent covers the widget with the bitmap, so Qt is told not to clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(400, 240);
}

void CScopePlotView::Invalidate() {
  m_dirty = true;
  update();
}

void CScopePlotView::Redraw() {
  if (!m_dirty) return;
  m_dirty = false;
  // The plot is resized to the widget before drawing, so the instruction list and the bitmap match
  // the current size.
  m_plot.Resize(width(), height());
  m_plot.Draw(m_list);
  RenderScopeList(m_list, m_bitmap);
  ++m_curveRedraws;
  // New curves change the values under the cursor, so the readout is taken again at the same x.
  if (m_cursorX >= 0) ShowCursor(m_cursorX);
}

void CScopePlotView::ResetZoom() {
  m_plot.SetZoom({});
  m_mode = Mode::None;
  m_follow = true;
  m_rubber = {};
  Invalidate();
}

void CScopePlotView::paintEvent(QPaintEvent*) {
  Redraw();
  QPainter painter(this);
  painter.drawImage(0, 0, m_bitmap);
  QPen dotted(Qt::white, 1, Qt::DotLine);
  painter.setPen(dotted);
  const auto& g = m_plot.GraphArea();
  // The line runs from the graph area's top row down to Bottom() - 1.
  if (m_cursorX >= 0) painter.drawLine(m_cursorX, g.top, m_cursorX, g.Bottom() - 1);
  if (m_mode == Mode::Zooming && !m_rubber.isNull()) painter.drawRect(m_rubber.normalized());
}

void CScopePlotView::resizeEvent(QResizeEvent*) { Invalidate(); }

bool CScopePlotView::InGraph(const QPoint& p) const { return m_plot.GraphArea().Contains(p.x(), p.y()); }

void CScopePlotView::ShowCursor(int x) {
  m_cursorX = x;
  if (onReadout) onReadout(QString::fromStdString(m_plot.ReadoutAt(x)));
  update();
}

void CScopePlotView::HideCursor() {
  m_cursorX = -1;
  if (onReadout) onReadout({});
  update();
}

// Clamped to the graph's columns from g.left to g.Right() - 1, so a step past either edge stays on
// the edge.
void CScopePlotView::MoveCursorTo(int x) {
  const auto& g = m_plot.GraphArea();
  ShowCursor(std::clamp(x, g.left, g.Right() - 1));
}

void CScopePlotView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (m_mode == Mode::Zooming) {
    // Dragging out of the graph ends the zoom with the rectangle as it was last drawn.
    if (!InGraph(p)) {
      FinishZoom();
      return;
    }
    m_rubber = QRect(m_anchor, p);
    update();
    return;
  }
  if (!InGraph(p)) {
    // Leaving the graph drops a placed cursor and goes back to following the pointer.
    if (m_cursorX >= 0 || m_mode == Mode::CursorPlaced) {
      m_mode = Mode::None;
      m_follow = true;
      HideCursor();
    }
    return;
  }
  if (m_follow) ShowCursor(p.x());
}

void CScopePlotView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    ShowContextMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton || !InGraph(p)) return;
  if (event->modifiers() & Qt::ControlModifier) {
    m_mode = Mode::Zooming;
    m_anchor = p;
    m_rubber = QRect(p, p);
    return;
  }
  // A plain click pins the cursor; mouse moves no longer shift it until the pointer leaves the
  // graph or the widget.
  m_mode = Mode::CursorPlaced;
  m_follow = false;
  ShowCursor(p.x());
}

void CScopePlotView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_mode == Mode::Zooming) FinishZoom();
}

void CScopePlotView::leaveEvent(QEvent*) {
  if (m_mode == Mode::Zooming) FinishZoom();
  m_mode = Mode::None;
  m_follow = true;
  HideCursor();
}

void CScopePlotView::FinishZoom() {
  const QRect r = m_rubber.normalized();
  m_mode = Mode::None;
  m_rubber = {};
  update();
  // A rectangle narrower or shorter than kSmallestZoom ends the zoom without changing it.
  if (r.width() < kSmallestZoom || r.height() < kSmallestZoom) return;
  const auto& g = m_plot.GraphArea();
  const auto z = m_plot.Zoom();
  scope::ZoomWindow next;
  // Each edge is scaled from pixel position to a fraction of the current window. For example, with
  // g.left 50, g.width 400, window x 0..1 and rubber columns 150..249, x0 = 100/400 = 0.25 and x1
  // = (250-50)/400 = 0.5; y is measured from the top edge in the same way.
  next.x0 = z.x0 + double(r.left() - g.left) / g.width * (z.x1 - z.x0);
  next.x1 = z.x0 + double(r.right() + 1 - g.left) / g.width * (z.x1 - z.x0);
  next.y0 = z.y0 + double(r.top() - g.top) / g.height * (z.y1 - z.y0);
  next.y1 = z.y0 + double(r.bottom() + 1 - g.top) / g.height * (z.y1 - z.y0);
  m_plot.SetZoom(next);
  Invalidate();
}

void CScopePlotView::keyPressEvent(QKeyEvent* event) {
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  const int key = event->key();
  int step = 0;
  if (key == Qt::Key_Left || (keypad && key == Qt::Key_4)) step = -1;
  if (key == Qt::Key_Right || (keypad && key == Qt::Key_6)) step = 1;
  // Arrow keys (or keypad 4/6) act only on a placed cursor; every other key goes to QWidget's
  // default handling.
  if (step == 0 || m_mode != Mode::CursorPlaced || m_cursorX < 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  MoveCursorTo(m_cursorX + step);
}

void CScopePlotView::ShowContextMenu(const QPoint& global) {
  QMenu menu("Scope", this);
  QAction* colours = menu.addAction("Edit Colors");
  QAction* zoomOut = menu.addAction("Zoom Out");
  QAction* chosen = menu.exec(global);
  // Either callback may be empty; choosing a colour edit with no handler does nothing.
  if (chosen == colours && onEditColours) onEditColours();
  if (chosen == zoomOut) ResetZoom();
}

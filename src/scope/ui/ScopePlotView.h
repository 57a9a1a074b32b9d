#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

#include "scope/ScopePlot.h"

// The plot area of the scope window: the plot drawn once per change into an off-screen
// bitmap, painted by copying it, with the cursor line and the zoom rectangle on top. Moving
// the cursor or the rubber band never draws the curves again (CurveRedraws counts).
class CScopePlotView : public QWidget {
  Q_OBJECT

 public:
  explicit CScopePlotView(scope::CScopePlot& plot, QWidget* parent = nullptr);

  // The plot changed: draw it again at the next paint.
  void Invalidate();
  // Draws the plot into the bitmap now, if it changed.
  void Redraw();
  const QImage& Bitmap() const { return m_bitmap; }
  const scope::CScopePlotInstructions& Instructions() const { return m_list; }
  int CurveRedraws() const { return m_curveRedraws; }

  // Back to the full view; no rectangle, no fixed cursor.
  void ResetZoom();

  std::function<void(const QString&)> onReadout;
  std::function<void()> onEditColours;

  // For tests and the benchmark: the cursor at this x as the mouse would put it.
  void MoveCursorTo(int x);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Mode { None, Zooming, CursorPlaced };
  bool InGraph(const QPoint& point) const;
  void ShowCursor(int x);
  void HideCursor();
  void FinishZoom();
  void ShowContextMenu(const QPoint& global);

  scope::CScopePlot& m_plot;
  scope::CScopePlotInstructions m_list;
  QImage m_bitmap;
  bool m_dirty = true;
  int m_curveRedraws = 0;
  Mode m_mode = Mode::None;
  bool m_follow = true;
  int m_cursorX = -1;
  QRect m_rubber;
  QPoint m_anchor;
};

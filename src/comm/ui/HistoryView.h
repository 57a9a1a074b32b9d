#pragma once

#include <QAbstractScrollArea>
#include <QRect>

#include <array>
#include <cstdint>
#include <optional>

#include "comm/Trace.h"

class QTimer;

// The communication history as a table of eight columns, one record a row (a row per 16
// frame bytes). Records come from every thread through the trace; the view polls the
// trace's kept range and draws only the rows in the window, found from the tops the trace
// stores, so 25000 records scroll as smoothly as ten.
//
// Vertical positions are the trace's record tops; the scroll bar counts from the oldest
// kept record's top, which moves on as old records are dropped.
class CHistoryView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 150;
  static constexpr std::size_t kShownColumnCount = 8;

  explicit CHistoryView(CTrace& trace, QWidget* parent = nullptr);

  std::optional<int64_t> SelectedRecord() const { return m_selected; }
  // Selects record n and scrolls it into view; emits nothing. False when n is not kept.
  bool SelectRecord(int64_t n);
  // For after the trace was cleared: its record numbers start again at 0.
  void ClearSelection();

  // Takes in new, dropped or cleared records now rather than at the next poll.
  void Refresh();

  // The records a paint draws at the current scroll position.
  TraceRange VisibleRecords() const;
  // Rows drawn by the most recent paint.
  int LastPaintedRowCount() const { return m_lastPaintedRows; }
  // Where a record's cell sits in viewport coordinates; the band of the whole row for
  // TraceColumn::Decoded, which the view does not show. Empty when the record is not kept.
  QRect CellRect(int64_t n, TraceColumn column) const;

  QSize sizeHint() const override;

 signals:
  void recordSelected(qint64 n);
  void recordActivated(qint64 n);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ColumnGeometry {
    int left = 0;
    int width = 0;
  };

  void ApplyFont();
  void MeasureColumns();
  int TotalWidth() const;
  void UpdateScrollBars();
  void ScrollToContentTop(int64_t contentTop);
  void RevealRecord(int64_t n);
  int64_t ViewTop() const;
  std::optional<int64_t> RecordAtViewportY(int y) const;
  std::optional<int64_t> KeyTarget(int key) const;
  std::optional<int64_t> RecordPageAway(int64_t from, int direction) const;
  void SelectFromUser(int64_t n);

  void PaintRecord(QPainter& painter, int64_t n, const QRect& band, const TraceLayout& layout) const;
  void PaintCell(QPainter& painter, std::size_t column, const TraceRow& row, int textTop, int lineHeight) const;
  void PaintColumnSeparators(QPainter& painter, int top, int bottom) const;

  CTrace& m_trace;
  QTimer* m_pollTimer = nullptr;
  TraceRange m_kept;
  CTrace::Extent m_extent;  // as the scroll bars were last set for
  int64_t m_originTop = 0;  // the content position of scroll bar value 0
  std::optional<int64_t> m_selected;
  std::array<ColumnGeometry, kShownColumnCount> m_columns{};
  int m_cellPadding = 0;
  int m_numberDigits = 0;  // digits the number column is wide enough for
  int m_lastPaintedRows = 0;
};

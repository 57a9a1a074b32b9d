#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

#include "base/Markup.h"

class QPainter;
class QPaintEvent;

// A static text that draws the inline markup of app/Markup.h: bold and italic type,
// colours, subscripts, superscripts, symbols and line breaks. The text is parsed when it
// is set; runs are placed anew on every paint, so resizing and font changes need no care.
// A disabled control draws everything in the palette's disabled text colour.
class DStatic : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)
  Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

 public:
  explicit DStatic(QWidget* parent = nullptr);
  explicit DStatic(const QString& text, QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);

  // Horizontal: left, right or centred; like QLabel, left and right swap in a right-to-left
  // layout unless Qt::AlignAbsolute is given.
  // Vertical: top, bottom or centred; top when no vertical flag is given.
  Qt::Alignment alignment() const { return m_alignment; }
  void setAlignment(Qt::Alignment alignment);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont RunFont(const MarkupStyle& style) const;
  QColor RunColour(const MarkupStyle& style) const;
  std::vector<MarkupRunMetrics> MeasureRuns() const;
  MarkupAlignment HorizontalAlignment() const;
  int BlockTop(int blockHeight) const;
  void DrawRun(QPainter& painter, const MarkupRun& run, QPoint topLeft) const;

  QString m_text;
  Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
  std::vector<MarkupRun> m_runs;
};

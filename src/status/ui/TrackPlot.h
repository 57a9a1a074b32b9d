#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

// The live plot of the tracked PDIDs: a sweep of fixed width, like a chart recorder, each
// series scaled to its own range. New samples are drawn onto a kept pixmap and only the
// strip they cover is repainted; the whole plot is drawn again only when a sweep starts, a
// range grows, the size changes or a series is renamed.
class CTrackPlot : public QWidget {
  Q_OBJECT

 public:
  static constexpr size_t kSeries = 3;
  static constexpr double kSweepSeconds = 30.0;

  explicit CTrackPlot(QWidget* parent = nullptr);

  void SetSeriesName(size_t series, const QString& name);
  void AddSample(size_t series, double seconds, double value);
  // Draws what AddSample collected and asks for the repaint of just that.
  void Flush();
  void Clear();

  // For the tests: how often the whole plot was drawn again, and the strips repainted.
  int FullRedraws() const { return m_fullRedraws; }
  int PartialUpdates() const { return m_partialUpdates; }

  QSize sizeHint() const override { return {520, 220}; }
  QSize minimumSizeHint() const override { return {240, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Series {
    QString name;
    QColor colour;
    std::vector<QPointF> points;  // (seconds into the sweep, value)
    size_t drawn = 0;             // points already on the pixmap
    double low = 0.0;
    double high = 0.0;
    bool ranged = false;
  };

  QRectF PlotArea() const;
  QPointF Map(const Series& s, const QPointF& point) const;
  void RedrawAll();
  void DrawNewSegments();
  void DrawFrame(class QPainter& painter);

  std::array<Series, kSeries> m_series;
  double m_sweepStart = 0.0;
  bool m_needsFullRedraw = true;
  QPixmap m_pixmap;
  int m_fullRedraws = 0;
  int m_partialUpdates = 0;
};

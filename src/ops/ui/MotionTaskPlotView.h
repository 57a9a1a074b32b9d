#pragma once

#include <QWidget>

#include "ops/MotionTaskPlot.h"
#include "params/MotionTaskTable.h"

class CSettingsStore;

// The picture area of the Motion Tasks page: the profile plot, rebuilt on every change and on
// every size change, drawn through the same painting layer as the SVG file.
class CMotionTaskPlotView : public QWidget {
  Q_OBJECT
 public:
  explicit CMotionTaskPlotView(CSettingsStore* settings, QWidget* parent = nullptr);

  void SetProfile(const CMotionTask& record, const CMotionTaskTable& table, bool showLinked, double pgeari,
                  double pgearo);
  bool AbsoluteMove() const { return m_plot.AbsoluteMove(); }
  const CMotionTaskPlot& Plot() const { return m_plot; }

  QSize sizeHint() const override { return {420, 300}; }
  QSize minimumSizeHint() const override { return {240, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();

  CSettingsStore* m_settings;
  CMotionTask m_record;
  CMotionTaskTable m_table;
  bool m_showLinked = true;
  double m_pgeari = 1.0;
  double m_pgearo = 1.0;
  CMotionTaskPlot m_plot;
};

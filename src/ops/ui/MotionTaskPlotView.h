#pragma once

#include <QImage>
#include <QWidget>

#include <string>

#include "ops/MotionTaskPlot.h"
#include "params/MotionTaskTable.h"

class CSettingsStore;

// The picture area of the Motion Tasks page: the profile plot, rebuilt on every change and on
// every size change, drawn through the same painting layer as the SVG file. Its context menu
// (and the page's "Export Plot" button) saves the picture as shown, as JPEG or SVG.
class CMotionTaskPlotView : public QWidget {
  Q_OBJECT
 public:
  explicit CMotionTaskPlotView(CSettingsStore* settings, QWidget* parent = nullptr);

  void SetProfile(const CMotionTask& record, const CMotionTaskTable& table, bool showLinked, double pgeari,
                  double pgearo);
  bool AbsoluteMove() const { return m_plot.AbsoluteMove(); }
  const CMotionTaskPlot& Plot() const { return m_plot; }

  // The plot as the window shows it, painted into a picture of the view's size.
  QImage Picture() const;
  // Writes the plot to `path`: SVG for a name ending in ".svg", JPEG otherwise. A failed
  // write leaves any file there as it was. False with the message.
  bool ExportTo(const std::string& path, std::string& message) const;
  // Asks where to (the folder and format are remembered), writes, and says what went wrong.
  void Export();

  QSize sizeHint() const override { return {420, 300}; }
  QSize minimumSizeHint() const override { return {240, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CMotionTaskPlot::Input Input() const;
  void Rebuild();

  CSettingsStore* m_settings;
  CMotionTask m_record;
  CMotionTaskTable m_table;
  bool m_showLinked = true;
  double m_pgeari = 1.0;
  double m_pgearo = 1.0;
  CMotionTaskPlot m_plot;
};

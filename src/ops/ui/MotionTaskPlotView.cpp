#include "ops/ui/MotionTaskPlotView.h"

#include <QPainter>

#include "base/ui/QtPlotPainter.h"
#include "params/MotionTaskTable.h"

namespace {
// Below this width the plot's fonts are halved.
constexpr int kSmallFontWidth = 360;
}  // namespace

CMotionTaskPlotView::CMotionTaskPlotView(CSettingsStore* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Rebuild();
}

void CMotionTaskPlotView::SetProfile(const CMotionTask& record, const CMotionTaskTable& table, bool showLinked,
                                     double pgeari, double pgearo) {
  m_record = record;
  m_table = table;
  m_showLinked = showLinked;
  m_pgeari = pgeari;
  m_pgearo = pgearo;
  Rebuild();
  update();
}

void CMotionTaskPlotView::Rebuild() {
  CMotionTaskPlot::Input input;
  input.record = &m_record;
  input.table = &m_table;
  input.showLinked = m_showLinked;
  input.pgeari = m_pgeari;
  input.pgearo = m_pgearo;
  input.width = width();
  input.height = height();
  input.smallFonts = width() < kSmallFontWidth;
  input.colours = MotionTaskPlotColours::Load(m_settings);
  m_plot.Build(input);
}

void CMotionTaskPlotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Rebuild();
}

void CMotionTaskPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  CQtPlotPainter layer(painter);
  m_plot.Draw(layer);
}

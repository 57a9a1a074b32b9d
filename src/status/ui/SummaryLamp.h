#pragma once

#include <QWidget>

#include "status/FaultText.h"

// The fault summary's picture: a lamp in the summary's colour (grey while the line is down).
class DSummaryLamp : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDiameter = 28;  // logical pixels

  explicit DSummaryLamp(QWidget* parent = nullptr);
  void SetSummary(FaultSummary summary);
  QColor Colour() const { return m_colour; }
  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_colour;
};

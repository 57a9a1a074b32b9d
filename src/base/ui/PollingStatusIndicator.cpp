/*
 * Shows an operation dialog's two enable indicators, each a painted lamp beside a plain-text
 * label. Two tables map a state to the lamp's colour and to the label text for each indicator.
 * CPollingStatusUI receives state changes through ShowIcon and passes each to the matching
 * CEnableIndicator, whose Show sets both lamp and text. Both start as unknown, so lamp and label
 * agree before the first update.
 */
#include "base/ui/PollingStatusIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>

namespace {

struct LampLook {
  EnableIcon icon;
  QRgb colour;
};
// One colour per EnableIcon; LampColour looks rows up by icon, so each icon the lamp can show
// needs a row here.
constexpr std::array<LampLook, 3> kLampLooks{{
    {EnableIcon::Enabled, qRgb(0, 176, 0)},
    {EnableIcon::Disabled, qRgb(214, 0, 0)},
    {EnableIcon::Unknown, qRgb(150, 150, 150)},
}};

struct IndicatorText {
  EnableIndicator indicator;
  EnableIcon icon;
  const char* text;
};
// QT_TRANSLATE_NOOP only marks these for translation under the "CEnableIndicator" context; TextFor
// translates them at run time with CEnableIndicator::tr, which uses that same context.
constexpr std::array<IndicatorText, 6> kIndicatorTexts{{
    {EnableIndicator::Hardware, EnableIcon::Enabled, QT_TRANSLATE_NOOP("CEnableIndicator", "Hardware enabled")},
    {EnableIndicator::Hardware, EnableIcon::Disabled, QT_TRANSLATE_NOOP("CEnableIndicator", "Hardware disabled")},
    {EnableIndicator::Hardware, EnableIcon::Unknown, QT_TRANSLATE_NOOP("CEnableIndicator", "No drive detected")},
    {EnableIndicator::Software, EnableIcon::Enabled, QT_TRANSLATE_NOOP("CEnableIndicator", "Software enabled")},
    {EnableIndicator::Software, EnableIcon::Disabled, QT_TRANSLATE_NOOP("CEnableIndicator", "Software disabled")},
    {EnableIndicator::Software, EnableIcon::Unknown, QT_TRANSLATE_NOOP("CEnableIndicator", "No drive detected")},
}};

QColor LampColour(EnableIcon icon) {
  const auto found = std::ranges::find(kLampLooks, icon, &LampLook::icon);
  return QColor(found->colour);
}

constexpr int kLampMargin = 1;
constexpr int kHighlightLightness = 170;
constexpr int kShadeDarkness = 160;

}  // namespace

DEnableLamp::DEnableLamp(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DEnableLamp::SetIcon(EnableIcon icon) {
  // Skipping an unchanged state avoids a repaint on every poll that reports nothing new.
  if (icon == m_icon) return;
  m_icon = icon;
  update();
}

// The lamp plus a one-pixel margin on each side: 14 + 2 = 16 by 16.
QSize DEnableLamp::sizeHint() const { return {kDiameter + 2 * kLampMargin, kDiameter + 2 * kLampMargin}; }

// A lit dome: light from the upper left, the lamp's own colour at its centre, a darker rim.
void DEnableLamp::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // At the hinted 16 by 16 size, side is 14; a widget squeezed to 2 pixels or less draws nothing.
  const int side = std::min(width(), height()) - 2 * kLampMargin;
  if (side <= 0) return;
  const QRectF lamp((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  const QColor colour = LampColour(m_icon);

  // The focal point sits side / 5 above and left of the centre (2.8 pixels for a 14-pixel lamp),
  // which puts the highlight at the upper left.
  QRadialGradient dome(lamp.center(), side / 2.0, lamp.center() - QPointF(side / 5.0, side / 5.0));
  dome.setColorAt(0.0, colour.lighter(kHighlightLightness));
  dome.setColorAt(0.5, colour);
  dome.setColorAt(1.0, colour.darker(kShadeDarkness));
  painter.setPen(QPen(colour.darker(kShadeDarkness), 1.0));
  painter.setBrush(dome);
  // Shrinking by half a pixel keeps the 1-pixel antialiased rim, which is stroked along the
  // ellipse's edge, inside the widget.
  painter.drawEllipse(lamp.adjusted(0.5, 0.5, -0.5, -0.5));
}

CEnableIndicator::CEnableIndicator(EnableIndicator indicator, QWidget* parent)
    : QWidget(parent), m_indicator(indicator), m_lamp(new DEnableLamp(this)), m_text(new QLabel(this)) {
  m_text->setTextFormat(Qt::PlainText);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_lamp);
  layout->addWidget(m_text, 1);
  m_text->setText(TextFor(m_indicator, EnableIcon::Unknown));
}

void CEnableIndicator::Show(EnableIcon icon) {
  m_lamp->SetIcon(icon);
  m_text->setText(TextFor(m_indicator, icon));
}

EnableIcon CEnableIndicator::Icon() const { return m_lamp->Icon(); }

QString CEnableIndicator::Text() const { return m_text->text(); }

QString CEnableIndicator::TextFor(EnableIndicator indicator, EnableIcon icon) {
  const auto found = std::ranges::find_if(kIndicatorTexts, [indicator, icon](const IndicatorText& entry) {
    return entry.indicator == indicator && entry.icon == icon;
  });
  return tr(found->text);
}

CPollingStatusUI::CPollingStatusUI(QWidget* owner)
    : m_hardware(new CEnableIndicator(EnableIndicator::Hardware, owner)),
      m_software(new CEnableIndicator(EnableIndicator::Software, owner)) {}

// Any indicator other than Hardware goes to the software indicator.
void CPollingStatusUI::ShowIcon(EnableIndicator indicator, EnableIcon icon) {
  (indicator == EnableIndicator::Hardware ? m_hardware : m_software)->Show(icon);
}

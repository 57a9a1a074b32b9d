#include "base/ui/DProgressBar.h"

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

#include <cmath>
#include <optional>

#include "base/ui/ColorScheme.h"

namespace {

constexpr std::string_view kFlagCharacters = "-+ #0";
constexpr std::string_view kIntegerConversions = "di";
constexpr std::string_view kFloatingConversions = "fFeEgG";
// Width and precision beyond two digits only serve to make a format allocate.
constexpr std::size_t kMaxFieldDigits = 2;

constexpr int kPictureWidth = 24;  // logical pixels
constexpr int kTextPadding = 6;
constexpr int kPreferredWidth = 240;
constexpr int kMinimumWidth = 60;

// Light over dark keeps dark button text readable on every scheme; mixing with white and
// darkening both keep the scheme's hue.
struct GradientStop {
  qreal position;
  qreal whiteShare;
};
constexpr GradientStop kBodyStops[] = {{0.0, 0.80}, {0.45, 0.40}, {0.55, 0.30}, {1.0, 0.55}};
constexpr qreal kGlowStart = 0.4;  // of the picture's width
constexpr int kGlowAlpha = 120;
constexpr qreal kRimWidth = 1.5;
constexpr int kRimDarkness = 135;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a run of at most kMaxFieldDigits digits, or none when the run is longer.
std::optional<std::size_t> SkipField(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  if (end - at > kMaxFieldDigits) return std::nullopt;
  return end;
}

QColor MixWithWhite(const QColor& colour, qreal share) {
  const auto mix = [share](int channel) { return static_cast<int>(std::lround(channel + (255 - channel) * share)); };
  return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

// The fill picture of one scheme: a glossy body whose first column can be stretched over any
// length, and a brighter leading edge with a darker rim that marks where the fill ends.
QImage MakeFillPicture(const QColor& colour, int height, qreal devicePixelRatio) {
  const QSize pixels(static_cast<int>(std::ceil(kPictureWidth * devicePixelRatio)),
                     static_cast<int>(std::ceil(height * devicePixelRatio)));
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(devicePixelRatio);
  picture.fill(Qt::transparent);

  QPainter painter(&picture);
  const QRectF area(0, 0, kPictureWidth, height);
  QLinearGradient body(area.topLeft(), area.bottomLeft());
  for (const GradientStop& stop : kBodyStops) body.setColorAt(stop.position, MixWithWhite(colour, stop.whiteShare));
  painter.fillRect(area, body);

  const QRectF glowArea(kPictureWidth * kGlowStart, 0, kPictureWidth * (1 - kGlowStart) - kRimWidth, height);
  QLinearGradient glow(glowArea.topLeft(), glowArea.topRight());
  glow.setColorAt(0.0, QColor(255, 255, 255, 0));
  glow.setColorAt(1.0, QColor(255, 255, 255, kGlowAlpha));
  painter.fillRect(glowArea, glow);

  painter.fillRect(QRectF(kPictureWidth - kRimWidth, 0, kRimWidth, height), colour.darker(kRimDarkness));
  return picture;
}

QString UnescapePercents(const QByteArray& text) {
  QString shown = QString::fromUtf8(text);
  shown.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return shown;
}

}  // namespace

DProgressBar::DProgressBar(QWidget* parent)
    : QWidget(parent), m_format(ParseFormat(kDefaultFormat)), m_scheme(&ColorSchemeFor(kDefaultColorScheme)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool DProgressBar::SetPosition(int position) {
  if (position < kMinimum || position > kMaximum || position == m_position) return false;
  m_position = position;
  update(InnerRect());
  return true;
}

void DProgressBar::SetFormat(std::string_view format) {
  m_format = ParseFormat(format);
  update();
}

void DProgressBar::SetIdleText(const QString& text) {
  m_idleText = text;
  update();
}

void DProgressBar::SetScale(double scale) {
  m_scale = scale;
  update();
}

void DProgressBar::SetColorScheme(std::uint32_t colour) {
  m_scheme = &ColorSchemeFor(colour);
  m_picture = {};
  update();
}

DProgressBar::DisplayFormat DProgressBar::ParseFormat(std::string_view format) {
  const auto literal = [format] {
    QByteArray text(format.data(), static_cast<qsizetype>(format.size()));
    text.replace("%", "%%");
    return DisplayFormat{text, NumberKind::None};
  };
  NumberKind kind = NumberKind::None;
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    if (at + 1 < format.size() && format[at + 1] == '%') {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < format.size() && kFlagCharacters.find(format[end]) != std::string_view::npos) ++end;
    std::optional<std::size_t> field = SkipField(format, end);
    if (field && *field < format.size() && format[*field] == '.') field = SkipField(format, *field + 1);
    if (!field || *field >= format.size() || kind != NumberKind::None) return literal();
    const char conversion = format[*field];
    if (kIntegerConversions.find(conversion) != std::string_view::npos) {
      kind = NumberKind::Integer;
    } else if (kFloatingConversions.find(conversion) != std::string_view::npos) {
      kind = NumberKind::Floating;
    } else {
      return literal();
    }
    at = *field;
  }
  return {QByteArray(format.data(), static_cast<qsizetype>(format.size())), kind};
}

QString DProgressBar::DisplayText() const {
  if (m_position == kMinimum && !m_idleText.isEmpty()) return m_idleText;
  const double value = m_scale == 0.0 ? m_position : m_position * m_scale;
  switch (m_format.kind) {
    case NumberKind::Integer:
      return QString::asprintf(m_format.text.constData(), static_cast<int>(value));
    case NumberKind::Floating:
      return QString::asprintf(m_format.text.constData(), value);
    case NumberKind::None:
      break;
  }
  return UnescapePercents(m_format.text);
}

QRect DProgressBar::InnerRect() const {
  return rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
}

int DProgressBar::FillWidth() const {
  const int innerWidth = std::max(0, InnerRect().width());
  const double share = static_cast<double>(m_position - kMinimum) / (kMaximum - kMinimum);
  return static_cast<int>(share * innerWidth + 0.5);
}

QSize DProgressBar::sizeHint() const {
  return {kPreferredWidth, fontMetrics().height() + 2 * (kFrameWidth + kTextPadding)};
}

QSize DProgressBar::minimumSizeHint() const { return {kMinimumWidth, sizeHint().height()}; }

void DProgressBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The ratio of the surface actually painted (the backing store, or the image of a render()),
  // so the picture is made at full resolution on every screen.
  const qreal devicePixelRatio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
  qDrawShadePanel(&painter, rect(), palette(), true, kFrameWidth);
  const QRect inner = InnerRect();
  if (inner.isEmpty()) return;
  painter.fillRect(inner, palette().color(QPalette::Button));
  const int fillWidth = FillWidth();
  if (fillWidth > 0) DrawFill(painter, QRect(inner.topLeft(), QSize(fillWidth, inner.height())), devicePixelRatio);
  DrawSplitText(painter, inner, fillWidth);
}

const QImage& DProgressBar::FillPicture(int height, qreal devicePixelRatio) {
  const bool fits = !m_picture.isNull() && m_picture.devicePixelRatio() == devicePixelRatio &&
                    m_picture.height() == static_cast<int>(std::ceil(height * devicePixelRatio));
  if (!fits) m_picture = MakeFillPicture(SchemeColour(*m_scheme), height, devicePixelRatio);
  return m_picture;
}

// A fill wider than the picture stretches the picture's first column up to where the whole
// picture ends the fill; a narrower one shows only the picture's right-most columns, so the
// leading edge is always at the fill's end.
void DProgressBar::DrawFill(QPainter& painter, const QRect& fill, qreal devicePixelRatio) {
  const QImage& picture = FillPicture(fill.height(), devicePixelRatio);
  const qreal pictureHeight = picture.height();
  if (fill.width() > kPictureWidth) {
    const int stretched = fill.width() - kPictureWidth;
    painter.drawImage(QRectF(fill.left(), fill.top(), stretched, fill.height()), picture,
                      QRectF(0, 0, 1, pictureHeight));
    painter.drawImage(QRectF(fill.left() + stretched, fill.top(), kPictureWidth, fill.height()), picture,
                      QRectF(0, 0, picture.width(), pictureHeight));
    return;
  }
  const qreal hidden = (kPictureWidth - fill.width()) * devicePixelRatio;
  painter.drawImage(QRectF(fill), picture, QRectF(hidden, 0, picture.width() - hidden, pictureHeight));
}

void DProgressBar::DrawSplitText(QPainter& painter, const QRect& inner, int fillWidth) const {
  struct TextPart {
    QRect clip;
    QColor colour;
  };
  const TextPart parts[] = {
      {QRect(inner.topLeft(), QSize(fillWidth, inner.height())), palette().color(QPalette::ButtonText)},
      // The theme's grey hint text: readable, unlike disabled text in some styles.
      {QRect(QPoint(inner.left() + fillWidth, inner.top()), inner.bottomRight()),
       palette().color(QPalette::PlaceholderText)},
  };
  const QString text = DisplayText();
  for (const TextPart& part : parts) {
    if (part.clip.isEmpty()) continue;
    painter.save();
    painter.setClipRect(part.clip);
    painter.setPen(part.colour);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.restore();
  }
}

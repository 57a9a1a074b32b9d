#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string_view>

struct ColorSchemeEntry;

// The drawn progress bar of the progress and operation dialogs: a sunken frame, the fill in
// the colour scheme's picture, and one centred text that reads in the button-text colour
// over the fill and in the grey-text colour over the rest, split exactly at the fill edge.
//
// Positions run from kMinimum to kMaximum (thousandths of the work, as a worker reports
// them); the text shows position x scale through a printf-style format with one number.
class DProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimum = 0;
  static constexpr int kMaximum = 1000;
  static constexpr double kDefaultScale = 0.1;
  static constexpr std::string_view kDefaultFormat = "%.1f%% completed";
  static constexpr int kFrameWidth = 2;

  explicit DProgressBar(QWidget* parent = nullptr);

  // False, and nothing changes, for a position outside the range or equal to the current one.
  bool SetPosition(int position);
  int Position() const { return m_position; }

  // One conversion for the number ("%.1f", "%0.1f", "%d", ...) and "%%" for a percent sign.
  // A format that asks for anything else, or for more than one value, is shown as it is:
  // the format may come from a caller's text and must never reach printf unchecked.
  void SetFormat(std::string_view format);
  // Shown instead of the number while the position is at the minimum; none when empty.
  void SetIdleText(const QString& text);
  // 0 shows the bare position.
  void SetScale(double scale);
  // A colour number as the settings keep it; an unknown one takes the default scheme.
  void SetColorScheme(std::uint32_t colour);
  const ColorSchemeEntry& Scheme() const { return *m_scheme; }

  QString DisplayText() const;
  // Inside the frame, in logical pixels.
  QRect InnerRect() const;
  int FillWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class NumberKind { None, Integer, Floating };
  struct DisplayFormat {
    QByteArray text;  // safe for QString::asprintf with one argument of the kind below
    NumberKind kind = NumberKind::None;
  };
  static DisplayFormat ParseFormat(std::string_view format);

  const QImage& FillPicture(int height, qreal devicePixelRatio);
  void DrawFill(QPainter& painter, const QRect& fill, qreal devicePixelRatio);
  void DrawSplitText(QPainter& painter, const QRect& inner, int fillWidth) const;

  int m_position = kMinimum;
  double m_scale = kDefaultScale;
  DisplayFormat m_format;
  QString m_idleText;
  const ColorSchemeEntry* m_scheme;
  QImage m_picture;  // made for the scheme, height and pixel ratio of the last paint
};

/*
 * Checks a label control that lays out marked-up text by rendering it offscreen onto white images
 * and measuring the pixels. The markup covers colour and bold groups written as $Name{...}, sub-
 * and superscripts written as _{...} and ^{...}, and &name; symbols. Render sizes the control and
 * paints it without its own background, so only the drawn text differs from the white fill.
 * CountPixels counts the pixels that pass a colour test, and InkBounds gives the rectangle around
 * every dark pixel. The tests compare these counts and bounds between controls, or before and
 * after a change. Red checks first fix the palette through UseDistinctPalette, so the disabled
 * colour cannot pass as red.
 */
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QRect>
#include <QtTest>

#include "base/ui/DStatic.h"

namespace {

// Renders the control on white at its own size, or at `size` when given.
QImage Render(DStatic& control, QSize size = {}) {
  // A default QSize is invalid, so without a size argument the control takes its own size hint.
  control.resize(size.isValid() ? size : control.sizeHint());
  QImage image(control.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  // Empty render flags leave out the widget background, so the white fill stays behind the text.
  control.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// The disabled grey 128,128,128 fails this test, because its red part is not above 160.
bool IsRed(QColor c) { return c.red() > 160 && c.green() < 90 && c.blue() < 90; }
// Anything clearly darker than the white fill counts as ink; the grey 128,128,128 has lightness
// 128 and passes.
bool IsInk(QColor c) { return c.lightness() < 200; }

int CountPixels(const QImage& image, bool (*matches)(QColor)) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += matches(image.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// The columns that hold ink; an empty rectangle when nothing was drawn.
QRect InkBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (IsInk(image.pixelColor(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The disabled text colour of the offscreen style must not itself be red, or the
// comparison below would prove nothing.
void UseDistinctPalette(DStatic& control) {
  QPalette palette = control.palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  control.setPalette(palette);
}

}  // namespace

class DStaticTest : public QObject {
  Q_OBJECT

 private slots:
  void sizeHintCoversTheLaidOutLines() {
    DStatic oneLine("V_{rms}/V");
    const QSize hint = oneLine.sizeHint();
    QVERIFY(hint.width() > 0);
    QVERIFY(hint.height() > 0);

    DStatic twoLines("V_{rms}/V\nV_{rms}/V");
    QCOMPARE(twoLines.sizeHint().width(), hint.width());
    // Two lines need at least two line spacings of height, while the width stays that of one line.
    QVERIFY(twoLines.sizeHint().height() >= 2 * oneLine.fontMetrics().lineSpacing());

    // A superscript reaches above the line, so the control needs more height for it.
    DStatic plain("A2");
    DStatic raised("A^{2}");
    QVERIFY(raised.sizeHint().height() > plain.sizeHint().height());
  }

  void sizeHintFollowsSetText() {
    DStatic control("Short");
    const QSize before = control.sizeHint();
    control.setText("A considerably longer text");
    QVERIFY(control.sizeHint().width() > before.width());
    control.setText("$B{Bold}");
    // The bold word must measure wider than the same word set plain.
    QVERIFY(control.sizeHint().width() > DStatic("Bold").sizeHint().width());
  }

  void redTextIsRedOnlyWhileEnabled() {
    DStatic control("$Red{$B{Conflict}}");
    UseDistinctPalette(control);
    // While the control is enabled, the $Red group draws red pixels.
    QVERIFY(CountPixels(Render(control), IsRed) > 20);

    control.setEnabled(false);
    const QImage disabled = Render(control);
    // Disabled, nothing is red, yet the text still draws in the grey disabled colour.
    QCOMPARE(CountPixels(disabled, IsRed), 0);
    QVERIFY(CountPixels(disabled, IsInk) > 20);
  }

  void newTextIsParsedAgain() {
    DStatic control("$Red{Conflict}");
    UseDistinctPalette(control);
    QVERIFY(CountPixels(Render(control), IsRed) > 0);
    control.setText("Conflict");
    // setText parses the new text again, so plain text loses the colour and markup brings it back.
    QCOMPARE(CountPixels(Render(control), IsRed), 0);
    control.setText("$Red{Conflict}");
    QVERIFY(CountPixels(Render(control), IsRed) > 0);
  }

  void symbolsDrawAndUnknownEntitiesDoNot() {
    DStatic omega("&Omega;");
    QVERIFY(!InkBounds(Render(omega, QSize(60, 40))).isEmpty());
    DStatic bogus("&bogus;");
    // An unknown entity draws nothing at all, not even its literal characters.
    QVERIFY(InkBounds(Render(bogus, QSize(60, 40))).isEmpty());
  }

  void alignmentPlacesTheText() {
    const QSize wide(400, 40);
    DStatic control("Text");
    control.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // At a width of 400 pixels, left-aligned ink ends before x = 100 and right-aligned ink starts
    // after x = 300.
    QVERIFY(InkBounds(Render(control, wide)).right() < wide.width() / 4);

    control.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(InkBounds(Render(control, wide)).left() > wide.width() * 3 / 4);

    control.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const QRect centred = InkBounds(Render(control, wide));
    QVERIFY(centred.left() > wide.width() / 4 && centred.right() < wide.width() * 3 / 4);
    // Vertically centred ink sits within 4 pixels of the middle row, 20.
    QVERIFY(qAbs(centred.center().y() - wide.height() / 2) <= 4);
  }

  void subscriptIsSmallerAndSitsLower() {
    // A large font keeps the differences well above antialiasing noise.
    const QSize size(300, 120);
    DStatic normal("xx");
    DStatic lowered("x_{x}");
    DStatic alone("_{x}");
    DStatic reference("x");
    for (DStatic* control : {&normal, &lowered, &alone, &reference}) {
      QFont font = control->font();
      font.setPixelSize(40);
      control->setFont(font);
      control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The subscripted x reaches lower than the plain x beside it.
    QVERIFY(InkBounds(Render(lowered, size)).bottom() > InkBounds(Render(normal, size)).bottom());
    // A subscript on its own is shorter than the same letter at full size.
    QVERIFY(InkBounds(Render(alone, size)).height() < InkBounds(Render(reference, size)).height());
  }
};

QTEST_MAIN(DStaticTest)
#include "DStaticTest.moc"

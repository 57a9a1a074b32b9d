// The hardware and software enable indicators of the operation dialogs.

#include <QTest>
#include <QWidget>

#include "base/ui/PollingStatusIndicator.h"

namespace {

// An operation dialog in miniature: the mix-in on a widget.
class OperationDialog : public QWidget, public CPollingStatusUI {
 public:
  // Passes the widget itself to the mix-in, which provides the two indicators and
  // UpdatePollingStatus.
  OperationDialog() : CPollingStatusUI(this) {}
};

// Renders the indicator's DEnableLamp onto a white image and returns the centre pixel's colour. If
// there is no lamp child, it returns a default QColor.
QColor LampCentre(const CEnableIndicator& indicator) {
  auto* lamp = indicator.findChild<DEnableLamp*>();
  if (lamp == nullptr) return {};
  // The lamp is sized to its size hint before rendering, since it belongs to a widget that is
  // never shown or laid out.
  lamp->resize(lamp->sizeHint());
  QImage image(lamp->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  lamp->render(&image);
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

enum class Hue { Green, Red, Grey };

// A hue counts only when one channel leads both others by more than 60. For example, (40, 200, 40)
// is Green. (200, 150, 40) is Grey, because 200 is not above 150 + 60.
Hue HueOf(const QColor& colour) {
  const int r = colour.red(), g = colour.green(), b = colour.blue();
  if (g > r + 60 && g > b + 60) return Hue::Green;
  if (r > g + 60 && r > b + 60) return Hue::Red;
  return Hue::Grey;
}

}  // namespace

// Lets Hue serve as a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(Hue)

class PollingStatusIndicatorTest : public QObject {
  Q_OBJECT

 private slots:
  void startsAsNoDriveDetected();
  void followsTheStates_data();
  void followsTheStates();
};

// The polling status remembers 0 before its first update and shows nothing for a first 0,
// so the indicators must already show "unknown" on their own.
void PollingStatusIndicatorTest::startsAsNoDriveDetected() {
  OperationDialog dialog;
  // Both indicators must start with the same text and a grey lamp.
  for (const CEnableIndicator* indicator : {&dialog.HardwareIndicator(), &dialog.SoftwareIndicator()}) {
    QCOMPARE(indicator->Text(), QStringLiteral("No drive detected"));
    QCOMPARE(HueOf(LampCentre(*indicator)), Hue::Grey);
  }
  // A first update of 0, 0 leaves the hardware text as it was.
  dialog.UpdatePollingStatus(0, 0);
  QCOMPARE(dialog.HardwareIndicator().Text(), QStringLiteral("No drive detected"));
}

// Each row continues from the state the previous rows left.
void PollingStatusIndicatorTest::followsTheStates_data() {
  // The two lists are fed to UpdatePollingStatus in pairs, in order. The row then gives the
  // expected text and lamp hue for each indicator.
  QTest::addColumn<QList<int>>("hardwareStates");
  QTest::addColumn<QList<int>>("softwareStates");
  QTest::addColumn<QString>("hardwareText");
  QTest::addColumn<Hue>("hardwareLamp");
  QTest::addColumn<QString>("softwareText");
  QTest::addColumn<Hue>("softwareLamp");

  QTest::newRow("both enabled") << QList<int>{1} << QList<int>{1} << "Hardware enabled" << Hue::Green
                                << "Software enabled" << Hue::Green;
  QTest::newRow("software disabled") << QList<int>{1, 1} << QList<int>{1, 2} << "Hardware enabled" << Hue::Green
                                     << "Software disabled" << Hue::Red;
  QTest::newRow("hardware disabled") << QList<int>{2} << QList<int>{1} << "Hardware disabled" << Hue::Red
                                     << "Software enabled" << Hue::Green;
  // The values 7 and 9 come after known states. They leave the last known text and hue in place: 2
  // stays disabled and red, 1 stays enabled and green.
  QTest::newRow("unknown value keeps the icon") << QList<int>{2, 7} << QList<int>{1, 9} << "Hardware disabled"
                                                << Hue::Red << "Software enabled" << Hue::Green;
  // A 0 after known states returns both indicators to "No drive detected" and grey.
  QTest::newRow("drive gone") << QList<int>{1, 0} << QList<int>{2, 0} << "No drive detected" << Hue::Grey
                              << "No drive detected" << Hue::Grey;
}

void PollingStatusIndicatorTest::followsTheStates() {
  QFETCH(QList<int>, hardwareStates);
  QFETCH(QList<int>, softwareStates);
  QFETCH(QString, hardwareText);
  QFETCH(Hue, hardwareLamp);
  QFETCH(QString, softwareText);
  QFETCH(Hue, softwareLamp);

  // Each row gets a new dialog. Within a row, each update continues from the one before it.
  OperationDialog dialog;
  // One index walks both lists, so each row's two lists have the same length.
  for (qsizetype i = 0; i < hardwareStates.size(); ++i) dialog.UpdatePollingStatus(hardwareStates[i], softwareStates[i]);

  QCOMPARE(dialog.HardwareIndicator().Text(), hardwareText);
  QCOMPARE(HueOf(LampCentre(dialog.HardwareIndicator())), hardwareLamp);
  QCOMPARE(dialog.SoftwareIndicator().Text(), softwareText);
  QCOMPARE(HueOf(LampCentre(dialog.SoftwareIndicator())), softwareLamp);
}

QTEST_MAIN(PollingStatusIndicatorTest)
#include "PollingStatusIndicatorTest.moc"

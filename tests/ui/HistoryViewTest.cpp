// The history view lays out and formats recorded frames, and selecting a row fills the
// packet decode window.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsFile.h"
#include "comm/Crc.h"
#include "comm/StatusCodes.h"
#include "comm/Trace.h"
#include "comm/ui/HistoryView.h"
#include "comm/ui/PacketDecodeDlg.h"

namespace {

constexpr int kSent = 1;
constexpr int kReceived = 0;

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

// Reading PDID 1 and its answer, a 17-byte answer (two byte lines), an exception.
const std::vector<uint8_t> kReadRequest = WithCrc({0x01, 0x03, 0x00, 0x02, 0x00, 0x02});
const std::vector<uint8_t> kReadResponse = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0x03, 0xE8});
const std::vector<uint8_t> kLongResponse = WithCrc({0x01, 0x03, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
const std::vector<uint8_t> kExceptionResponse = WithCrc({0x01, 0x83, 0x02});

// Record numbers of the exchange RecordExchanges writes first.
enum Recorded : int64_t { kRequest, kResponse, kLongRequest, kLong, kFailedRequest, kFailed, kExchangeRecords };

void RecordRequest(CTrace& trace, const std::vector<uint8_t>& frame) {
  trace.Record(frame, "Read PDID", kSent, 0, 0, status::kRequestSent, 0);
}

void RecordResponse(CTrace& trace, const std::vector<uint8_t>& frame, int status) {
  trace.Record(frame, "Read PDID", kReceived, 12345, 0, status, 0);
}

void RecordExchanges(CTrace& trace) {
  RecordRequest(trace, kReadRequest);
  RecordResponse(trace, kReadResponse, status::kSuccess);
  RecordRequest(trace, kReadRequest);
  RecordResponse(trace, kLongResponse, status::kSuccess);
  RecordRequest(trace, kReadRequest);
  RecordResponse(trace, kExceptionResponse, status::FromException(2));
}

// Every other frame carries three byte lines, so rows differ in height.
void RecordMany(CTrace& trace, int count) {
  const std::vector<uint8_t> tall(40, 0x11);
  for (int i = 0; i < count; ++i) RecordResponse(trace, i % 2 == 0 ? kReadResponse : tall, status::kSuccess);
}

struct Rgb {
  int r, g, b;
};
Rgb PixelAt(const QImage& image, int x, int y) {
  const QRgb pixel = image.pixel(x, y);
  return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

using PixelTest = std::function<bool(Rgb)>;
const PixelTest kSelectionYellow = [](Rgb p) { return p.r == 255 && p.g == 255 && p.b == 128; };
const PixelTest kSeparatorGrey = [](Rgb p) { return p.r == 192 && p.g == 192 && p.b == 192; };
const PixelTest kReddish = [](Rgb p) { return p.r - p.g > 100 && p.r - p.b > 100; };
const PixelTest kGreenish = [](Rgb p) { return p.g - p.r > 80 && p.g - p.b > 80; };
const PixelTest kBluish = [](Rgb p) { return p.b - p.r > 100 && p.b - p.g > 100; };
const PixelTest kDark = [](Rgb p) { return p.r < 100 && p.g < 100 && p.b < 100; };

int CountPixels(const QImage& image, const QRect& area, const PixelTest& test) {
  const QRect inside = area.intersected(image.rect());
  int count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) count += test(PixelAt(image, x, y)) ? 1 : 0;
  return count;
}

QImage Render(CHistoryView& view) { return view.viewport()->grab().toImage(); }

void ClickAt(CHistoryView& view, int y) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, y));
}

int64_t ViewTop(const CTrace& trace, const CHistoryView& view) {
  return trace.ContentExtent().top + view.verticalScrollBar()->value();
}

// Values Qt Test can print when a comparison fails; -1 stands for none.
int64_t OrNone(std::optional<int64_t> n) { return n.value_or(-1); }
QString Text(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("<none>")); }
QString NameShown(const CPacketDecodeDlg& decode) { return QString::fromStdString(decode.Packet().name); }

}  // namespace

// Found by Qt Test's comparisons through argument-dependent lookup.
char* toString(const DecodedPacket& packet) {
  return QTest::toString(QString::fromStdString(packet.name + " | " + packet.length + " | " + packet.address + " | " +
                                                packet.function + " | " + packet.details));
}

namespace {

}  // namespace

class HistoryViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Frames recorded before the view existed are laid out by it: the scroll range covers
  // the kept records and every record is found anywhere within its band.
  void layoutFollowsTheStoredTops() {
    CTrace trace;
    RecordExchanges(trace);
    RecordMany(trace, 40);
    CHistoryView view(trace);
    view.resize(900, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const TraceLayout layout = trace.Layout();
    QCOMPARE(layout.lineHeight, view.fontMetrics().height());
    const CTrace::Extent extent = trace.ContentExtent();
    QScrollBar* bar = view.verticalScrollBar();
    QCOMPARE(int64_t{bar->maximum()}, extent.bottom - extent.top - view.viewport()->height());
    QCOMPARE(bar->value(), bar->maximum());  // a new view shows the newest records

    bar->setValue(0);
    QSignalSpy selected(&view, &CHistoryView::recordSelected);
    for (int64_t n = kRequest; n < kExchangeRecords; ++n) {
      const QRect band = view.CellRect(n, TraceColumn::Decoded);
      QVERIFY(view.viewport()->rect().contains(band));
      for (const int y : {band.top(), band.bottom()}) {
        ClickAt(view, y);
        QCOMPARE(selected.takeLast().at(0).toLongLong(), n);
      }
    }
    const int oneLine = view.CellRect(kLongRequest, TraceColumn::Decoded).height();
    QCOMPARE(view.CellRect(kLong, TraceColumn::Decoded).height(), oneLine + layout.lineHeight);
  }

  // Colours per column: blue direction, green time, a red status only where it is not
  // "Success"; the second byte line of a 17-byte frame is drawn; grey lines between rows.
  void rowsAreDrawnInTheirColumnsColours() {
    CTrace trace;
    CHistoryView view(trace);
    RecordExchanges(trace);
    view.resize(1000, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();
    const QImage image = Render(view);

    QVERIFY(CountPixels(image, view.CellRect(kRequest, TraceColumn::Direction), kBluish) > 0);
    QVERIFY(CountPixels(image, view.CellRect(kResponse, TraceColumn::Time), kGreenish) > 0);
    QCOMPARE(CountPixels(image, view.CellRect(kRequest, TraceColumn::Time), kGreenish), 0);  // sent: no time
    QVERIFY(CountPixels(image, view.CellRect(kFailed, TraceColumn::Status), kReddish) > 0);
    QCOMPARE(CountPixels(image, view.CellRect(kResponse, TraceColumn::Status), kReddish), 0);
    QVERIFY(CountPixels(image, view.CellRect(kResponse, TraceColumn::Status), kDark) > 0);
    QVERIFY(CountPixels(image, view.CellRect(kResponse, TraceColumn::Number), kDark) > 0);

    const int lineHeight = trace.Layout().lineHeight;
    const int secondLineTop = view.CellRect(kLong, TraceColumn::Bytes).top() + trace.Layout().halfGap + lineHeight;
    QRect secondLine = view.CellRect(kLong, TraceColumn::Bytes);
    secondLine.setTop(secondLineTop);
    secondLine.setHeight(lineHeight);
    QVERIFY(CountPixels(image, secondLine, kDark) > 0);

    const QRect description = view.CellRect(kResponse, TraceColumn::Description);
    QVERIFY(kSeparatorGrey(PixelAt(image, description.center().x(), description.top())));
  }

  // A click selects the record, draws it light yellow and shows its decoding in the packet
  // decode window; a double click opens the window; a click below the last record does
  // nothing.
  void selectingARowFillsThePacketDecodeWindow() {
    CTrace trace;
    CHistoryView view(trace);
    RecordExchanges(trace);
    view.resize(900, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();

    // Wired as the main window does it.
    CPacketDecodeDlg decode(nullptr);
    QObject::connect(&view, &CHistoryView::recordSelected, &decode, [&](qint64 n) {
      if (decode.isVisible()) decode.ShowTraceRecord(trace, n);
    });
    QObject::connect(&view, &CHistoryView::recordActivated, &decode, [&](qint64 n) {
      decode.show();
      decode.ShowTraceRecord(trace, n);
    });
    QSignalSpy selected(&view, &CHistoryView::recordSelected);
    QSignalSpy activated(&view, &CHistoryView::recordActivated);

    QCOMPARE(CountPixels(Render(view), view.viewport()->rect(), kSelectionYellow), 0);

    const QRect requestBand = view.CellRect(kRequest, TraceColumn::Decoded);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, requestBand.center().y()));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.takeFirst().at(0).toLongLong(), int64_t{kRequest});
    QVERIFY(decode.isVisible());
    QCOMPARE(NameShown(decode), QString("Read register request"));
    QCOMPARE(QString::fromStdString(decode.Packet().address), QString("1"));
    QCOMPARE(QString::fromStdString(decode.Packet().function), QString("3 (0x03)"));

    const QRect responseBand = view.CellRect(kResponse, TraceColumn::Decoded);
    selected.clear();
    ClickAt(view, responseBand.center().y());
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.takeFirst().at(0).toLongLong(), int64_t{kResponse});
    QCOMPARE(OrNone(view.SelectedRecord()), int64_t{kResponse});
    QCOMPARE(NameShown(decode), QString("Read register response"));

    QImage image = Render(view);
    QVERIFY(CountPixels(image, responseBand, kSelectionYellow) > 0);
    QRect outside = view.viewport()->rect();
    outside.setTop(responseBand.bottom() + 1);
    QCOMPARE(CountPixels(image, outside, kSelectionYellow), 0);
    QCOMPARE(CountPixels(image, requestBand, kSelectionYellow), 0);

    ClickAt(view, view.CellRect(kFailed, TraceColumn::Decoded).center().y());
    QVERIFY2(NameShown(decode).startsWith("Exception "), qPrintable(NameShown(decode)));
    QVERIFY(decode.Packet().details.find("Illegal Data Address") != std::string::npos);

    const DecodedPacket shown = decode.Packet();
    selected.clear();
    ClickAt(view, view.CellRect(kFailed, TraceColumn::Decoded).bottom() + 10);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(OrNone(view.SelectedRecord()), int64_t{kFailed});
    QCOMPARE(decode.Packet(), shown);

    // Closed, the window is not refilled by a click.
    decode.hide();
    ClickAt(view, requestBand.center().y());
    QCOMPARE(decode.Packet(), shown);
  }

  // Up, Down, PageUp, PageDown, Home and End move the selection, announce it and keep it
  // in the window.
  void keysMoveTheSelection() {
    CTrace trace;
    CHistoryView view(trace);
    RecordMany(trace, 60);
    view.resize(900, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();
    const int64_t last = trace.Kept().end - 1;

    struct Step {
      Qt::Key key;
      int64_t expected;
    };
    const Step steps[] = {
        {Qt::Key_Home, 0}, {Qt::Key_Down, 1},       {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
        {Qt::Key_Up, 0},   {Qt::Key_Up, 0},         {Qt::Key_End, last}, {Qt::Key_Down, last},
        {Qt::Key_Up, last - 1},
    };
    QSignalSpy selected(&view, &CHistoryView::recordSelected);
    for (const Step& step : steps) {
      QTest::keyClick(&view, step.key);
      QCOMPARE(OrNone(view.SelectedRecord()), step.expected);
      QCOMPARE(selected.takeLast().at(0).toLongLong(), step.expected);
      QVERIFY(view.viewport()->rect().intersects(view.CellRect(step.expected, TraceColumn::Decoded)));
    }

    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_PageDown);
    const int64_t pageDown = *view.SelectedRecord();
    QVERIFY(pageDown > 2);  // a page holds several rows
    QVERIFY(view.viewport()->rect().intersects(view.CellRect(pageDown, TraceColumn::Decoded)));
    QTest::keyClick(&view, Qt::Key_PageUp);
    QVERIFY(*view.SelectedRecord() < pageDown);
  }

  // New records are followed while the view is at the end; scrolled back, the view keeps
  // showing the same record while older ones are dropped.
  void pollingFollowsTheEndAndKeepsAScrolledPlace() {
    CTrace trace(30);
    CHistoryView view(trace);
    RecordMany(trace, 10);
    view.resize(900, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QScrollBar* bar = view.verticalScrollBar();
    const int rangeBefore = bar->maximum();
    RecordMany(trace, 40);  // 20 of them dropped
    QTRY_VERIFY(bar->maximum() > rangeBefore);  // taken in by the poll
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view.VisibleRecords().end, trace.Kept().end);

    bar->setValue(bar->maximum() / 2);
    const std::optional<int64_t> atTop = trace.RecordAt(ViewTop(trace, view));
    QVERIFY(atTop.has_value());
    const QRect placed = view.CellRect(*atTop, TraceColumn::Decoded);
    RecordMany(trace, 4);  // drops four records above the window
    view.Refresh();
    QVERIFY(bar->value() < bar->maximum());
    QCOMPARE(view.CellRect(*atTop, TraceColumn::Decoded), placed);
  }

  // Clearing the trace drops the selection: the numbers start again and would name other
  // frames.
  void clearingTheTraceDropsTheSelection() {
    CTrace trace;
    CHistoryView view(trace);
    RecordExchanges(trace);
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();
    QVERIFY(view.SelectRecord(kResponse));

    trace.Clear();
    RecordExchanges(trace);
    view.ClearSelection();  // the refilled range looks unchanged to the poll
    view.Refresh();
    QCOMPARE(OrNone(view.SelectedRecord()), int64_t{-1});
    QCOMPARE(CountPixels(Render(view), view.viewport()->rect(), kSelectionYellow), 0);

    QVERIFY(view.SelectRecord(kResponse));
    trace.Clear();
    RecordRequest(trace, kReadRequest);
    view.Refresh();  // a shorter range is seen as a clear
    QCOMPARE(OrNone(view.SelectedRecord()), int64_t{-1});
    QCOMPARE(view.VisibleRecords().first, int64_t{0});
    QCOMPARE(view.VisibleRecords().end, int64_t{1});
  }

  // With 25000 records, a paint in the middle touches only the rows in the window.
  void paintsOnlyTheVisibleRowsOfAFullTrace() {
    CTrace trace(CTrace::kDefaultCapacity);
    CHistoryView view(trace);
    RecordMany(trace, static_cast<int>(CTrace::kDefaultCapacity));
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();

    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    Render(view);

    const TraceRange visible = view.VisibleRecords();
    const TraceLayout layout = trace.Layout();
    const int mostRows = view.viewport()->height() / (layout.lineHeight + 2 * layout.gap) + 2;
    QVERIFY(visible.Size() > 0);
    QVERIFY(visible.Size() <= mostRows);
    QCOMPARE(view.LastPaintedRowCount(), static_cast<int>(visible.Size()));
    QCOMPARE(OrNone(trace.RecordAt(ViewTop(trace, view))), visible.first);
    QVERIFY(visible.first > 10000 && visible.first < 15000);
    QVERIFY(view.CellRect(visible.first, TraceColumn::Decoded).top() <= 0);
    QVERIFY(view.CellRect(visible.end - 1, TraceColumn::Decoded).bottom() >= view.viewport()->height() - 1);
  }

  // A larger font lays the records out again and keeps the record at the top in place.
  void fontChangeRelaysOutTheRecords() {
    CTrace trace;
    CHistoryView view(trace);
    RecordMany(trace, 80);
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Refresh();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const std::optional<int64_t> atTop = trace.RecordAt(ViewTop(trace, view));
    const int descriptionWidth = view.CellRect(0, TraceColumn::Description).width();

    QFont larger = view.font();
    if (larger.pointSize() > 0)
      larger.setPointSize(larger.pointSize() * 2);
    else
      larger.setPixelSize(larger.pixelSize() * 2);
    view.setFont(larger);

    QCOMPARE(trace.Layout().lineHeight, QFontMetrics(larger).height());
    QCOMPARE(OrNone(trace.RecordAt(ViewTop(trace, view))), OrNone(atTop));
    QVERIFY(view.CellRect(0, TraceColumn::Description).width() > descriptionWidth);
    const CTrace::Extent extent = trace.ContentExtent();
    QCOMPARE(int64_t{view.verticalScrollBar()->maximum()}, extent.bottom - extent.top - view.viewport()->height());
  }

  // The decode window shows requests and responses by direction, refuses records that are
  // gone, and edits nothing.
  void packetDecodeWindowShowsRecords() {
    CTrace trace(3);
    RecordRequest(trace, kReadRequest);
    RecordResponse(trace, kReadResponse, status::kSuccess);
    RecordResponse(trace, kReadRequest, status::kSuccess);  // the request's bytes, received

    CPacketDecodeDlg decode(nullptr);
    QCOMPARE(decode.windowTitle(), QString("Packet Decode"));
    QVERIFY(decode.ShowTraceRecord(trace, 1));
    QCOMPARE(decode.Packet(), DecodeResponse(kReadResponse));
    QVERIFY(decode.ShowTraceRecord(trace, 2));
    QCOMPARE(decode.Packet(), DecodeResponse(kReadRequest));
    QVERIFY(!decode.ShowTraceRecord(trace, 0));  // dropped: capacity 3 keeps two
    QCOMPARE(decode.Packet(), DecodeResponse(kReadRequest));

    TraceRecord sent;
    RecordRequest(trace, kReadRequest);
    QVERIFY(trace.GetRecord(3, sent));
    decode.ShowRecord(sent);
    QCOMPARE(decode.Packet(), DecodeRequest(kReadRequest));
    QVERIFY(decode.Packet().details.find('\n') != std::string::npos);  // details keep their lines

    for (const QLineEdit* field : decode.findChildren<QLineEdit*>()) QVERIFY(field->isReadOnly());
    for (const QPlainTextEdit* field : decode.findChildren<QPlainTextEdit*>()) QVERIFY(field->isReadOnly());
  }

  void packetDecodeWindowRemembersItsPosition_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("restored");
    QTest::newRow("stored position") << "PacketDecodeX = 130\r\nPacketDecodeY = 90\r\n" << true;
    QTest::newRow("template without values") << "PacketDecodeX = \r\nPacketDecodeY = \r\n" << false;
    QTest::newRow("only X") << "PacketDecodeX = 130\r\n" << false;
    QTest::newRow("off every screen") << "PacketDecodeX = 60000\r\nPacketDecodeY = 60000\r\n" << false;
  }

  void packetDecodeWindowRemembersItsPosition() {
    QFETCH(QString, stored);
    QFETCH(bool, restored);
    CSettingsFile settings;
    settings.LoadText(stored.toStdString());
    const QPoint unplaced = CPacketDecodeDlg(nullptr).pos();

    CPacketDecodeDlg decode(&settings);
    QCOMPARE(decode.pos(), restored ? QPoint(130, 90) : unplaced);

    decode.show();
    QVERIFY(QTest::qWaitForWindowExposed(&decode));
    decode.move(210, 150);
    QTRY_COMPARE(Text(settings.GetValue("PacketDecodeX")), QString("210"));
    QCOMPARE(Text(settings.GetValue("PacketDecodeY")), QString("150"));
  }
};

QTEST_MAIN(HistoryViewTest)
#include "HistoryViewTest.moc"

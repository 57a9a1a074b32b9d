/*
 * Draws the communication trace as a scrolling table inside the viewport of a QAbstractScrollArea.
 * A timer calls Refresh each poll; Refresh compares the trace's kept range and content extent with
 * what it last saw, widens the number column when needed and resets the scroll bars. Painting asks
 * VisibleRecords which records overlap the window, using the trace's stored tops, then draws each
 * record's band, its cells line by line, and finally the column separators. Column widths come
 * from measuring the sample strings in kColumns in the current font, and ApplyFont repeats that
 * measurement and relays out the trace. The selection is a record number set by clicks, keys or
 * SelectRecord; of these, only SelectRecord scrolls.
 */
#include "comm/ui/HistoryView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <string_view>

#include "comm/StatusCodes.h"

namespace {

// ---- Column table ----

struct ColumnStyle {
  TraceColumn column;
  std::string_view samples;  // "|"-separated; they only size the column
  Qt::AlignmentFlag alignment;
  QRgb colour;
  // Only the status column sets this, so every status other than the success text is drawn in red.
  bool redUnlessSuccess;
};

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 200, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kSeparatorColour = qRgb(192, 192, 192);
constexpr QRgb kSelectionColour = qRgb(255, 255, 128);
// The text colours are fixed, so the background is too: a dark theme must not hide them.
constexpr QRgb kBackground = qRgb(255, 255, 255);

// The order here is the on-screen order, and an index into this array is also the index into
// m_columns.
constexpr std::array<ColumnStyle, CHistoryView::kShownColumnCount> kColumns = {{
    {TraceColumn::Number, "000000|111111|222222|333333|444444|555555|666666|777777|888888|999999", Qt::AlignRight,
     kBlack, false},
    {TraceColumn::Direction, "S|R", Qt::AlignHCenter, kBlue, false},
    {TraceColumn::Time,
     "000.00ms|111.11ms|222.22ms|333.33ms|444.44ms|555.55ms|666.66ms|777.77ms|888.88ms|999.99ms", Qt::AlignRight,
     kGreen, false},
    {TraceColumn::Description, "Read Full Description|Read Motor.Configured", Qt::AlignLeft, kBlack, false},
    {TraceColumn::Attempt, "0|1|2|3", Qt::AlignRight, kBlack, false},
    {TraceColumn::Length, "000|111|222|333|444|555|666|777|888|999", Qt::AlignRight, kBlack, false},
    {TraceColumn::Bytes, "EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE", Qt::AlignLeft, kBlack, false},
    {TraceColumn::Status, "Success|CRC Fail|Exception|No Response|Unknown Status", Qt::AlignLeft, kBlack, true},
}};

// What ShownIndexOf returns for a column the table does not list, such as TraceColumn::Decoded.
constexpr std::size_t kNoColumn = kColumns.size();

std::size_t ShownIndexOf(TraceColumn column) {
  // A linear search over the eight entries; a column that is not found yields the end position,
  // which equals kNoColumn.
  const auto* found =
      std::find_if(kColumns.begin(), kColumns.end(), [column](const ColumnStyle& style) { return style.column == column; });
  return static_cast<std::size_t>(found - kColumns.begin());
}

QColor TextColour(const ColumnStyle& style, std::string_view text) {
  const bool failed = style.redUnlessSuccess && text != TraceStatusText(status::kSuccess);
  return QColor::fromRgb(failed ? kRed : style.colour);
}

// Calls visit for every piece of text between separators.
template <typename Visit>
void ForEachPiece(std::string_view text, char separator, Visit visit) {
  // Empty text visits one empty piece, and a trailing separator visits a final empty piece: "a\n"
  // gives "a" and then "".
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The size is passed explicitly because a string_view need not be null-terminated.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

int WidestSample(const QFontMetrics& metrics, std::string_view samples) {
  int widest = 0;
  ForEachPiece(samples, '|', [&](std::string_view sample) {
    widest = std::max(widest, metrics.horizontalAdvance(ToQString(sample)));
  });
  return widest;
}

// The length is taken from the first sample only, so all samples in a column have the same length
// (six digits for the number column).
int SampleLength(std::string_view samples) { return static_cast<int>(samples.substr(0, samples.find('|')).size()); }

int DigitCount(int64_t value) {
  // Counts decimal digits: 0 and 9 give 1, 10 gives 2, 1000000 gives 7; a negative value gives 1.
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The number column grows once record numbers outrun its samples, so that a long session's
// numbers are never cut.
int NumberDigitsFor(int64_t newestNumber) {
  // For example, once kept.end reaches 1000000 this returns 7 instead of the samples' 6.
  return std::max(SampleLength(kColumns[ShownIndexOf(TraceColumn::Number)].samples), DigitCount(newestNumber));
}

// A byte line is sixteen " %02X": the sample lacks the leading blanks, and in a proportional
// font "D" or "B" may be wider than its "E".
int WidestByteLine(const QFontMetrics& metrics) {
  int widestDigit = 0;
  for (const char digit : std::string_view("0123456789ABCDEF"))
    widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
  // For example, with a 4 px space and a 7 px widest digit: 16 * (4 + 14) = 288 px.
  return static_cast<int>(TraceRecord::kBytesPerLine) * (metrics.horizontalAdvance(QChar(' ')) + 2 * widestDigit);
}

int ColumnTextWidth(const QFontMetrics& metrics, const ColumnStyle& style, int numberDigits) {
  const int widest = WidestSample(metrics, style.samples);
  switch (style.column) {
    case TraceColumn::Number: {
      const int sampleDigits = SampleLength(style.samples);
      // Scales the six-digit sample width to numberDigits, rounding up: a 40 px sample at 7 digits
      // gives (280 + 5) / 6 = 47.
      return (widest * numberDigits + sampleDigits - 1) / sampleDigits;
    }
    case TraceColumn::Bytes:
      return std::max(widest, WidestByteLine(metrics));
    default:
      return widest;
  }
}

// A record's band reaches down to the next record's top; the newest one's ends with its
// area, where the scroll range and the search for a clicked record end too.
int64_t BandBottom(const TraceLayout& layout, const TraceRecord& record, bool newest) {
  return newest ? layout.AreaBottom(record) : layout.TopAfter(record);
}

int ClampToInt(int64_t value) {
  // Content positions are int64 but Qt geometry takes int, so values are clamped here rather than
  // wrapped.
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

CHistoryView::CHistoryView(CTrace& trace, QWidget* parent)
    : QAbstractScrollArea(parent), m_trace(trace), m_pollTimer(new QTimer(this)), m_kept(trace.Kept()) {
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills its whole rectangle itself, so Qt does not need to erase the viewport first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  ApplyFont();
  // The timer is parented to the view, so it stops and is deleted together with the view.
  connect(m_pollTimer, &QTimer::timeout, this, &CHistoryView::Refresh);
  m_pollTimer->start(kPollIntervalMs);
}

// ---- Selection ----

bool CHistoryView::SelectRecord(int64_t n) {
  // Refreshing first lets a record added since the last poll count as kept.
  Refresh();
  const TraceRange kept = m_trace.Kept();
  if (n < kept.first || n >= kept.end) return false;
  m_selected = n;
  RevealRecord(n);
  viewport()->update();
  return true;
}

void CHistoryView::ClearSelection() {
  m_selected.reset();
  viewport()->update();
}

void CHistoryView::SelectFromUser(int64_t n) {
  // No scrolling happens here: a clicked record is already on screen.
  m_selected = n;
  viewport()->update();
}

// ---- Following the trace ----

// Runs every poll, so it stops after two short looks at the trace when nothing changed. The
// extent catches a trace cleared and refilled to the same numbers between two polls.
void CHistoryView::Refresh() {
  const TraceRange kept = m_trace.Kept();
  const CTrace::Extent extent = m_trace.ContentExtent();
  const bool sameRange = kept.first == m_kept.first && kept.end == m_kept.end;
  if (sameRange && extent.top == m_extent.top && extent.bottom == m_extent.bottom) return;
  // After a clear the numbers start again, so the selected number would name another frame.
  const bool cleared = kept.first < m_kept.first || kept.end < m_kept.end;
  const bool selectionDropped = m_selected && *m_selected < kept.first;
  if (cleared || selectionDropped) m_selected.reset();
  m_kept = kept;
  // The columns are re-measured only when the digit count changes, for example when kept.end goes
  // from 999999 to 1000000.
  if (NumberDigitsFor(kept.end) != m_numberDigits) MeasureColumns();
  UpdateScrollBars();
  viewport()->update();
}

void CHistoryView::ApplyFont() {
  MeasureColumns();
  const int fontHeight = fontMetrics().height();
  // When the trace is already laid out at this height, no top moves, so only the scroll bars and
  // the paint need updating.
  if (m_trace.Layout().lineHeight == fontHeight) {
    UpdateScrollBars();
    viewport()->update();
    return;
  }
  // Every top changes with the font: keep the record at the top of the window in place.
  const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  const std::optional<int64_t> anchor = m_trace.RecordAt(ViewTop());
  m_trace.Relayout(fontHeight);
  UpdateScrollBars();
  TraceRecord record;
  // A view that was at the end is left to UpdateScrollBars, which pins it to the new maximum.
  if (!atEnd && anchor && m_trace.GetRecord(*anchor, record)) ScrollToContentTop(record.top);
  viewport()->update();
}

void CHistoryView::MeasureColumns() {
  const QFontMetrics metrics = fontMetrics();
  // The padding is half the average character width but at least 2 px: a 7 px average gives 3 px
  // on each side.
  m_cellPadding = std::max(2, metrics.averageCharWidth() / 2);
  m_numberDigits = NumberDigitsFor(m_kept.end);
  int left = 0;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    // Columns are packed from left to right with no gaps, and each is padded on both sides of its
    // text.
    m_columns[i] = {left, ColumnTextWidth(metrics, kColumns[i], m_numberDigits) + 2 * m_cellPadding};
    left += m_columns[i].width;
  }
}

// This relies on the last column being the rightmost one.
int CHistoryView::TotalWidth() const { return m_columns.back().left + m_columns.back().width; }

// The scroll bar counts from the oldest kept record's top. When old records are dropped
// that origin moves on, so the position is carried over in content coordinates; a view at
// the end stays at the end.
void CHistoryView::UpdateScrollBars() {
  QScrollBar* vertical = verticalScrollBar();
  // Read before setRange, which may clamp the value and would lose both facts.
  const bool atEnd = vertical->value() >= vertical->maximum();
  const int64_t viewTop = ViewTop();
  const CTrace::Extent extent = m_trace.ContentExtent();
  const TraceLayout layout = m_trace.Layout();
  const int pageHeight = viewport()->height();
  m_extent = extent;
  m_originTop = extent.top;
  // For example, an extent from 1000 to 5000 with a 600 px page gives a maximum of 3400; content
  // shorter than the page gives 0.
  const int maximum = ClampToInt(std::max<int64_t>(0, extent.bottom - extent.top - pageHeight));
  vertical->setSingleStep(std::max(1, layout.lineHeight + 2 * layout.gap));
  vertical->setPageStep(std::max(1, pageHeight));
  vertical->setRange(0, maximum);
  // Otherwise the same content position is kept: a view top of 2000 with the origin moved from
  // 1000 to 1300 gives a value of 700.
  vertical->setValue(atEnd ? maximum : ClampToInt(viewTop - m_originTop));

  QScrollBar* horizontal = horizontalScrollBar();
  const int pageWidth = viewport()->width();
  // One step of the horizontal scroll bar is four average character widths.
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
  horizontal->setPageStep(std::max(1, pageWidth));
  horizontal->setRange(0, std::max(0, TotalWidth() - pageWidth));
}

int64_t CHistoryView::ViewTop() const { return m_originTop + verticalScrollBar()->value(); }

void CHistoryView::ScrollToContentTop(int64_t contentTop) {
  verticalScrollBar()->setValue(ClampToInt(contentTop - m_originTop));
}

void CHistoryView::RevealRecord(int64_t n) {
  TraceRecord record;
  const TraceLayout layout = m_trace.Layout();
  if (!layout.IsMeasured() || !m_trace.GetRecord(n, record)) return;
  const int64_t viewTop = ViewTop();
  const int64_t pageHeight = viewport()->height();
  const int64_t bandBottom = BandBottom(layout, record, n == m_trace.Kept().end - 1);
  // A record above the window is scrolled to its top; one that reaches below it is scrolled until
  // its bottom shows, but never past its own top. With a 600 px page at 0, a band from 500 to 900
  // gives min(500, 300) = 300, while a band from 500 to 1500 gives 500.
  if (record.top < viewTop)
    ScrollToContentTop(record.top);
  else if (bandBottom > viewTop + pageHeight)
    ScrollToContentTop(std::min(record.top, bandBottom - pageHeight));
}

// ---- Finding records ----

TraceRange CHistoryView::VisibleRecords() const {
  const TraceRange kept = m_trace.Kept();
  const TraceRange none{kept.end, kept.end};
  const CTrace::Extent extent = m_trace.ContentExtent();
  const int64_t top = ViewTop();
  // The last pixel row inside the viewport; a zero-height viewport still counts as one row.
  const int64_t bottom = top + std::max(1, viewport()->height()) - 1;
  if (kept.Size() <= 0 || bottom < extent.top || top >= extent.bottom) return none;
  // Both ends are clamped into the extent before the lookup, and if a lookup fails the kept
  // range's end stands in.
  const int64_t first = m_trace.RecordAt(std::max(top, extent.top)).value_or(kept.first);
  const int64_t last = m_trace.RecordAt(std::min(bottom, extent.bottom - 1)).value_or(kept.end - 1);
  // The max keeps the range from being negative if the two lookups come back out of order.
  return {first, std::max(first, last + 1)};
}

std::optional<int64_t> CHistoryView::RecordAtViewportY(int y) const { return m_trace.RecordAt(ViewTop() + y); }

QRect CHistoryView::CellRect(int64_t n, TraceColumn column) const {
  TraceRecord record;
  const TraceLayout layout = m_trace.Layout();
  if (!layout.IsMeasured() || !m_trace.GetRecord(n, record)) return {};
  const int y = ClampToInt(record.top - ViewTop());
  const int height = ClampToInt(BandBottom(layout, record, n == m_trace.Kept().end - 1) - record.top);
  // Cells shift left by the horizontal scroll, matching the translation that paintEvent applies.
  const int x = -horizontalScrollBar()->value();
  const std::size_t index = ShownIndexOf(column);
  if (index == kNoColumn) return {x, y, TotalWidth(), height};
  return {x + m_columns[index].left, y, m_columns[index].width, height};
}

std::optional<int64_t> CHistoryView::RecordPageAway(int64_t from, int direction) const {
  const TraceRange kept = m_trace.Kept();
  const int64_t edge = direction < 0 ? kept.first : kept.end - 1;
  TraceRecord record;
  // If the start record is no longer kept, or the jump lands past the content, the key goes to the
  // oldest or newest kept record.
  if (!m_trace.GetRecord(from, record)) return edge;
  const std::optional<int64_t> target = m_trace.RecordAt(record.top + int64_t{direction} * viewport()->height());
  if (!target) return edge;
  // A record taller than the window would otherwise hold the selection in place.
  return *target == from ? std::clamp<int64_t>(from + direction, kept.first, kept.end - 1) : *target;
}

std::optional<int64_t> CHistoryView::KeyTarget(int key) const {
  const TraceRange kept = m_trace.Kept();
  if (kept.Size() <= 0) return std::nullopt;
  const int64_t last = kept.end - 1;
  const bool hasCurrent = m_selected && *m_selected >= kept.first && *m_selected <= last;
  // The value 0 is never used: every branch that reads current checks hasCurrent first.
  const int64_t current = hasCurrent ? *m_selected : 0;
  switch (key) {
    case Qt::Key_Home:
      return kept.first;
    case Qt::Key_End:
      return last;
    case Qt::Key_Up:
      // With no selection, Up and PageUp start from the newest record, and Down and PageDown start
      // from the oldest.
      return hasCurrent ? std::max(kept.first, current - 1) : last;
    case Qt::Key_Down:
      return hasCurrent ? std::min(last, current + 1) : kept.first;
    case Qt::Key_PageUp:
      return hasCurrent ? RecordPageAway(current, -1) : last;
    case Qt::Key_PageDown:
      return hasCurrent ? RecordPageAway(current, +1) : kept.first;
    default:
      return std::nullopt;
  }
}

// ---- Events ----

void CHistoryView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Event positions are viewport coordinates, and RecordAtViewportY adds ViewTop to turn them into
  // content positions.
  const std::optional<int64_t> n = RecordAtViewportY(event->position().toPoint().y());
  if (!n) return;  // below the last record
  SelectFromUser(*n);
  emit recordSelected(*n);
}

void CHistoryView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  const std::optional<int64_t> n = RecordAtViewportY(event->position().toPoint().y());
  if (!n) return;
  SelectFromUser(*n);
  emit recordActivated(*n);
}

void CHistoryView::keyPressEvent(QKeyEvent* event) {
  // Keys act on the trace as it is now, so records added since the last poll can already be
  // reached with End.
  Refresh();
  const std::optional<int64_t> target = KeyTarget(event->key());
  if (!target) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // SelectRecord scrolls the target into view but emits nothing, so the signal is sent here.
  SelectRecord(*target);
  emit recordSelected(*target);
}

void CHistoryView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The page steps and the scroll ranges depend on the viewport size.
  UpdateScrollBars();
}

void CHistoryView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) ApplyFont();
}

QSize CHistoryView::sizeHint() const {
  constexpr int kRowsHinted = 20;
  // Wide enough for every column plus the vertical scroll bar and the frame on both sides, and
  // twenty font lines high.
  const int frame = 2 * frameWidth();
  return {TotalWidth() + verticalScrollBar()->sizeHint().width() + frame,
          kRowsHinted * fontMetrics().height() + frame};
}

// ---- Painting ----

void CHistoryView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // The background must be filled here because the viewport is marked as opaque.
  painter.fillRect(event->rect(), QColor::fromRgb(kBackground));
  // Reset first, so that LastPaintedRowCount reports 0 when the early return below is taken.
  m_lastPaintedRows = 0;
  const TraceLayout layout = m_trace.Layout();
  const TraceRange rows = VisibleRecords();
  if (!layout.IsMeasured() || rows.Size() <= 0) return;
  // Translating the painter keeps the column lefts in content coordinates while the table scrolls
  // sideways.
  painter.translate(-horizontalScrollBar()->value(), 0);
  const int64_t viewTop = ViewTop();
  const int64_t newest = m_trace.Kept().end - 1;
  std::optional<int> bandsTop;
  int bandsBottom = 0;
  TraceRecord record;
  for (int64_t n = rows.first; n < rows.end; ++n) {
    if (!m_trace.GetRecord(n, record)) continue;  // dropped since the range was taken
    const int top = ClampToInt(record.top - viewTop);
    const int bottom = ClampToInt(BandBottom(layout, record, n == newest) - viewTop);
    PaintRecord(painter, n, QRect(0, top, TotalWidth(), bottom - top), layout);
    ++m_lastPaintedRows;
    // These remember the first and last drawn bands, so the separators span exactly the painted
    // rows.
    if (!bandsTop) bandsTop = top;
    bandsBottom = bottom;
  }
  if (!bandsTop) return;
  // The minus one keeps the vertical lines inside the last band's pixels.
  PaintColumnSeparators(painter, *bandsTop, bandsBottom - 1);
  if (rows.end - 1 == newest) {  // close the table below the newest record
    painter.setPen(QColor::fromRgb(kSeparatorColour));
    painter.drawLine(0, bandsBottom - 1, TotalWidth() - 1, bandsBottom - 1);
  }
}

// The band's top line separates it from the record above.
void CHistoryView::PaintRecord(QPainter& painter, int64_t n, const QRect& band, const TraceLayout& layout) const {
  // The selection fill goes first, so the separator line and the text are drawn over it.
  if (m_selected == n) painter.fillRect(band, QColor::fromRgb(kSelectionColour));
  painter.setPen(QColor::fromRgb(kSeparatorColour));
  painter.drawLine(band.left(), band.top(), band.right(), band.top());
  TraceRow row;
  // If the row cannot be formatted, the band keeps its top line but gets no text.
  if (!m_trace.FormatRow(n, false, row)) return;
  for (std::size_t column = 0; column < kColumns.size(); ++column)
    PaintCell(painter, column, row, band.top() + layout.halfGap, layout.lineHeight);
}

// Each line of a cell is drawn on its own at the trace's line height, so that the text
// stays inside the band the trace laid out whatever leading the font has.
void CHistoryView::PaintCell(QPainter& painter, std::size_t column, const TraceRow& row, int textTop,
                             int lineHeight) const {
  const ColumnStyle& style = kColumns[column];
  const ColumnGeometry& geometry = m_columns[column];
  const std::string& text = row[style.column];
  if (text.empty()) return;
  const QFontMetrics metrics = fontMetrics();
  // The space left for text excludes the padding on both sides; each line is then elided at the
  // right to fit that width.
  const int textWidth = geometry.width - 2 * m_cellPadding;
  painter.setPen(TextColour(style, text));
  int lineTop = textTop;
  ForEachPiece(text, '\n', [&](std::string_view line) {
    const QString shown = metrics.elidedText(ToQString(line), Qt::ElideRight, textWidth);
    painter.drawText(QRect(geometry.left + m_cellPadding, lineTop, textWidth, lineHeight),
                     style.alignment | Qt::AlignVCenter, shown);
    lineTop += lineHeight;
  });
}

void CHistoryView::PaintColumnSeparators(QPainter& painter, int top, int bottom) const {
  painter.setPen(QColor::fromRgb(kSeparatorColour));
  for (const ColumnGeometry& geometry : m_columns) {
    // Each separator sits on its column's last pixel, so the right edge of the last column closes
    // the table.
    const int right = geometry.left + geometry.width - 1;
    painter.drawLine(right, top, right, bottom);
  }
}

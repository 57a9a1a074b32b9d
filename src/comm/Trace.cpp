/*
 * Keeps the communication history in a fixed ring of TraceRecord slots and turns records into
 * column texts and an XHTML page. Record numbers only grow: record n lives in slot n % capacity,
 * and [m_first, m_count) are the kept records, so the slot about to be written never holds a kept
 * record. Each record stores its top in the history view, derived from the previous record's top
 * and rebuilt by Relayout, which lets RecordAt binary-search a position. Readers copy or format
 * records under m_lock, while recording threads read the unlogged-tag list without it. The same
 * object passes operator messages to the message log and the sink.
 */
#include "comm/Trace.h"

#include "comm/PacketDecoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <ostream>
#include <sstream>
#include <utility>

#include "base/AtomicFile.h"
#include "comm/MessageLog.h"
#include "comm/StatusCodes.h"

namespace {

// Every page line ends in CR LF, including the lines built cell by cell.
constexpr std::string_view kLineEnd = "\r\n";

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

// ---- Record contents ----

// Cuts to what fits, backing off to the start of a UTF-8 sequence so that no character
// is left half.
std::size_t FittingLength(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  // Example: room 39 with a two-byte character starting at byte 38 means text[39] is a
  // continuation byte. Length backs off to 38, and the whole character is dropped.
  std::size_t length = room;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

void StoreDescription(TraceRecord& record, std::string_view description) {
  // One byte is kept for the terminator, so at most 39 bytes of text are copied.
  const std::size_t length = FittingLength(description, TraceRecord::kDescriptionSize - 1);
  std::memcpy(record.description.data(), description.data(), length);
  record.description[length] = '\0';
}

int32_t LinesFor(uint32_t length) {
  // The ceiling division runs in 64 bits so a length near UINT32_MAX cannot overflow. 0 bytes
  // still takes one line, 16 take one, and 17 take two.
  const uint64_t lines = (uint64_t{length} + TraceRecord::kBytesPerLine - 1) / TraceRecord::kBytesPerLine;
  return static_cast<int32_t>(std::max<uint64_t>(1, lines));
}

// ---- Column texts ----

struct StatusName {
  int32_t status;
  std::string_view text;
};

// Codes missing from this list fall back to Exception or Unknown Status in TraceStatusText.
// kRequestSent maps to the empty text, which PartsFor shows as a blank cell.
constexpr StatusName kStatusNames[] = {
    {status::kRequestSent, ""},         {status::kSuccess, "Success"}, {status::kUnknown, "Exception"},
    {status::kNoResponse, "No Response"}, {status::kBadFrame, "CRC failed"}, {status::kFragment, "Fragment"},
    {status::kOtherAddress, "Other Address"}, {status::kMismatch, "Mismatch"},
};
constexpr std::string_view kExceptionText = "Exception";
constexpr std::string_view kUnknownStatusText = "Unknown Status";

template <typename Number>
std::string NumberText(Number value) {
  std::array<char, 24> digits{};
  // result.ptr marks the end of the digits written, so the string takes only those.
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return std::string(digits.data(), result.ptr);
}

std::string FixedTwoDecimals(double value, std::string_view unit) {
  std::array<char, 48> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
  return std::string(digits.data(), result.ptr).append(unit);
}

// Milliseconds below 100000 µs, seconds from there on.
std::string ElapsedText(int64_t elapsedUs) {
  constexpr int64_t kSecondsFrom = 100000;
  const double elapsed = static_cast<double>(elapsedUs);
  // Example: 2500 µs gives "2.50ms", and 250000 µs gives "0.25s".
  return elapsedUs < kSecondsFrom ? FixedTwoDecimals(elapsed * 0.001, "ms") : FixedTwoDecimals(elapsed * 0.000001, "s");
}

std::string BytesText(std::span<const uint8_t> bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Each byte takes three characters (a space and two hex digits), plus one newline per full line.
  text.reserve(bytes.size() * 3 + bytes.size() / TraceRecord::kBytesPerLine);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += ' ';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
    // A newline follows every sixteenth byte but never the last byte, so 17 bytes give a full
    // line, a newline, and one more byte.
    const bool endsLine = (i + 1) % TraceRecord::kBytesPerLine == 0;
    if (endsLine && i + 1 < bytes.size()) text += '\n';
  }
  return text;
}

// ---- HTML page ----

constexpr std::string_view kPageHead[] = {
    R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" )"
    R"("http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">)",
    "<head/>",
    "<body>",
    "Drive History <br/>",
};
constexpr std::string_view kTableStart = R"(<table border=1 cellpadding=0 cellspacing=0 width="100%">)";
constexpr std::string_view kPageTail[] = {"</table>", "</body>"};

constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

struct Escape {
  char character;
  std::string_view replacement;
};
constexpr Escape kEscapes[] = {
    {'\n', "<br>"}, {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&#x0027;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Each character is checked against the six escapes. A newline becomes <br>, so the bytes
    // column keeps its line breaks in the page.
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [c](const Escape& e) { return e.character == c; });
    if (escape == std::end(kEscapes))
      out += c;
    else
      out += escape->replacement;
  }
}

// What surrounds a column's text inside "<td valign="top"" ... "</td>".
struct CellParts {
  std::string_view open;
  std::string_view close;
};
constexpr CellParts kBlankCell{">&nbsp;", ""};
constexpr CellParts kPlainCell{">", ""};

constexpr std::array<CellParts, kTraceColumnCount> kCellParts = {{
    {R"( align="right">)", "&nbsp;"},
    {R"( align="center"><span style="color:blue">)", "</span>"},
    {R"( align="right"><span style="color:green">)", "</span>"},
    {">", ""},
    {R"( align="center">)", ""},
    {R"( align="right">)", "&nbsp;"},
    {R"(><span style="font-family:courier">)", "</span>"},
    {">", ""},
    {R"(><span style="color:red">)", "</span>"},
}};

// An empty time or status is a blank cell; only a failed status is red.
CellParts PartsFor(TraceColumn column, std::string_view text) {
  // The order matters: an empty status is blank before the success check runs. Success then drops
  // the red span that kCellParts gives every other status.
  const bool blankWhenEmpty = column == TraceColumn::Time || column == TraceColumn::Status;
  if (blankWhenEmpty && text.empty()) return kBlankCell;
  if (column == TraceColumn::Status && text == TraceStatusText(status::kSuccess)) return kPlainCell;
  return kCellParts[static_cast<std::size_t>(column)];
}

void AppendCell(std::string& out, TraceColumn column, std::string_view text) {
  const CellParts parts = PartsFor(column, text);
  out += R"(    <td valign="top")";
  out += parts.open;
  AppendEscaped(out, text);
  out += parts.close;
  out += "</td>";
  out += kLineEnd;
}

std::string RowHtml(const TraceRow& row) {
  std::string html = "  <tr>";
  html += kLineEnd;
  // Cells are emitted in TraceColumn order, so kCellParts must list its entries in that same
  // order.
  for (std::size_t i = 0; i < kTraceColumnCount; ++i) AppendCell(html, static_cast<TraceColumn>(i), row.columns[i]);
  html += "  </tr>";
  html += kLineEnd;
  return html;
}

// "%A, %B %d, %Y" with English names whatever the process locale.
std::string GeneratedOnText(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // tm_wday (0 is Sunday) and tm_mon (0 is January) index the name tables directly. The day of the
  // month is always two digits, so 5 gives "05".
  std::string text(kDayNames[local.tm_wday]);
  text += ", ";
  text += kMonthNames[local.tm_mon];
  text += ' ';
  text += static_cast<char>('0' + local.tm_mday / 10);
  text += static_cast<char>('0' + local.tm_mday % 10);
  text += ", ";
  text += NumberText(local.tm_year + 1900);
  return text;
}

void WriteLine(std::ostream& out, std::string_view line) { out << line << kLineEnd; }

}  // namespace

// ---- TraceRecord, TraceLayout ----

std::span<const uint8_t> TraceRecord::Bytes() const {
  // length may exceed what was stored, so the span is cut to kMaxBytes: a 600-byte frame shows 512
  // bytes.
  return std::span(bytes).first(std::min<std::size_t>(length, kMaxBytes));
}

// StoreDescription always writes a terminator, so the view ends there.
std::string_view TraceRecord::Description() const { return description.data(); }

TraceLayout TraceLayout::FromFontHeight(int fontHeight) {
  TraceLayout layout;
  layout.lineHeight = fontHeight;
  // Example: font height 16 gives gap 4 and halfGap 2.
  layout.gap = fontHeight / 4;
  layout.halfGap = layout.gap / 2;
  return layout;
}

std::string_view TraceStatusText(int32_t code) {
  for (const auto& name : kStatusNames)
    if (name.status == code) return name.text;
  // Listed codes win over the exception check. A code that is neither listed nor an exception gets
  // Unknown Status.
  return status::IsException(code) ? kExceptionText : kUnknownStatusText;
}

// ---- CTrace ----

CTrace::CTrace(std::size_t capacity, Clock clock)
    : m_ring(std::max(capacity, kMinimumCapacity)),
      m_clock(clock ? std::move(clock) : Clock(SystemNow)),
      m_decoder(DecodedPacketText) {}

CTrace::~CTrace() = default;

void CTrace::Record(std::span<const uint8_t> frame, std::string_view description, int direction, int64_t elapsedUs,
                    int attemptIndex, int status, int32_t recordTag) {
  // The tag check comes before the clock and the lock, so an unlogged thread neither stamps a time
  // nor waits on m_lock.
  if (IsUnlogged(recordTag)) return;
  const auto time = m_clock();
  CMutexLock lock(m_lock);
  // The slot of record m_count never holds a kept record, so the previous one is intact.
  const int64_t top = m_count == m_first ? 0 : m_layout.TopAfter(SlotOf(m_count - 1));
  TraceRecord& slot = SlotOf(m_count);
  // length keeps the reported size, clamped to 32 bits, even though only the first kMaxBytes are
  // copied.
  slot.length = static_cast<uint32_t>(std::min<std::size_t>(frame.size(), UINT32_MAX));
  const auto kept = frame.first(std::min(frame.size(), TraceRecord::kMaxBytes));
  std::copy(kept.begin(), kept.end(), slot.bytes.begin());
  StoreDescription(slot, description);
  // Any nonzero direction counts as sent.
  slot.direction = direction != 0 ? TraceRecord::kSent : TraceRecord::kReceived;
  slot.elapsedUs = elapsedUs;
  slot.attempt = attemptIndex;
  slot.status = status;
  slot.tag = recordTag;
  slot.time = time;
  slot.top = top;
  slot.lines = LinesFor(slot.length);
  // All fields are written before m_count grows, so a record only becomes kept once it is
  // complete.
  ++m_count;
  DropOldest();
}

// Keeps capacity - 1 records.
void CTrace::DropOldest() {
  const auto capacity = static_cast<int64_t>(m_ring.size());
  // Example: with capacity 3, m_first 0 and m_count just raised to 3, m_first becomes 1. That
  // keeps records 1 and 2 and leaves slot 0 free for record 3.
  if (m_count >= capacity + m_first) m_first = m_count - capacity + 1;
}

void CTrace::AddUnloggedTag(int32_t tag) {
  CMutexLock lock(m_unloggedLock);
  // kFreeTag marks empty slots, so it cannot be stored as a tag, and a tag already present is not
  // added twice.
  if (tag == kFreeTag || IsUnlogged(tag)) return;
  const std::size_t count = m_unloggedCount.load(std::memory_order_relaxed);
  // A freed slot is reused first, so the count only grows when no earlier slot is free.
  for (std::size_t i = 0; i < count; ++i) {
    if (m_unloggedTags[i].load(std::memory_order_relaxed) != kFreeTag) continue;
    m_unloggedTags[i].store(tag, std::memory_order_release);
    return;
  }
  // When all kMaxUnloggedTags slots are used, the tag is not stored and its frames are recorded.
  if (count == m_unloggedTags.size()) return;
  m_unloggedTags[count].store(tag, std::memory_order_relaxed);
  // The release store of the count publishes the tag written just before it to IsUnlogged's
  // acquire load.
  m_unloggedCount.store(count + 1, std::memory_order_release);
}

void CTrace::RemoveUnloggedTag(int32_t tag) {
  CMutexLock lock(m_unloggedLock);
  if (tag == kFreeTag) return;
  const std::size_t count = m_unloggedCount.load(std::memory_order_relaxed);
  // Slots are freed but never removed, so the count stays and readers skip the kFreeTag entries.
  for (std::size_t i = 0; i < count; ++i)
    if (m_unloggedTags[i].load(std::memory_order_relaxed) == tag) m_unloggedTags[i].store(kFreeTag, std::memory_order_release);
}

bool CTrace::IsUnlogged(int32_t tag) const {
  // kFreeTag would match every freed slot, so it is never reported as unlogged.
  if (tag == kFreeTag) return false;
  const std::size_t count = m_unloggedCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i)
    if (m_unloggedTags[i].load(std::memory_order_acquire) == tag) return true;
  return false;
}

void CTrace::Clear() {
  CMutexLock lock(m_lock);
  // Numbering restarts at 0; the old slot contents remain but are no longer kept.
  m_count = 0;
  m_first = 0;
}

TraceRange CTrace::Kept() const {
  CMutexLock lock(m_lock);
  return {m_first, m_count};
}

bool CTrace::GetRecord(int64_t n, TraceRecord& record) const {
  CMutexLock lock(m_lock);
  if (!IsKept(n)) return false;
  record = SlotOf(n);
  return true;
}

void CTrace::Relayout(int fontHeight) {
  CMutexLock lock(m_lock);
  m_layout = TraceLayout::FromFontHeight(fontHeight);
  // Tops are rebuilt in record order because each top depends on the previous record's top.
  for (int64_t n = m_first; n < m_count; ++n) SlotOf(n).top = n == m_first ? 0 : m_layout.TopAfter(SlotOf(n - 1));
}

TraceLayout CTrace::Layout() const {
  CMutexLock lock(m_lock);
  return m_layout;
}

CTrace::Extent CTrace::ContentExtent() const {
  CMutexLock lock(m_lock);
  if (m_count == m_first || !m_layout.IsMeasured()) return {};
  return {SlotOf(m_first).top, m_layout.AreaBottom(SlotOf(m_count - 1))};
}

std::optional<int64_t> CTrace::RecordAt(int64_t y) const {
  CMutexLock lock(m_lock);
  if (m_count == m_first || !m_layout.IsMeasured()) return std::nullopt;
  if (y < SlotOf(m_first).top || y >= m_layout.AreaBottom(SlotOf(m_count - 1))) return std::nullopt;
  // Tops grow with the record number: find the last record starting at or above y.
  int64_t low = m_first;
  int64_t high = m_count - 1;
  while (low < high) {
    // Rounding the middle up keeps the loop moving when low and high are adjacent. Example: tops
    // 0, 40 and 80 with y 50. Middle 1 has top 40, so low becomes 1; middle 2 has top 80, so high
    // becomes 1; the answer is record 1.
    const int64_t middle = low + (high - low + 1) / 2;
    if (SlotOf(middle).top <= y)
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

void CTrace::SetPacketDecoder(PacketDecoder decoder) {
  CMutexLock lock(m_lock);
  m_decoder = std::move(decoder);
}

bool CTrace::FormatRow(int64_t n, bool decode, TraceRow& row) const {
  TraceRecord record;
  PacketDecoder decoder;
  {
    CMutexLock lock(m_lock);
    if (!IsKept(n)) return false;
    // The record and the decoder are copied under the lock and formatted after it is released, so
    // the decoder never runs while Record waits for m_lock.
    record = SlotOf(n);
    if (decode) decoder = m_decoder;
  }
  row = FormatRecord(n, record, decoder ? &decoder : nullptr);
  return true;
}

TraceRow CTrace::FormatRecord(int64_t n, const TraceRecord& record, const PacketDecoder* decoder) const {
  TraceRow row;
  // Rows and attempts are shown 1-based, so record 0 reads 1.
  row[TraceColumn::Number] = NumberText(n + 1);
  row[TraceColumn::Direction] = record.IsSent() ? "S" : "R";
  // Only received records get an elapsed time. A sent record leaves the cell empty, which PartsFor
  // shows blank.
  if (!record.IsSent()) row[TraceColumn::Time] = ElapsedText(record.elapsedUs);
  row[TraceColumn::Description] = record.Description();
  row[TraceColumn::Attempt] = NumberText(int64_t{record.attempt} + 1);
  row[TraceColumn::Length] = NumberText(record.length);
  row[TraceColumn::Bytes] = BytesText(record.Bytes());
  if (decoder != nullptr) row[TraceColumn::Decoded] = (*decoder)(record.Bytes(), record.IsSent());
  row[TraceColumn::Status] = TraceStatusText(record.status);
  return row;
}

void CTrace::WriteHtml(std::ostream& out, int64_t mostRecent) const {
  for (const auto line : kPageHead) WriteLine(out, line);
  // The page date comes from the same clock that stamps records, read without taking m_lock.
  WriteLine(out, "Generated on: " + GeneratedOnText(m_clock()) + "</br>");
  WriteLine(out, kTableStart);
  WriteRows(out, mostRecent);
  for (const auto line : kPageTail) WriteLine(out, line);
}

void CTrace::WriteRows(std::ostream& out, int64_t mostRecent) const {
  CMutexLock lock(m_lock);
  // Example: with records 10 to 99 kept, mostRecent 5 gives start 95, while mostRecent 200 is
  // limited to m_first, 10.
  const int64_t start = mostRecent <= 0 ? m_first : std::max(m_first, m_count - mostRecent);
  const PacketDecoder* decoder = m_decoder ? &m_decoder : nullptr;
  // Every row, decoded column included, is formatted while m_lock is held, so recording threads
  // wait until all rows are written.
  for (int64_t n = start; n < m_count; ++n) out << RowHtml(FormatRecord(n, SlotOf(n), decoder));
}

bool CTrace::SaveHtml(const std::filesystem::path& path, int64_t mostRecent, std::error_code& error) const {
  std::ostringstream page;
  // The whole page is built in memory first, so the file is only replaced once the page is
  // complete.
  WriteHtml(page, mostRecent);
  error = ReplaceFileAtomically(path, page.str());
  return !error;
}

// ---- Message reporter ----

void CTrace::SetMessageLog(std::unique_ptr<CMessageLog> log) { m_messageLog = std::move(log); }

void CTrace::SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

// Without a message log nothing needs writing, so the message counts as logged.
bool CTrace::LogMessage(std::string_view message) { return m_messageLog == nullptr || m_messageLog->Append(message); }

bool CTrace::ReportMessage(std::string_view message, std::string_view title) {
  const bool logged = m_messageLog == nullptr || m_messageLog->Append(message);
  // The sink is called whether or not the log append succeeded, and an empty title falls back to
  // kMessageCaption.
  if (m_messageSink) m_messageSink(message, title.empty() ? kMessageCaption : title);
  return logged;
}

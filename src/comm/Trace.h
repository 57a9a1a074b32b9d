#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comm/TransactionHistory.h"
#include "base/Mutex.h"

class CMessageLog;

// One frame sent or one outcome received, as the history keeps it: fixed storage, so that
// recording never allocates.
struct TraceRecord {
  static constexpr std::size_t kMaxBytes = 512;
  static constexpr std::size_t kDescriptionSize = 40;  // 39 characters and the terminator
  static constexpr uint32_t kBytesPerLine = 16;
  static constexpr uint8_t kSent = 1;
  static constexpr uint8_t kReceived = 0;

  uint32_t length = 0;  // as reported; only the first kMaxBytes are kept
  std::array<uint8_t, kMaxBytes> bytes{};
  std::array<char, kDescriptionSize> description{};
  uint8_t direction = kReceived;
  int64_t elapsedUs = 0;  // 0 for sent frames
  int32_t attempt = 0;    // 0-based
  int32_t status = 0;     // -1 for sent frames
  int32_t tag = 0;        // the thread that made the exchange
  std::chrono::system_clock::time_point time{};
  // Vertical position in the history view; 64 bits because it only grows while records
  // come and go (only Relayout starts it again at 0).
  int64_t top = 0;
  int32_t lines = 1;  // one display line per 16 bytes, at least one

  std::span<const uint8_t> Bytes() const;
  std::string_view Description() const;
  bool IsSent() const { return direction == kSent; }
};

// Layout metrics of the history view, -1 until the view has measured its font.
struct TraceLayout {
  int lineHeight = -1;
  int gap = -1;
  int halfGap = -1;

  static TraceLayout FromFontHeight(int fontHeight);
  bool IsMeasured() const { return lineHeight >= 0; }
  int64_t TextTop(const TraceRecord& record) const { return record.top + halfGap; }
  int64_t AreaBottom(const TraceRecord& record) const {
    return record.top + int64_t{record.lines} * lineHeight + halfGap + gap;
  }
  int64_t TopAfter(const TraceRecord& previous) const {
    return int64_t{previous.lines} * lineHeight + 2 * int64_t{gap} + previous.top;
  }
};

enum class TraceColumn : std::size_t {
  Number,
  Direction,
  Time,
  Description,
  Attempt,
  Length,
  Bytes,
  Decoded,
  Status,
};
inline constexpr std::size_t kTraceColumnCount = 9;

// The texts of one record, one per column.
struct TraceRow {
  std::array<std::string, kTraceColumnCount> columns;
  std::string& operator[](TraceColumn column) { return columns[static_cast<std::size_t>(column)]; }
  const std::string& operator[](TraceColumn column) const { return columns[static_cast<std::size_t>(column)]; }
};

// Records numbered [first, end) are kept.
struct TraceRange {
  int64_t first = 0;
  int64_t end = 0;
  int64_t Size() const { return end - first; }
};

// The status column's text for a status code.
std::string_view TraceStatusText(int32_t status);

// The communication history: a ring of the most recent frames and outcomes, shown by the
// history view and saved as an XHTML page. Record arrives from every thread that makes a
// transaction; everything that reads or changes the ring takes the history's own lock.
// Also the tool's message reporter: messages go to the message log, then to the window.
class CTrace : public ITransactionHistory {
 public:
  static constexpr std::size_t kDefaultCapacity = 25000;
  // A ring of n slots keeps n - 1 records, so it needs two to keep any.
  static constexpr std::size_t kMinimumCapacity = 2;
  static constexpr std::size_t kMaxUnloggedTags = 4096;
  static constexpr std::string_view kMessageCaption = "Z520 OC Tools";

  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // The decoder's account of a frame, for the decoded column; sent tells request from response.
  using PacketDecoder = std::function<std::string(std::span<const uint8_t> frame, bool sent)>;
  // Shows a reported message to the operator; caption is the title or kMessageCaption.
  using MessageSink = std::function<void(std::string_view message, std::string_view caption)>;

  // Keeps capacity - 1 records. The clock (the system clock when empty) stamps records and
  // dates the saved page.
  explicit CTrace(std::size_t capacity = kDefaultCapacity, Clock clock = {});
  ~CTrace() override;
  CTrace(const CTrace&) = delete;
  CTrace& operator=(const CTrace&) = delete;

  void Record(std::span<const uint8_t> frame, std::string_view description, int direction, int64_t elapsedUs,
              int attemptIndex, int status, int32_t recordTag) override;
  // Duplicates are ignored; once the list is full further tags are recorded as usual.
  void AddUnloggedTag(int32_t tag) override;
  // Frees the tag's slot: a thread id is reused by later threads, whose frames count.
  void RemoveUnloggedTag(int32_t tag) override;
  bool IsUnlogged(int32_t tag) const;
  void Clear();

  std::size_t Capacity() const { return m_ring.size(); }
  TraceRange Kept() const;
  // False when record n is no longer or not yet kept.
  bool GetRecord(int64_t n, TraceRecord& record) const;

  // Takes the view's font height and recomputes every kept record's top from 0.
  void Relayout(int fontHeight);
  TraceLayout Layout() const;
  // From the top of the oldest kept record to the end of the newest one's area; both 0 when
  // nothing is kept or the view has not measured its font.
  struct Extent {
    int64_t top = 0;
    int64_t bottom = 0;
  };
  Extent ContentExtent() const;
  // The record whose area (up to the next record's top) holds the vertical position; none
  // above the oldest, below the newest, or before the view has measured its font.
  std::optional<int64_t> RecordAt(int64_t y) const;

  // Installed once by the owner, before frames are recorded.
  void SetPacketDecoder(PacketDecoder decoder);
  // The column texts of record n; the decoded column stays empty unless decode is asked
  // for and a decoder is installed. False when record n is not kept.
  bool FormatRow(int64_t n, bool decode, TraceRow& row) const;

  // The "Drive History" page with decoded frames, lines ending in CR LF: all kept records
  // when mostRecent <= 0, else at most that many of the newest.
  void WriteHtml(std::ostream& out, int64_t mostRecent) const;
  // The page written to a file: a sibling temporary file renamed over it, so a failure
  // leaves any earlier file whole.
  bool SaveHtml(const std::filesystem::path& path, int64_t mostRecent, std::error_code& error) const;

  // The message reporter's two halves, both installed once by the owner.
  void SetMessageLog(std::unique_ptr<CMessageLog> log);
  void SetMessageSink(MessageSink sink);
  // Appends the message to the log, then hands it to the sink with its caption. Used from
  // the user-interface thread. False when the log could not be written (the message is
  // shown all the same).
  bool ReportMessage(std::string_view message, std::string_view title = {});
  // Only the log half: for a message that needs no box (a failed help-file write at start).
  bool LogMessage(std::string_view message);

 private:
  TraceRecord& SlotOf(int64_t n) { return m_ring[static_cast<std::size_t>(n) % m_ring.size()]; }
  const TraceRecord& SlotOf(int64_t n) const { return m_ring[static_cast<std::size_t>(n) % m_ring.size()]; }
  bool IsKept(int64_t n) const { return n >= m_first && n < m_count; }
  void DropOldest();
  TraceRow FormatRecord(int64_t n, const TraceRecord& record, const PacketDecoder* decoder) const;
  void WriteRows(std::ostream& out, int64_t mostRecent) const;

  mutable CMutex m_lock;
  std::vector<TraceRecord> m_ring;
  int64_t m_first = 0;
  int64_t m_count = 0;
  TraceLayout m_layout;
  Clock m_clock;
  PacketDecoder m_decoder;

  // Read without the lock by every recording thread; AddUnloggedTag publishes a slot by
  // raising the count after writing it, or reuses a slot freed to kFreeTag. Only the tag's
  // own thread records under it, and it adds before and removes after its exchanges, so a
  // slot changing under a reader never changes the answer for that reader's tag.
  std::array<std::atomic<int32_t>, kMaxUnloggedTags> m_unloggedTags{};
  std::atomic<std::size_t> m_unloggedCount{0};
  CMutex m_unloggedLock;  // serialises AddUnloggedTag and RemoveUnloggedTag
  static constexpr int32_t kFreeTag = 0;  // no thread has id 0

  std::unique_ptr<CMessageLog> m_messageLog;
  MessageSink m_messageSink;
};

// The communication history: ring, column texts, view geometry, the saved page and the
// online drive's frames arriving in it.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <locale>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedLine.h"
#include "app/TempFolder.h"
#include "comm/Crc.h"
#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "comm/Trace.h"
#include "common/ScopedLocale.h"

namespace {

// Direction values passed to Record; rows show them as "S" and "R".
constexpr int kSent = 1;
constexpr int kReceived = 0;

// Bytes 0, 1, 2 and so on, wrapping after 0xFF, so the hex column of a 17-byte frame reads 00 to
// 0F and then 10.
std::vector<uint8_t> CountingFrame(std::size_t length) {
  std::vector<uint8_t> frame(length);
  std::iota(frame.begin(), frame.end(), uint8_t{0});
  return frame;
}

// A sent frame always gets elapsed 0, attempt 0 and kRequestSent; tag 0 is a logged tag unless a
// test adds it to the unlogged list.
void RecordSent(CTrace& trace, std::span<const uint8_t> frame, std::string_view description, int32_t tag = 0) {
  trace.Record(frame, description, kSent, 0, 0, status::kRequestSent, tag);
}

// attempt is zero-based here: the Attempt column shows attempt + 1.
void RecordReceived(CTrace& trace, std::span<const uint8_t> frame, std::string_view description, int64_t elapsedUs,
                    int attempt, int status) {
  trace.Record(frame, description, kReceived, elapsedUs, attempt, status, 0);
}

// EXPECT rather than ASSERT so the helper can still return a value; on failure the row stays
// default-constructed.
TraceRow Row(const CTrace& trace, int64_t n, bool decode = false) {
  TraceRow row;
  EXPECT_TRUE(trace.FormatRow(n, decode, row)) << "record " << n;
  return row;
}

// Noon local time, so the date is the same in every time zone the test runs in.
std::chrono::system_clock::time_point LocalNoon(int year, int month, int day) {
  // tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 leaves daylight saving to mktime.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The saved page ends its lines with CRLF, while the golden literal is written with plain
// newlines, so each '\n' gets a '\r' in front.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The kernel thread id, which the drive's records carry as their tag.
int32_t ThisThreadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

// Record numbers count from 0 and never repeat; Kept() is the half-open range [first, end) still
// held.
TEST(Trace, RingKeepsCapacityMinusOneRecords) {
  CTrace trace(3);
  for (const char* description : {"zero", "one", "two"}) RecordSent(trace, CountingFrame(4), description);

  // Capacity 3 holds two records: after records 0, 1 and 2, only 1 and 2 remain.
  EXPECT_EQ(trace.Kept().first, 1);
  EXPECT_EQ(trace.Kept().end, 3);
  TraceRecord record;
  EXPECT_FALSE(trace.GetRecord(0, record)) << "record 0 is gone";
  ASSERT_TRUE(trace.GetRecord(1, record));
  EXPECT_EQ(record.Description(), "one");
  ASSERT_TRUE(trace.GetRecord(2, record));
  EXPECT_EQ(record.Description(), "two");
  EXPECT_FALSE(trace.GetRecord(3, record)) << "not yet written";

  // A fourth record pushes the oldest kept number from 1 to 2.
  RecordSent(trace, CountingFrame(4), "three");
  EXPECT_EQ(trace.Kept().first, 2);
  ASSERT_TRUE(trace.GetRecord(3, record));
  EXPECT_EQ(record.Description(), "three");
  // The Number column shows the record number plus one.
  EXPECT_EQ(Row(trace, 3)[TraceColumn::Number], "4");
}

// Clear empties the ring and resets the counter, so the next record is number 0 again, placed at
// top 0.
TEST(Trace, ClearStartsNumberingAgain) {
  CTrace trace(3);
  for (int i = 0; i < 5; ++i) RecordSent(trace, CountingFrame(4), "old");
  trace.Clear();
  TraceRecord record;
  EXPECT_EQ(trace.Kept().Size(), 0);
  // Record 4 was the newest before Clear and is gone too.
  EXPECT_FALSE(trace.GetRecord(4, record));

  RecordSent(trace, CountingFrame(4), "new");
  ASSERT_TRUE(trace.GetRecord(0, record));
  EXPECT_EQ(record.Description(), "new");
  EXPECT_EQ(record.top, 0);
  EXPECT_EQ(Row(trace, 0)[TraceColumn::Number], "1");
}

// Capacity minus one would leave no room here, yet record 0 is still kept.
TEST(Trace, TooSmallCapacityStillKeepsOneRecord) {
  CTrace trace(0);
  RecordSent(trace, CountingFrame(2), "only");
  TraceRecord record;
  ASSERT_TRUE(trace.GetRecord(0, record));
  EXPECT_EQ(record.Description(), "only");
}

struct OutcomeCase {
  int direction;
  int64_t elapsedUs;
  int status;
  const char* direction_text;
  const char* time;
  const char* statusText;
};

// A received time shows in milliseconds with two decimals below 100000 us and in seconds from
// there on: 99999 us rounds to "100.00ms" yet stays in milliseconds, while 100000 us gives
// "0.10s". Each exception status shows "Exception"; codes without a text show "Unknown Status".
TEST(TraceRow, DirectionTimeAndStatusColumns) {
  const OutcomeCase cases[] = {
      {kSent, 0, status::kRequestSent, "S", "", ""},
      {kSent, 5000, status::kRequestSent, "S", "", ""},  // a sent frame never shows a time
      {kReceived, 0, status::kSuccess, "R", "0.00ms", "Success"},
      {kReceived, 1500, status::kNoResponse, "R", "1.50ms", "No Response"},
      {kReceived, 99999, status::kBadFrame, "R", "100.00ms", "CRC failed"},
      {kReceived, 100000, status::kFragment, "R", "0.10s", "Fragment"},
      {kReceived, 2500000, status::kUnknown, "R", "2.50s", "Exception"},
      {kReceived, 7000, status::FromException(2), "R", "7.00ms", "Exception"},
      {kReceived, 7000, status::FromException(37), "R", "7.00ms", "Exception"},
      {kReceived, 7000, status::kOtherAddress, "R", "7.00ms", "Other Address"},
      {kReceived, 7000, status::kMismatch, "R", "7.00ms", "Mismatch"},
      {kReceived, 7000, 7, "R", "7.00ms", "Unknown Status"},
      {kReceived, 7000, 0x100, "R", "7.00ms", "Unknown Status"},
  };
  // Capacity 64 keeps all thirteen cases, so case i is record i.
  CTrace trace(64);
  for (const auto& c : cases) trace.Record(CountingFrame(8), "Read VLIMP", c.direction, c.elapsedUs, 0, c.status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TraceRow row = Row(trace, static_cast<int64_t>(i));
    EXPECT_EQ(row[TraceColumn::Direction], cases[i].direction_text) << "case " << i;
    EXPECT_EQ(row[TraceColumn::Time], cases[i].time) << "case " << i;
    EXPECT_EQ(row[TraceColumn::Status], cases[i].statusText) << "case " << i;
  }
}

struct BytesCase {
  std::size_t length;
  int32_t lines;
  std::string text;
};

// Each byte is a space plus two upper-case hex digits, sixteen to a line, lines joined by '\n'; an
// empty frame still takes one display line.
TEST(TraceRow, BytesSixteenToALine) {
  const BytesCase cases[] = {
      {0, 1, ""},
      {3, 1, " 00 01 02"},
      {16, 1, " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
      {17, 2, " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n 10"},
      {32, 2, " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"},
  };
  CTrace trace(16);
  // Attempt 1 is passed, so the Attempt column reads "2".
  for (const auto& c : cases) RecordReceived(trace, CountingFrame(c.length), "Read", 10, 1, status::kSuccess);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TraceRow row = Row(trace, static_cast<int64_t>(i));
    EXPECT_EQ(row[TraceColumn::Bytes], cases[i].text) << cases[i].length << " bytes";
    EXPECT_EQ(row[TraceColumn::Length], std::to_string(cases[i].length));
    EXPECT_EQ(row[TraceColumn::Attempt], "2") << "attempts count from 1";
    TraceRecord record;
    ASSERT_TRUE(trace.GetRecord(static_cast<int64_t>(i), record));
    EXPECT_EQ(record.lines, cases[i].lines) << cases[i].length << " bytes";
  }
}

// 600 bytes: the length stays 600 but only kMaxBytes are stored. lines follows the length, 600 /
// 16 = 37.5 rounded up to 38, while the text has 512 stored bytes x 3 characters plus 31 line
// breaks.
TEST(TraceRow, LongFrameKeepsItsLengthButOnlyTheStoredBytes) {
  CTrace trace(4);
  RecordReceived(trace, CountingFrame(600), "Long", 10, 0, status::kSuccess);
  TraceRecord record;
  ASSERT_TRUE(trace.GetRecord(0, record));
  EXPECT_EQ(record.length, 600u);
  EXPECT_EQ(record.Bytes().size(), TraceRecord::kMaxBytes);
  EXPECT_EQ(record.lines, 38) << "the reported length sets the height";
  const TraceRow row = Row(trace, 0);
  EXPECT_EQ(row[TraceColumn::Length], "600");
  EXPECT_EQ(row[TraceColumn::Bytes].size(), 512u * 3 + 31) << "512 bytes on 32 lines";
}

// Descriptions are cut to 39 bytes on the way in; a multi-byte UTF-8 character that would cross
// the cut is dropped whole.
TEST(TraceRow, DescriptionIsCutToThirtyNineCharacters) {
  CTrace trace(8);
  const std::string fits(39, 'a');
  RecordSent(trace, CountingFrame(1), fits);
  RecordSent(trace, CountingFrame(1), fits + "bcd");
  // "é" takes two bytes; its first would be the 39th, so the whole character goes.
  RecordSent(trace, CountingFrame(1), std::string(38, 'x') + "\xC3\xA9" + "yz");
  EXPECT_EQ(Row(trace, 0)[TraceColumn::Description], fits);
  EXPECT_EQ(Row(trace, 1)[TraceColumn::Description], fits);
  EXPECT_EQ(Row(trace, 2)[TraceColumn::Description], std::string(38, 'x'));
}

// The decoder is called only when a row asks for the decoded column, and it is told whether the
// frame was sent.
TEST(TraceRow, DecodedColumnOnlyWhenAskedFor) {
  CTrace trace(8);
  std::vector<bool> calls;
  trace.SetPacketDecoder([&calls](std::span<const uint8_t> frame, bool sent) {
    calls.push_back(sent);
    return (sent ? "request of " : "response of ") + std::to_string(frame.size());
  });
  RecordSent(trace, CountingFrame(8), "Read");
  RecordReceived(trace, CountingFrame(9), "Read", 10, 0, status::kSuccess);

  // decode false: the column is empty and the decoder is not called at all.
  EXPECT_EQ(Row(trace, 0, false)[TraceColumn::Decoded], "");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Row(trace, 0, true)[TraceColumn::Decoded], "request of 8");
  EXPECT_EQ(Row(trace, 1, true)[TraceColumn::Decoded], "response of 9");
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}


// The second constructor argument supplies the clock, here fixed at noon so the "Generated on"
// date is known. If the locale is missing, the test is skipped rather than run in the default
// locale.
TEST(TraceRow, TimesKeepTheDecimalPointUnderACommaLocale) {
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  CTrace trace(8, [] { return LocalNoon(2024, 3, 5); });
  RecordReceived(trace, CountingFrame(8), "Read", 1500, 0, status::kSuccess);
  // 12345678 us is 12.345678 s, shown rounded to "12.35s" with a point, not a comma.
  RecordReceived(trace, CountingFrame(8), "Read", 12345678, 0, status::kSuccess);
  EXPECT_EQ(Row(trace, 0)[TraceColumn::Time], "1.50ms");
  EXPECT_EQ(Row(trace, 1)[TraceColumn::Time], "12.35s");
  std::ostringstream page;
  trace.WriteHtml(page, 0);
  EXPECT_NE(page.str().find(">12.35s<"), std::string::npos);
  EXPECT_NE(page.str().find("Tuesday, March 05, 2024"), std::string::npos) << "English names in every locale";
}

// Adding tag 7 twice does no harm; a frame with an unlogged tag is not recorded and takes no
// number, so the "operator" frame becomes record 0.
TEST(TraceTags, FramesOfUnloggedTagsLeaveNoRecord) {
  CTrace trace(8);
  trace.AddUnloggedTag(7);
  trace.AddUnloggedTag(7);
  RecordSent(trace, CountingFrame(8), "poll", 7);
  RecordSent(trace, CountingFrame(8), "operator", 8);
  EXPECT_EQ(trace.Kept().Size(), 1);
  TraceRecord record;
  ASSERT_TRUE(trace.GetRecord(0, record));
  EXPECT_EQ(record.Description(), "operator");
  EXPECT_EQ(record.tag, 8);
}

// A polling thread's id goes to a later thread once it ended; that thread's frames count.
TEST(TraceTags, ARemovedTagIsRecordedAgainAndItsSlotReused) {
  CTrace trace(64);
  // Fills the list with tags 1 to kMaxUnloggedTags.
  for (int32_t tag = 1; tag <= static_cast<int32_t>(CTrace::kMaxUnloggedTags); ++tag) trace.AddUnloggedTag(tag);
  trace.RemoveUnloggedTag(7);
  EXPECT_FALSE(trace.IsUnlogged(7));
  EXPECT_TRUE(trace.IsUnlogged(8));
  // Removing 7 freed exactly one slot: 99999 takes it, and 100000 finds no room and is not added,
  // without any error.
  trace.AddUnloggedTag(99999);  // the list was full: only the freed slot takes it
  EXPECT_TRUE(trace.IsUnlogged(99999));
  trace.AddUnloggedTag(100000);
  EXPECT_FALSE(trace.IsUnlogged(100000));
  // Tag 7 is recorded again, 99999 is not: one record in all.
  RecordSent(trace, CountingFrame(8), "later thread", 7);
  RecordSent(trace, CountingFrame(8), "poll", 99999);
  ASSERT_EQ(trace.Kept().Size(), 1);
  TraceRecord record;
  ASSERT_TRUE(trace.GetRecord(0, record));
  EXPECT_EQ(record.Description(), "later thread");
}

// ---- View geometry ----

class TraceGeometry : public testing::Test {
 protected:
  // Two, one and three display lines.
  void RecordThree() {
    // 17, 3 and 33 bytes take 2, 1 and 3 display lines at sixteen bytes per line.
    for (std::size_t length : {17u, 3u, 33u}) RecordReceived(trace, CountingFrame(length), "Read", 10, 0, 0);
  }
  // Returns the stored top; a failed lookup reports an error and returns the default record's top.
  int64_t Top(int64_t n) const {
    TraceRecord record;
    EXPECT_TRUE(trace.GetRecord(n, record));
    return record.top;
  }
  // Capacity 4 holds three records, so RecordThree fills the ring and any further record drops
  // number 0.
  CTrace trace{4};
};

// Before Relayout sets a line height, no positions exist: RecordAt finds nothing and the content
// has height 0.
TEST_F(TraceGeometry, NothingToPlaceBeforeTheFontIsMeasured) {
  RecordThree();
  EXPECT_FALSE(trace.Layout().IsMeasured());
  EXPECT_EQ(trace.RecordAt(0), std::nullopt);
  EXPECT_EQ(trace.ContentExtent().bottom, 0);
}

TEST_F(TraceGeometry, RelayoutPlacesEveryRecordBelowThePreviousOne) {
  RecordThree();
  // Line height 17 gives a gap of 4 and a half gap of 2.
  trace.Relayout(17);
  const TraceLayout layout = trace.Layout();
  EXPECT_EQ(layout.lineHeight, 17);
  EXPECT_EQ(layout.gap, 4);
  EXPECT_EQ(layout.halfGap, 2);
  // Each top: the previous top + its lines x 17 + 2 x 4.
  EXPECT_EQ(Top(0), 0);
  // Record 0 has two lines: 0 + 2 x 17 + 8 = 42; record 1 has one line: 42 + 17 + 8 = 67.
  EXPECT_EQ(Top(1), 42);
  EXPECT_EQ(Top(2), 67);
  TraceRecord record;
  ASSERT_TRUE(trace.GetRecord(2, record));
  // Text starts half a gap below the top: 67 + 2 = 69.
  EXPECT_EQ(layout.TextTop(record), 69);
  EXPECT_EQ(layout.AreaBottom(record), 67 + 3 * 17 + 2 + 4);
  // The content runs from the oldest kept top to the newest record's AreaBottom, 124.
  EXPECT_EQ(trace.ContentExtent().top, 0);
  EXPECT_EQ(trace.ContentExtent().bottom, 124);
}

// A record claims y from its top up to the next record's top (0 holds up to 41, 1 from 42 to 66);
// the newest ends at the content bottom 124, and anything above 0 or from 124 down finds nothing.
TEST_F(TraceGeometry, RecordAtFindsTheRecordUnderAPosition) {
  RecordThree();
  trace.Relayout(17);
  const struct {
    int64_t y;
    std::optional<int64_t> record;
  } cases[] = {{-1, std::nullopt}, {0, 0}, {41, 0}, {42, 1}, {66, 1}, {67, 2}, {123, 2}, {124, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(trace.RecordAt(c.y), c.record) << "y = " << c.y;
}

TEST_F(TraceGeometry, RecordsAfterRelayoutAndAfterTheRingTurns) {
  RecordThree();
  trace.Relayout(17);
  RecordReceived(trace, CountingFrame(1), "Read", 10, 0, 0);  // drops record 0
  // 67 + 51 + 8 = 126, so y = 130 lies in record 3.
  EXPECT_EQ(Top(3), 67 + 3 * 17 + 8) << "placed on insertion with the measured font";
  EXPECT_EQ(trace.ContentExtent().top, 42) << "the oldest kept record starts the content";
  EXPECT_EQ(trace.RecordAt(10), std::nullopt) << "above the oldest kept record";
  EXPECT_EQ(trace.RecordAt(130), 3);

  // Relayout places again from the oldest kept record at 0, one line: 0 + 20 + 2 x 5 = 30, then
  // three lines: 30 + 60 + 10 = 100.
  trace.Relayout(20);  // gap 5, half gap 2
  EXPECT_EQ(Top(1), 0);
  EXPECT_EQ(Top(2), 30);
  EXPECT_EQ(Top(3), 30 + 60 + 10);
}

// ---- Saved page ----

// The history view's decoding stand-in: it shows what reaches the page, escapes included.
std::string FakeDecode(std::span<const uint8_t> frame, bool sent) {
  // The sent text has a newline, which becomes <br> on the page; the answer text has & and quotes
  // to show escaping; an empty frame reads "No Response".
  if (sent) return "Read register request\nPDID = VLIMP(32)";
  return frame.empty() ? "No Response" : "Read register response & \"more\"";
}

class TracePage : public testing::Test {
 protected:
  // Fixed clock so the golden page's "Generated on" date is known.
  TracePage() : trace(16, [] { return LocalNoon(2024, 3, 5); }) { trace.SetPacketDecoder(FakeDecode); }
  void RecordThree() {
    const std::vector<uint8_t> request = {0x01, 0x03, 0x00, 0x40, 0x00, 0x02, 0xC5, 0xDF};
    RecordSent(trace, request, "Read VLIMP");
    RecordReceived(trace, CountingFrame(17), "Read VLIMP", 12340, 0, status::kSuccess);
    // Empty frame, attempt 2 (shown as 3) and a description with <, > and ' that the page must
    // escape.
    RecordReceived(trace, {}, "Write <KVP> 'x'", 250000, 2, status::kNoResponse);
  }
  std::string Page(int64_t mostRecent) const {
    std::ostringstream out;
    trace.WriteHtml(out, mostRecent);
    return out.str();
  }
  CTrace trace;
};

// Row layout matches the columns: number, direction, time (&nbsp; for a sent frame), description,
// attempt, length, bytes, decoded text and status; line breaks in the bytes and decoded texts
// become <br>.
constexpr std::string_view kGoldenPage = R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<head/>
<body>
Drive History <br/>
Generated on: Tuesday, March 05, 2024</br>
<table border=1 cellpadding=0 cellspacing=0 width="100%">
  <tr>
    <td valign="top" align="right">1&nbsp;</td>
    <td valign="top" align="center"><span style="color:blue">S</span></td>
    <td valign="top">&nbsp;</td>
    <td valign="top">Read VLIMP</td>
    <td valign="top" align="center">1</td>
    <td valign="top" align="right">8&nbsp;</td>
    <td valign="top"><span style="font-family:courier"> 01 03 00 40 00 02 C5 DF</span></td>
    <td valign="top">Read register request<br>PDID = VLIMP(32)</td>
    <td valign="top">&nbsp;</td>
  </tr>
  <tr>
    <td valign="top" align="right">2&nbsp;</td>
    <td valign="top" align="center"><span style="color:blue">R</span></td>
    <td valign="top" align="right"><span style="color:green">12.34ms</span></td>
    <td valign="top">Read VLIMP</td>
    <td valign="top" align="center">1</td>
    <td valign="top" align="right">17&nbsp;</td>
    <td valign="top"><span style="font-family:courier"> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F<br> 10</span></td>
    <td valign="top">Read register response &amp; &quot;more&quot;</td>
    <td valign="top">Success</td>
  </tr>
  <tr>
    <td valign="top" align="right">3&nbsp;</td>
    <td valign="top" align="center"><span style="color:blue">R</span></td>
    <td valign="top" align="right"><span style="color:green">0.25s</span></td>
    <td valign="top">Write &lt;KVP&gt; &#x0027;x&#x0027;</td>
    <td valign="top" align="center">3</td>
    <td valign="top" align="right">0&nbsp;</td>
    <td valign="top"><span style="font-family:courier"></span></td>
    <td valign="top">No Response</td>
    <td valign="top"><span style="color:red">No Response</span></td>
  </tr>
</table>
</body>
)";

// 0 asks for every kept record.
TEST_F(TracePage, GoldenPageOfThreeRecords) {
  RecordThree();
  EXPECT_EQ(Page(0), WithCrLf(kGoldenPage));
}

// Page(2) writes only the two newest records, numbers 2 and 3 as shown; asking for more than are
// kept writes them all.
TEST_F(TracePage, MostRecentLimitsTheRowsToTheNewest) {
  RecordThree();
  const std::string page = Page(2);
  EXPECT_EQ(page.find(R"(align="right">1&nbsp;)"), std::string::npos);
  EXPECT_NE(page.find(R"(align="right">2&nbsp;)"), std::string::npos);
  EXPECT_NE(page.find(R"(align="right">3&nbsp;)"), std::string::npos);
  EXPECT_EQ(Page(1000), Page(0)) << "more than are kept writes all";
}

// With nothing kept, the table's opening and closing lines follow each other directly, CRLF
// included.
TEST_F(TracePage, EmptyHistoryIsAnEmptyTable) {
  const std::string page = Page(0);
  EXPECT_EQ(page.find("<tr>"), std::string::npos);
  EXPECT_NE(page.find("<table border=1 cellpadding=0 cellspacing=0 width=\"100%\">\r\n</table>\r\n</body>\r\n"),
            std::string::npos);
}

// The old file is longer than nothing yet shorter than the page, so a leftover tail of it would
// show in the comparison; a missing folder makes SaveHtml return false and set the error.
TEST_F(TracePage, SaveWritesThePageAndReplacesAnOldFile) {
  RecordThree();
  const TempFolder folder;
  const auto path = folder / "history.html";
  WriteFileBytes(path, "an older, longer page that must not survive in part");
  std::error_code error;
  ASSERT_TRUE(trace.SaveHtml(path, 0, error)) << error.message();
  EXPECT_EQ(ReadFileBytes(path), WithCrLf(kGoldenPage));

  EXPECT_FALSE(trace.SaveHtml(folder / "missing" / "history.html", 0, error));
  EXPECT_TRUE(error);
}

// ---- The online drive's frames ----

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  // Appends the CRC high byte first, then the low byte.
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

class TraceOfDrive : public testing::Test {
 protected:
  // The drive takes ownership of the scripted line; the raw pointer stays usable for inspection
  // while the drive lives. trace is declared before drive, so it is destroyed after the drive that
  // points to it.
  TraceOfDrive() : drive(1, 38400, 1, 1, CDriveApi::Waits{}) {
    auto scripted = std::make_unique<CScriptedLine>();
    line = scripted.get();
    drive.AttachLine(std::move(scripted));
    drive.SetHistory(&trace);
  }
  CTrace trace{64};
  CDriveApi drive;
  CScriptedLine* line;
};

// The reply is queued before the call, since each written frame releases the next scripted reply.
// Both records must carry the same description and this thread's id.
TEST_F(TraceOfDrive, RecordsRequestAndAnswerWithTheCallersThread) {
  const auto answer = WithCrc({0x01, 0x43, 0x00, 0x05});
  line->QueueReply({answer});
  uint16_t result = 0;
  ASSERT_TRUE(drive.GetCommandStatus(result));

  ASSERT_EQ(trace.Kept().Size(), 2);
  TraceRecord sent;
  TraceRecord received;
  ASSERT_TRUE(trace.GetRecord(0, sent));
  ASSERT_TRUE(trace.GetRecord(1, received));
  EXPECT_TRUE(sent.IsSent());
  EXPECT_EQ(std::vector<uint8_t>(sent.Bytes().begin(), sent.Bytes().end()), line->writes.at(0));
  EXPECT_FALSE(received.IsSent());
  // The received record holds the answer exactly as read, CRC included.
  EXPECT_EQ(std::vector<uint8_t>(received.Bytes().begin(), received.Bytes().end()), answer);
  EXPECT_EQ(Row(trace, 1)[TraceColumn::Status], "Success");
  EXPECT_FALSE(sent.Description().empty());
  EXPECT_EQ(received.Description(), sent.Description());
  EXPECT_EQ(sent.tag, ThisThreadId());
  EXPECT_EQ(received.tag, ThisThreadId());
}

// Only this thread's id is unlogged; a frame from another thread is recorded, sent and received,
// giving two records.
TEST_F(TraceOfDrive, UnloggedThreadLeavesNoRecord) {
  drive.AddUnloggedTag(ThisThreadId());
  EXPECT_TRUE(trace.IsUnlogged(ThisThreadId()));
  line->QueueReply({WithCrc({0x01, 0x43, 0x00, 0x00})});
  uint16_t result = 0;
  ASSERT_TRUE(drive.GetCommandStatus(result));
  EXPECT_EQ(trace.Kept().Size(), 0);

  // Another thread's exchange is recorded as usual.
  std::thread other([&] {
    line->QueueReply({WithCrc({0x01, 0x43, 0x00, 0x00})});
    EXPECT_TRUE(drive.GetCommandStatus(result));
  });
  other.join();
  EXPECT_EQ(trace.Kept().Size(), 2);
}

// ---- Threads ----

// Every frame is filled with one byte value and described by it, so a row put together
// from two different records (a torn copy) shows as a mismatch.
uint8_t FillByte(int writer, int i) { return static_cast<uint8_t>(writer * 61 + i); }
// Lengths run from 1 to 512, e.g. i = 14: 518 % 512 = 6, length 7; 512 is within kMaxBytes, so
// every byte is stored and shown.
std::size_t FrameLength(int i) { return 1 + static_cast<std::size_t>(i * 37 % 512); }

// A row is whole when its description, Length column and each hex byte agree on one fill and one
// length, with exactly length bytes shown.
void ExpectWholeRow(const TraceRow& row) {
  int fill = 0;
  int length = 0;
  ASSERT_EQ(std::sscanf(row[TraceColumn::Description].c_str(), "fill %d length %d", &fill, &length), 2)
      << row[TraceColumn::Description];
  ASSERT_EQ(row[TraceColumn::Length], std::to_string(length));
  std::istringstream bytes(row[TraceColumn::Bytes]);
  int count = 0;
  std::string hex;
  while (bytes >> hex) {
    ASSERT_EQ(std::stoi(hex, nullptr, 16), fill) << row[TraceColumn::Bytes];
    ++count;
  }
  ASSERT_EQ(count, length);
}

// Writers go on until each has written 5000 frames and the reader has checked 2000 rows, or until
// the cap of 1000000 is reached.
TEST(TraceThreads, RecordingFromSeveralThreadsWhileRowsAreFormatted) {
  constexpr int kWriters = 4;
  constexpr int kMinPerWriter = 5000;
  constexpr int kMaxPerWriter = 1000000;
  constexpr int kMinRowsChecked = 2000;  // formatted while the writers were busy
  CTrace trace(4);  // a short ring: readers meet slots being rewritten
  std::atomic<bool> writing{true};
  std::atomic<int> rowsChecked{0};
  std::atomic<int64_t> recorded{0};

  std::thread reader([&] {
    while (writing.load()) {
      const TraceRange kept = trace.Kept();
      for (int64_t n = kept.first; n < kept.end; ++n) {
        TraceRow row;
        // FormatRow fails for a number the writers pushed out of the ring after Kept() was read.
        if (!trace.FormatRow(n, false, row)) continue;  // dropped meanwhile
        ExpectWholeRow(row);
        // A failed ASSERT in ExpectWholeRow only leaves that helper, so the reader has to stop
        // here itself.
        if (testing::Test::HasFatalFailure()) return;
        ++rowsChecked;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kMaxPerWriter && (i < kMinPerWriter || rowsChecked.load() < kMinRowsChecked); ++i) {
        const std::vector<uint8_t> frame(FrameLength(i), FillByte(w, i));
        const std::string description =
            "fill " + std::to_string(FillByte(w, i)) + " length " + std::to_string(FrameLength(i));
        trace.Record(frame, description, kReceived, i, 0, status::kSuccess, w);
        ++recorded;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing.store(false);
  reader.join();

  // No tag is unlogged, so each Record takes a distinct number and the counter equals the number
  // of frames written.
  EXPECT_EQ(trace.Kept().end, recorded.load()) << "no record lost its number";
  EXPECT_EQ(trace.Kept().Size(), 3);
  EXPECT_GE(rowsChecked.load(), kMinRowsChecked);
}

}  // namespace

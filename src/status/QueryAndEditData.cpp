/*
 * Backs the query and edit form: it turns typed PDID names or numbers into PDIDs, reads one PDID
 * and shows its raw bytes and typed value, strictly parses and writes a typed value, and samples
 * up to three PDIDs at their own rates. QueryGet and QueryPut each hold CDriveLock for their whole
 * exchange. They pick a PDID's type from the drive's description or the CParameter table, in
 * different orders for different steps. CPdidTracker's worker reads from a slot copy taken under
 * WorkerLock; the window fetches results with TakeSamples, which empties the queue.
 */
#include "status/QueryAndEditData.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/LongOperation.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "status/ReportText.h"

namespace {

// Produces the "Error code = (N) NAME" line that ends every failure text.
std::string ErrorCodeLine(int status) {
  return "Error code = (" + std::to_string(status) + ") " + std::string(ErrorShortName(status));
}

// The built-in table's name wins; the drive's own description supplies the name only when the
// table has none.
std::string NameOf(CDriveApi& drive, int pdid) {
  const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
  return name.empty() ? drive.DriveDescription(pdid).name : std::string(name);
}

// snprintf returns the length it would have needed, so the clamp keeps only what fits: a
// 200-character result keeps 127 characters, and a negative return gives an empty string.
std::string Format(const char* pattern, auto... values) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, pattern, values...);
  return std::string(text, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct IntegerRange {
  int64_t low;
  int64_t high;
};

// Float, string and unknown types have no range, which ParseValueStrictly uses to refuse them as
// integers.
std::optional<IntegerRange> RangeOf(uint32_t type) {
  switch (type) {
    case kTypeUnsignedByte: return IntegerRange{0, 255};
    case kTypeSignedByte: return IntegerRange{-128, 127};
    case kTypeUnsignedInt16: return IntegerRange{0, 65535};
    case kTypeSignedInt16: return IntegerRange{-32768, 32767};
    case kTypeUnsignedInt32: return IntegerRange{0, 4294967295LL};
    case kTypeSignedInt32: return IntegerRange{-2147483648LL, 2147483647LL};
    default: return std::nullopt;
  }
}

// Decimal, or hexadecimal after "0x", with an optional sign; the whole text.
bool ParseInteger(std::string_view text, int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size check needs at least one digit after "0x". A bare "0x" stays base 10 and then fails,
  // because the parse stops after the "0".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Refuses a second sign, as in "--5" or "0x+5".
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // Magnitudes above 2^62 are refused, so the negation and the signed cast cannot overflow. Every
  // range in RangeOf lies well inside this limit, for example "0xFFFFFFFF" gives 4294967295.
  if (magnitude > (uint64_t{1} << 62)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

std::optional<int> PdidFromText(std::string_view text) {
  text = Trimmed(text);
  int64_t number = 0;
  if (ParseInteger(text, number)) {
    // A number outside 1..kPdidTableSize-1 gives nothing and is not tried as a name. Text that
    // fails to parse, such as "12x", is looked up as a name instead.
    if (number >= 1 && number < kPdidTableSize) return static_cast<int>(number);
    return std::nullopt;
  }
  const int32_t pdid = CParameter::NumberFromName(text);
  if (pdid >= 1 && pdid < kPdidTableSize) return pdid;
  return std::nullopt;
}

uint32_t QueryTypeOf(CDriveApi& drive, int pdid) {
  const auto& described = drive.DriveDescription(pdid);
  // The drive's description is used only when it is present and has a known type; otherwise the
  // built-in table decides.
  if (described.IsPresent() && described.type != kTypeUnknown) return described.type;
  return CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
}

std::optional<TypeInterpretation> InterpretValue(const CPDIDValue& v, uint32_t type) {
  // Each integer case works on the low bits of the 32-bit word. Example: data 0x000000FF as a
  // signed byte gives b = -1 and "Signed Byte 0xff = -1".
  const uint32_t data = v.Long();
  switch (type) {
    case kTypeUnsignedByte: {
      const unsigned b = data & 0xFF;
      return TypeInterpretation{Format("Byte 0x%02x = %d", b, b), Format("%d", b), "unsigned byte"};
    }
    case kTypeSignedByte: {
      const int b = static_cast<int8_t>(data & 0xFF);
      return TypeInterpretation{Format("Signed Byte 0x%02x = %d", static_cast<unsigned>(data & 0xFF), b), Format("%d", b),
                                "signed byte"};
    }
    case kTypeUnsignedInt16: {
      const unsigned w = data & 0xFFFF;
      return TypeInterpretation{Format("UInt16 0x%04x = %u", w, w), Format("%u", w), "unsigned 16 bit int"};
    }
    case kTypeSignedInt16: {
      const int w = static_cast<int16_t>(data & 0xFFFF);
      return TypeInterpretation{Format("Int16 0x%04x = %d", static_cast<unsigned>(data & 0xFFFF), w), Format("%d", w),
                                "signed 16 bit int"};
    }
    case kTypeUnsignedInt32:
      return TypeInterpretation{Format("UInt32 0x%08x = %lu", data, static_cast<unsigned long>(data)),
                                Format("%lu", static_cast<unsigned long>(data)), "unsigned 32 bit int"};
    case kTypeSignedInt32: {
      const long l = static_cast<int32_t>(data);
      return TypeInterpretation{Format("Int32 0x%08x = %ld", data, l), Format("%ld", l), "signed 32 bit int"};
    }
    case kTypeFloat: {
      const float f = CPDIDValue::FromWire(kTypeFloat, v.Data()).Float();
      // Finite floats get six decimals; NaN and the infinities are spelled as "nan", "inf" or
      // "-inf".
      const std::string text = std::isfinite(f) ? SixDecimals(f) : (std::isnan(f) ? "nan" : (f < 0 ? "-inf" : "inf"));
      return TypeInterpretation{"Float = " + text, text, "single precision float"};
    }
    default: return std::nullopt;
  }
}

QueryResult QueryGet(CDriveApi& drive, int portNumber, int pdid) {
  // The lock covers the connect, the type lookup and the read, so the whole query is one locked
  // exchange.
  CDriveLock lock(drive);
  QueryResult result;
  if (!drive.Connect()) {
    result.text = "Failure to open comm port " + std::to_string(portNumber) + "\n" + ErrorCodeLine(drive.LastStatus());
    return result;
  }
  // This drive-first type decides only between a string read and a numeric read.
  const uint32_t type = QueryTypeOf(drive, pdid);
  const std::string heading = "Successful parameter get: PDID = " + std::to_string(pdid) + "\n" + NameOf(drive, pdid) +
                              " (" + std::to_string(pdid) + ")\n";
  if (type == kTypeString) {
    std::string text;
    if (!drive.ReadString(pdid, text)) {
      result.text = "Failure to read string\n" + ErrorCodeLine(drive.LastStatus());
      return result;
    }
    // For a string, the result text and the value field both carry the text read.
    result = {true, heading + "\n" + text, text};
    return result;
  }
  CPDIDValue value;
  if (!drive.ReadPDID(pdid, value)) {
    result.text = "Failure to read parameter\n" + ErrorCodeLine(drive.LastStatus());
    return result;
  }
  const auto& b = value.Data();
  result.ok = true;
  // The four raw bytes, for example "Register order: 00 00 01 f4".
  result.text = heading + "\n" + Format("Register order: %02x %02x %02x %02x", b[0], b[1], b[2], b[3]);
  // The interpretation prefers the table's type and falls back to the drive-first type, the
  // reverse of QueryTypeOf. When neither is an interpretable type, ok stays true but the value
  // field stays empty.
  if (const auto meaning = InterpretValue(value, CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)) != kTypeUnknown
                                                     ? CParameter::TypeFromNumber(static_cast<uint32_t>(pdid))
                                                     : type)) {
    result.text += "\n" + meaning->line + "\n" + meaning->description;
    result.value = meaning->value;
  }
  return result;
}

bool ParseValueStrictly(uint32_t type, std::string_view text, CPDIDValue& value, std::string& reason) {
  const std::string_view t = Trimmed(text);
  // Whitespace-only text counts as empty.
  if (t.empty()) {
    reason = "No value was entered";
    return false;
  }
  if (type == kTypeFloat) {
    float f = 0.0f;
    // from_chars always uses '.' whatever the locale. The whole text must be consumed and the
    // value finite, so "1,5" and "nan" are refused.
    const auto result = std::from_chars(t.data(), t.data() + t.size(), f);
    if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(f)) {
      reason = "'" + std::string(t) + "' is not a number (use '.' as the decimal point)";
      return false;
    }
    // The float is carried by its bit pattern.
    value = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(f));
    return true;
  }
  const auto range = RangeOf(type);
  if (!range) {
    reason = type == kTypeString ? "This PDID holds text, not a number" : "The PDID's type is unknown";
    return false;
  }
  int64_t number = 0;
  if (!ParseInteger(t, number)) {
    reason = "'" + std::string(t) + "' is not a whole number";
    return false;
  }
  // Example: "300" for an unsigned byte is refused as not fitting 0 to 255.
  if (number < range->low || number > range->high) {
    reason = std::string(t) + " does not fit a " + std::string(CPDIDDescription::TypeName(type)) + " (" +
             std::to_string(range->low) + " to " + std::to_string(range->high) + ")";
    return false;
  }
  // Negative numbers keep their low 32 bits in two's complement: -1 becomes 0xFFFFFFFF and then
  // int32 -1.
  value = CPDIDValue::Make(type, static_cast<int32_t>(static_cast<uint32_t>(number)));
  return true;
}

QueryResult QueryPut(CDriveApi& drive, int pdid, std::string_view text) {
  // Unlike QueryTypeOf, the table's type wins here, and the drive is asked only when the table has
  // none. The table lookup runs before the lock.
  const uint32_t tableType = CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
  CDriveLock lock(drive);
  const uint32_t type = tableType != kTypeUnknown ? tableType : QueryTypeOf(drive, pdid);
  CPDIDValue value;
  std::string reason;
  // Nothing reaches the drive when parsing fails.
  if (!ParseValueStrictly(type, text, value, reason)) return {false, reason + "; nothing was written", ""};
  if (!drive.WritePDID(pdid, value)) return {false, "Failure to write parameter\n" + ErrorCodeLine(drive.LastStatus()), ""};
  return {true, "Successful parameter put: PDID = " + std::to_string(pdid), ""};
}

std::string PresetLabel(int pdid) {
  const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
  // PDID 0 or below, or a number without a table name, shows "Unassigned".
  if (pdid <= 0 || name.empty()) return "Unassigned";
  return std::string(name) + " (" + std::to_string(pdid) + ")";
}

CPdidTracker::CPdidTracker(CDriveApi& drive, std::array<TrackSlot, kSlots> slots) : m_drive(drive), m_slots(slots) {}

void CPdidTracker::SetSlots(const std::array<TrackSlot, kSlots>& slots) {
  // Replacing the slots under WorkerLock lets Run copy all three at once.
  CMutexLock lock(WorkerLock());
  m_slots = slots;
}

std::vector<TrackSample> CPdidTracker::TakeSamples() {
  CMutexLock lock(WorkerLock());
  // Copying and clearing in one locked step hands each sample out exactly once.
  std::vector<TrackSample> samples(m_queue.begin(), m_queue.end());
  m_queue.clear();
  return samples;
}

void CPdidTracker::Run() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::array<Clock::time_point, kSlots> due;
  // Every slot starts due, so each enabled slot is read on the first pass.
  due.fill(start);
  while (!IsStopRequested()) {
    // The copy is taken under WorkerLock, and the drive reads then run without it, so SetSlots
    // never waits on a serial exchange.
    std::array<TrackSlot, kSlots> slots;
    {
      CMutexLock lock(WorkerLock());
      slots = m_slots;
    }
    // Without an enabled slot the loop still wakes every 100 ms to pick up new slots.
    auto next = Clock::now() + std::chrono::milliseconds(100);
    for (size_t i = 0; i < kSlots; ++i) {
      const TrackSlot& slot = slots[i];
      if (!slot.enabled || slot.pdid <= 0) continue;
      // The clamp keeps the period between 20 ms (50 Hz) and 10 s (0.1 Hz); for example, 4 Hz
      // gives 250 ms.
      const double rate = std::clamp(slot.rateHz, kLowestRateHz, kHighestRateHz);
      const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
      const auto now = Clock::now();
      if (now >= due[i] && !IsLongOperationActive()) {
        TrackSample sample;
        sample.slot = static_cast<int>(i);
        {
          CDriveLock lock(m_drive);
          CPDIDValue value;
          sample.ok = m_drive.ReadPDID(slot.pdid, value);
          // A failed read still produces a sample, marked not ok and with the error's short name
          // as its text.
          sample.value = NumericValue(value);
          sample.text = sample.ok ? value.Text() : "(failed: " + std::string(ErrorShortName(m_drive.LastStatus())) + ")";
        }
        sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Catch up without a burst after a stall: the next read is one period from now at most.
        due[i] = std::max(due[i] + period, Clock::now());
        CMutexLock lock(WorkerLock());
        m_queue.push_back(std::move(sample));
        while (m_queue.size() > kMaxQueued) m_queue.pop_front();
      } else if (now >= due[i]) {
        due[i] = now + period;
      }
      next = std::min(next, due[i]);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    // Waiting at least 1 ms keeps a due time already passed from spinning the loop.
    SleepUnlessStopped(std::max(wait, std::chrono::milliseconds(1)));
  }
}

/*
 * Turns a captured request or answer frame into the texts a packet view shows. Decode picks the
 * function's layout from a per-direction table, and for Execute Command from a sub-command table.
 * Each layout's field decoder then appends lines to a FrameDecoder while reading bounded fields.
 * Every read returns nothing past the frame's end, and Require marks the frame a fragment when a
 * layout needs more bytes than it holds, so a cut-off frame still shows its leading fields.
 * Numbers go through to_chars, whatever the process locale, and ParseHexBytes turns typed hex text
 * into bytes.
 */
#include "comm/PacketDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <concepts>
#include <optional>
#include <system_error>

#include "comm/DriveMessages.h"
#include "comm/Marshall.h"
#include "params/MotionTaskRecord.h"
#include "comm/ScopeMessages.h"
#include "comm/StatusCodes.h"
#include "comm/StatusTexts.h"
#include "base/WireBytes.h"
#include "params/PDIDDescription.h"
#include "params/PDIDValue.h"
#include "params/Parameter.h"

namespace {

// ---- Number texts: C locale whatever the process locale ----

template <std::integral T>
std::string Decimal(T value) {
  // 24 characters hold any 64-bit value with its sign (at most 20), so to_chars cannot run out of
  // room and its error is not checked.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), result.ptr};
}

// printf's "%.<precision>f" of a float.
std::string Fixed(float value, int precision) {
  std::array<char, 64> buffer{};  // the largest float has 39 integer digits
  // Widening to double is exact, and with a large precision the largest float needs 39 digits, a
  // sign, a point and the decimals, which stays under 64 for the precisions used here.
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                       std::chars_format::fixed, precision);
  // A precision too large for the buffer yields an empty text rather than a cut one.
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string{};
}

// Always exactly `digits` characters: smaller values get leading zeros and higher nibbles are
// dropped, so Hex(0x1A5, 2, true) takes 5 then A and gives "A5".
std::string Hex(uint32_t value, int digits, bool upperCase) {
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  constexpr std::string_view kLower = "0123456789abcdef";
  const std::string_view alphabet = upperCase ? kUpper : kLower;
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = alphabet[value & 0x0F];
  return text;
}

// Bytes become chars one for one with no terminator search, so embedded zeros stay in the text.
std::string Characters(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// ---- The frame and the account growing from it ----

class FrameDecoder {
 public:
  // The decoder only views the frame, so the frame's storage must outlive it; details accumulate
  // until TakeDetails.
  explicit FrameDecoder(std::span<const uint8_t> frame) : m_frame(frame) {}

  // A layout that needs `end` bytes: a shorter frame is a fragment.
  void Require(size_t end) { m_fragment = m_fragment || m_frame.size() < end; }
  bool IsFragment() const { return m_fragment; }

  // Every accessor returns nullopt rather than reading past the end, letting a field decoder print
  // the fields that arrived and skip the rest.
  std::optional<uint8_t> Byte(size_t offset) const {
    if (!Holds(offset, 1)) return std::nullopt;
    return m_frame[offset];
  }

  template <std::unsigned_integral T>
  std::optional<T> BigEndian(size_t offset) const {
    if (!Holds(offset, sizeof(T))) return std::nullopt;
    return wire::BigEndianAt<T>(m_frame, offset);
  }

  template <std::unsigned_integral T>
  std::optional<T> LittleEndian(size_t offset) const {
    if (!Holds(offset, sizeof(T))) return std::nullopt;
    return wire::LittleEndianAt<T>(m_frame, offset);
  }

  // The unsigned bits are reinterpreted, so 0xFFFF reads as -1.
  std::optional<int16_t> SignedBigEndian16(size_t offset) const { return AsSigned(BigEndian<uint16_t>(offset)); }
  std::optional<int16_t> SignedLittleEndian16(size_t offset) const { return AsSigned(LittleEndian<uint16_t>(offset)); }
  std::optional<float> LittleEndianFloat(size_t offset) const {
    const auto bits = LittleEndian<uint32_t>(offset);
    if (!bits) return std::nullopt;
    return std::bit_cast<float>(*bits);
  }

  // The whole field, or nothing when the frame ends inside it.
  std::optional<std::span<const uint8_t>> Field(size_t offset, size_t count) const {
    // All or nothing: a field the frame cuts short counts as absent, unlike Available.
    if (!Holds(offset, count)) return std::nullopt;
    return m_frame.subspan(offset, count);
  }

  // As much of the field as the frame holds.
  std::span<const uint8_t> Available(size_t offset, size_t count) const {
    // An offset at or past the end gives an empty span; otherwise the field is clipped, e.g.
    // offset 5 and count 10 in an 8-byte frame give bytes 5 to 7.
    if (offset >= m_frame.size()) return {};
    return m_frame.subspan(offset, std::min(count, m_frame.size() - offset));
  }

  // A newline goes only between lines, so the details never start or end with one.
  void Line(std::string_view text) {
    if (!m_details.empty()) m_details += '\n';
    m_details += text;
  }
  // Continues the current line, as ChannelNames does for the second and later names.
  void Append(std::string_view text) { m_details += text; }
  // An explanatory text, set off from the fields by an empty line.
  void Paragraph(std::string_view text) {
    // The blank line is added even when no line came before.
    m_details += "\n\n";
    m_details += text;
  }

  // Moves the text out, so call it once, after all fields are decoded.
  std::string TakeDetails() { return std::move(m_details); }

 private:
  // Two comparisons instead of offset + count, so a huge count cannot overflow into a false yes.
  bool Holds(size_t offset, size_t count) const { return offset <= m_frame.size() && count <= m_frame.size() - offset; }

  static std::optional<int16_t> AsSigned(std::optional<uint16_t> value) {
    if (!value) return std::nullopt;
    return std::bit_cast<int16_t>(*value);
  }

  std::span<const uint8_t> m_frame;
  std::string m_details;
  // Sticky: once any Require finds the frame short, it stays a fragment.
  bool m_fragment = false;
};

using FieldsDecoder = void (*)(FrameDecoder&);

// For layouts whose fixed length alone tells whether the frame is complete.
void NoFields(FrameDecoder&) {}

// ---- Fields shared by several messages ----

constexpr size_t kRegisterAddressOffset = 2;

// "PDID = name(number)" from the register address; the PDID when the frame holds it.
std::optional<uint32_t> PdidLine(FrameDecoder& d) {
  // The register address sits big-endian right after the address and function bytes.
  const auto registerAddress = d.BigEndian<uint16_t>(kRegisterAddressOffset);
  if (!registerAddress) return std::nullopt;
  // Each PDID spans two registers, so register address 100 names PDID 50 and an odd address rounds
  // down.
  const uint32_t pdid = *registerAddress / CMarshall::kRegistersPerPdid;
  d.Line("PDID = " + std::string(CParameter::NameFromNumber(pdid)) + "(" + Decimal(pdid) + ")");
  return pdid;
}

// Called after the field lines so the paragraph comes last.
void ExplanatoryText(FrameDecoder& d, std::optional<uint32_t> pdid) {
  if (!pdid) return;
  const std::string_view text = CParameter::TextOfPdid(*pdid);
  if (!text.empty()) d.Paragraph(text);
}

void PdidFields(FrameDecoder& d) { PdidLine(d); }

// A line "<label><value><unit>" when the frame holds the value.
template <typename T, typename Format>
void ValueLine(FrameDecoder& d, std::string_view label, const std::optional<T>& value, Format format,
               std::string_view unit = {}) {
  // A missing value prints nothing, neither label nor unit.
  if (!value) return;
  d.Line(std::string(label) + format(*value) + std::string(unit));
}

// One generic lambda serves every integer type passed through ValueLine.
constexpr auto kAsDecimal = [](auto value) { return Decimal(value); };

// Scope signal names: 20-byte zero-padded fields, four in a row.
constexpr size_t kScopeNameWidth = 20;
constexpr size_t kChannels = kScopeChannels;

// A name field the frame cuts short yields nothing rather than a partial name.
std::optional<std::string> ScopeName(const FrameDecoder& d, size_t offset) {
  const auto field = d.Field(offset, kScopeNameWidth);
  if (!field) return std::nullopt;
  return wire::ZeroTerminated(*field);
}

// The first name opens the line and later ones are appended to it; the loop ends at the first name
// the frame does not fully hold, so a short frame lists only the leading names.
void ChannelNames(FrameDecoder& d, size_t offset) {
  for (size_t channel = 0; channel < kChannels; ++channel) {
    const auto name = ScopeName(d, offset + channel * kScopeNameWidth);
    if (!name) return;
    if (channel == 0)
      d.Line("Channels = '" + *name + "'");
    else
      d.Append(", '" + *name + "'");
  }
}

// The 42-byte motion task record: each line only while its bytes are there.
struct RecordLine {
  // The offset just past the line's field, compared with how many record bytes arrived.
  size_t end;  // within the record
  std::string (*text)(const MotionTaskRecord&);
};

// The drive's 32-bit words read as printf's "%d" reads them.
int32_t AsInt32(uint32_t word) { return std::bit_cast<int32_t>(word); }

// Ordered by end offset; each entry formats one field of the decoded record.
constexpr RecordLine kRecordLines[] = {
    {2, [](const MotionTaskRecord& r) { return "Task id = " + Decimal(r.taskNumber); }},
    {10, [](const MotionTaskRecord& r) { return "Target position = " + Decimal(r.targetPosition); }},
    {14, [](const MotionTaskRecord& r) { return "Velocity = " + Decimal(AsInt32(r.velocity)); }},
    {18, [](const MotionTaskRecord& r) { return "Velocity counts = " + Decimal(AsInt32(r.velocityCounts)); }},
    {22, [](const MotionTaskRecord& r) { return "Acceleration = " + Decimal(AsInt32(r.acceleration)); }},
    {26, [](const MotionTaskRecord& r) { return "Deceleration = " + Decimal(AsInt32(r.deceleration)); }},
    {30,
     [](const MotionTaskRecord& r) {
       // Eight lowercase hex digits, zero-padded.
       const std::string word = "Control word = 0x" + Hex(r.controlWord, 8, false);
       return r.controlWord == kUndefinedControlWord ? word + " (MT not defined)" : word;
     }},
    {34, [](const MotionTaskRecord& r) { return "Reserved 1 = " + Decimal(AsInt32(r.reserved1)); }},
    {36, [](const MotionTaskRecord& r) { return "Tab number = " + Decimal(r.tabNumber); }},
    {38, [](const MotionTaskRecord& r) { return "Reserved 4 = " + Decimal(r.reserved4); }},
    {40, [](const MotionTaskRecord& r) { return "Next Task = " + Decimal(r.nextTask); }},
    {42, [](const MotionTaskRecord& r) { return "Delay = " + Decimal(r.delay); }},
};
// The last line must end exactly where the record does, so a full record shows every line.
static_assert(std::size(kRecordLines) > 0 && kRecordLines[std::size(kRecordLines) - 1].end == MotionTaskRecord::kSize);

void MotionTaskRecordLines(FrameDecoder& d, size_t offset) {
  // Clipped to what the frame holds; when nothing of the record arrived, no line's end is within
  // reach and nothing is shown.
  const auto present = d.Available(offset, MotionTaskRecord::kSize);
  // The missing tail reads as zeros; only lines whose bytes are all there are shown.
  MotionTaskRecord::Bytes bytes{};
  std::copy(present.begin(), present.end(), bytes.begin());
  const auto record = MotionTaskRecord::Decode(bytes);
  // When Decode refuses the bytes, no line of the record is shown.
  if (!record) return;
  // Example: with 20 record bytes present, the lines ending at 2, 10, 14 and 18 appear, and
  // Acceleration (ending at 22) and later do not.
  for (const RecordLine& line : kRecordLines)
    if (line.end <= present.size()) d.Line(line.text(*record));
}

// ---- Requests ----

void ReadRequestFields(FrameDecoder& d) {
  // Bytes 4-5 hold the register count; with address, function, register address and CRC the
  // request takes 8 bytes, as its table entry requires.
  const auto pdid = PdidLine(d);
  if (const auto count = d.BigEndian<uint16_t>(4)) d.Line("Read " + Decimal(*count) + " registers");
  ExplanatoryText(d, pdid);
}

void WriteRequestFields(FrameDecoder& d) {
  const auto pdid = PdidLine(d);
  ValueLine(d, "Number of registers = ", d.BigEndian<uint16_t>(4), kAsDecimal);
  ValueLine(d, "Length of data = ", d.Byte(6), kAsDecimal, " bytes");
  // The value's type comes from the PDID, so data is shown only when both the register address and
  // the four data bytes arrived.
  if (const auto data = d.Field(7, 4); data && pdid) {
    const CPDIDValue value = CPDIDValue::FromWire(CParameter::TypeFromNumber(*pdid), data->data());
    d.Line("Data = " + value.Text());
  }
  ExplanatoryText(d, pdid);
}

// The first index sits big-endian at byte 2, where other requests keep the register address.
void FirstIndexFields(FrameDecoder& d) { ValueLine(d, "First index = ", d.BigEndian<uint16_t>(2), kAsDecimal); }

void DownloadRequestFields(FrameDecoder& d) {
  // Bytes 2-5 hold the file size and 6-7 the package count.
  ValueLine(d, "BIN file size = ", d.BigEndian<uint32_t>(2), kAsDecimal);
  ValueLine(d, "Packages = ", d.BigEndian<uint16_t>(6), kAsDecimal);
}

// Package number, length N and N data bytes, then the CRC.
void DownloadPackageFields(FrameDecoder& d) {
  ValueLine(d, "Package = ", d.BigEndian<uint16_t>(2), kAsDecimal);
  const auto length = d.Byte(4);
  // Package number (2), length (1), data and CRC (2) follow address and function, so N data bytes
  // need N + 7, e.g. 64 need 71; without the length byte, 5 is the least.
  d.Require(length ? *length + size_t{7} : 5);
  ValueLine(d, "Package length = ", length, kAsDecimal);
}

// The characters' count at byte 4; only missing characters make a fragment.
void WriteStringFields(FrameDecoder& d) {
  PdidLine(d);
  const auto count = d.Byte(4);
  // Count at byte 4 and characters from byte 5, with no CRC required, so a count of 10 needs 15
  // bytes.
  d.Require(count ? *count + size_t{5} : 5);
  // Shows the characters that arrived, even when fewer than the count.
  if (count) d.Line("String = '" + Characters(d.Available(5, *count)) + "'");
}

// ---- "Execute Command" sub-commands ----

// Record length (2 bytes) and the record, in "Set motion task" requests and "Get motion
// task" answers alike.
void MotionTaskTableFields(FrameDecoder& d) {
  // The sub-command sits at byte 2, so its fields start at 3; the record follows the two-byte size
  // at 5.
  ValueLine(d, "Table size = ", d.BigEndian<uint16_t>(3), kAsDecimal, " bytes");
  MotionTaskRecordLines(d, 5);
}

void TaskNumberFields(FrameDecoder& d) { ValueLine(d, "Task number = ", d.BigEndian<uint16_t>(3), kAsDecimal); }

void ScopeConfigFields(FrameDecoder& d) {
  // Scope fields are read little-endian, unlike the big-endian register and count fields of the
  // plain functions.
  ValueLine(d, "Sample time = ", d.LittleEndian<uint16_t>(5), kAsDecimal, " (250 msec)");
  ValueLine(d, "Samples requested = ", d.LittleEndian<uint16_t>(7), kAsDecimal);
  ChannelNames(d, 9);
}

void ScopeTriggerFields(FrameDecoder& d) {
  if (const auto name = ScopeName(d, 5)) d.Line("Channel = '" + *name + "'");
  // The four float bytes at 25 follow the 20-byte channel name at 5.
  ValueLine(d, "Trigger level = ", d.LittleEndianFloat(25), [](float v) { return Fixed(v, 6); });
  ValueLine(d, "Trigger location = ", d.SignedLittleEndian16(29), kAsDecimal);
  ValueLine(d, "Trigger slope = ", d.SignedLittleEndian16(31), kAsDecimal);
}

void StepFunctionFields(FrameDecoder& d) {
  constexpr auto kVelocity = [](float v) { return Fixed(v, 3); };
  ValueLine(d, "Time1 = ", d.LittleEndian<uint16_t>(4), kAsDecimal);
  ValueLine(d, "Velocity1 = ", d.LittleEndianFloat(6), kVelocity);
  ValueLine(d, "Time2 = ", d.LittleEndian<uint16_t>(10), kAsDecimal);
  ValueLine(d, "Velocity2 = ", d.LittleEndianFloat(12), kVelocity);
}

void StatusVariablesFields(FrameDecoder& d) {
  // The byte count at 3-4 precedes data and CRC, so N bytes need N + 7, e.g. 40 bytes need 47 and
  // show as 10 variables of four bytes.
  const auto byteCount = d.BigEndian<uint16_t>(3);
  d.Require(byteCount ? *byteCount + size_t{7} : 5);
  if (byteCount) d.Line("Number of variables = " + Decimal(*byteCount / 4));
}

void RecordStatusFields(FrameDecoder& d) {
  const auto status = d.BigEndian<uint16_t>(3);
  if (!status) return;
  const auto name = RecordStatusName(*status);
  // An unknown status still shows its number, e.g. "Unknown status (9)".
  d.Line("Response = " + (name ? std::string(*name) : "Unknown status (" + Decimal(*status) + ")"));
}

// Offsets of the first data package within the frame.
constexpr size_t kFirstPackageNamesOffset = 11;
// The per-channel byte counts follow directly after the last channel name.
constexpr size_t kBytesPerSampleOffset = kFirstPackageNamesOffset + kChannels * kScopeNameWidth;

void FirstDataPackageFields(FrameDecoder& d) {
  ValueLine(d, "Amount of data to read = ", d.SignedLittleEndian16(5), kAsDecimal, " bytes");
  ValueLine(d, "Samples in data = ", d.SignedLittleEndian16(7), kAsDecimal);
  ValueLine(d, "Sample time = ", d.SignedLittleEndian16(9), kAsDecimal, " (250msec)");
  ChannelNames(d, kFirstPackageNamesOffset);
  // Only the counts present are listed; each is a signed byte, so 0xFF shows as -1.
  const auto counts = d.Available(kBytesPerSampleOffset, kChannels);
  if (counts.empty()) return;
  std::string line = "Bytes per sample = ";
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) line += ", ";
    line += Decimal(std::bit_cast<int8_t>(counts[i]));
  }
  d.Line(line);
}

void NextDataPackageFields(FrameDecoder& d) {
  ValueLine(d, "Package ID = ", d.SignedBigEndian16(3), kAsDecimal);
  const auto length = d.Byte(5);
  // Package ID (2), length (1), data and CRC (2) follow the sub-command at 2, so N bytes need N +
  // 8; without the length byte, 6 is the least.
  d.Require(length ? *length + size_t{8} : 6);
  ValueLine(d, "Length of data in package = ", length, kAsDecimal);
}

// How the details of a sub-command begin.
enum class Heading : uint8_t {
  kNameAndDirection,  // "Get motion task request"
  kName,              // "Scope config"
  kNone,              // the fields alone
};

struct CommandLayout {
  uint8_t number;
  Heading heading;
  size_t requiredLength;  // 0: the fields tell
  FieldsDecoder fields;
};

struct CommandDirection {
  std::string_view suffix;
  // Searched by sub-command number; the first match wins.
  std::span<const CommandLayout> withFields;
  CommandLayout withoutFields;  // also for sub-commands nobody knows
};

// Lengths count every byte through the CRC, e.g. Get motion task: address, function, sub-command,
// task number (2) and CRC (2) make 7, and Set motion task with its 42-byte record makes 49.
constexpr CommandLayout kCommandRequests[] = {
    {command::kSetMotionTask, Heading::kNameAndDirection, 49, MotionTaskTableFields},
    {command::kGetMotionTask, Heading::kNameAndDirection, 7, TaskNumberFields},
    {command::kScopeConfig, Heading::kName, 91, ScopeConfigFields},
    {command::kScopeTrigger, Heading::kName, 35, ScopeTriggerFields},
    {command::kStepFunction, Heading::kName, 18, StepFunctionFields},
};

// 0 leaves the length to the field decoder, which reads it from a count in the frame.
constexpr CommandLayout kCommandResponses[] = {
    {command::kGetStatusVariables, Heading::kName, 0, StatusVariablesFields},
    {command::kGetMotionTask, Heading::kNameAndDirection, 49, MotionTaskTableFields},
    {command::kScopeGetRecordStatus, Heading::kName, 7, RecordStatusFields},
    {command::kScopeGetFirstDataPackage, Heading::kNone, 97, FirstDataPackageFields},
    {command::kScopeGetNextDataPackage, Heading::kName, 0, NextDataPackageFields},
};

// A request of a sub-command without fields still carries its CRC; an answer need only
// name the sub-command.
constexpr CommandDirection kRequestCommands{" request", kCommandRequests, {0, Heading::kNameAndDirection, 5, NoFields}};
// The answer fallback of 3 is address, function and sub-command; the request fallback of 5 adds
// the CRC.
constexpr CommandDirection kResponseCommands{
    " response", kCommandResponses, {0, Heading::kNameAndDirection, 3, NoFields}};

// Unknown numbers fall back to the direction's field-less layout, whose own number is never read.
const CommandLayout& FindCommandLayout(const CommandDirection& direction, uint8_t number) {
  const auto& layouts = direction.withFields;
  const auto it = std::find_if(layouts.begin(), layouts.end(), [number](const auto& l) { return l.number == number; });
  return it == layouts.end() ? direction.withoutFields : *it;
}

void CommandFields(FrameDecoder& d, const CommandDirection& direction) {
  // A frame that ends before the sub-command shows nothing here; the function table's length of 3
  // has already marked it a fragment.
  const auto number = d.Byte(2);
  if (!number) return;
  const CommandLayout& layout = FindCommandLayout(direction, *number);
  const std::string_view name = SubCommandName(*number);
  // kNone prints no heading, so the fields open the details.
  if (layout.heading == Heading::kNameAndDirection) d.Line(std::string(name) + std::string(direction.suffix));
  if (layout.heading == Heading::kName) d.Line(name);
  // The table's length is required before the fields run, so a field decoder can only add a larger
  // need, never cancel one.
  d.Require(layout.requiredLength);
  layout.fields(d);
}

void CommandRequestFields(FrameDecoder& d) { CommandFields(d, kRequestCommands); }
void CommandResponseFields(FrameDecoder& d) { CommandFields(d, kResponseCommands); }

// ---- Responses ----

// The answer of a read does not name its PDID, so the value is guessed from its bytes: a
// first byte in these ranges is a float's exponent of a plausible magnitude (about 1/128
// to 2048, either sign); else a small integer; else only the bytes are shown.
bool LooksLikeFloat(uint8_t firstByte) {
  // Example: 1.0f is 3F 80 00 00, and its first byte 63 lies in the lower range, so it shows as
  // "Data = 1.0000".
  return (firstByte >= 60 && firstByte <= 68) || (firstByte >= 188 && firstByte <= 196);
}
// Integers beyond ±100000 that do not look like floats are shown only as bytes.
constexpr int32_t kLargestPlainInteger = 100000;

void ReadValueLines(FrameDecoder& d, std::span<const uint8_t> data) {
  // Big-endian like every register value; the caller has checked that data holds four bytes.
  const uint32_t word = wire::BigEndianAt<uint32_t>(data, 0);
  const int32_t integer = AsInt32(word);
  // Example: 00 00 01 F4 gives "Data = 500", while 7F FF FF FF is neither float-like nor small and
  // shows only its bytes.
  if (LooksLikeFloat(data[0]))
    d.Line("Data = " + Fixed(std::bit_cast<float>(word), 4));
  else if (integer >= -kLargestPlainInteger && integer <= kLargestPlainInteger)
    d.Line("Data = " + Decimal(integer));
  // The hex line always follows, whether or not a value line came first.
  std::string hex = "Data =";
  for (uint8_t byte : data) hex += " " + Hex(byte, 2, true);
  d.Line(hex);
}

void ReadResponseFields(FrameDecoder& d) {
  const auto byteCount = d.Byte(2);
  // Count byte, data and CRC: 4 declared bytes need 9; without the count byte, 3.
  d.Require(byteCount ? *byteCount + size_t{5} : 3);
  if (!byteCount) return;
  d.Line("Data length = " + Decimal(*byteCount) + " bytes");
  // The value is shown only when the answer declares it and holds it.
  const auto data = d.Field(3, CMarshall::kBytesPerPdid);
  // A count under 4, or a frame shorter than 7 bytes, shows no value, only the length.
  if (data && *byteCount >= CMarshall::kBytesPerPdid) ReadValueLines(d, *data);
}

void WriteResponseFields(FrameDecoder& d) {
  // The answer carries the register address and count at the request's offsets.
  const auto pdid = PdidLine(d);
  ValueLine(d, "Number of registers = ", d.BigEndian<uint16_t>(4), kAsDecimal);
  ExplanatoryText(d, pdid);
}

// Description answer layout.
constexpr size_t kDescriptionNameOffset = 3;
constexpr size_t kDescriptionNameWidth = 24;
constexpr size_t kDescriptionTypeOffset = 27;
constexpr size_t kDescriptionUnitNameOffset = 44;
constexpr size_t kDescriptionUnitTypeOffset = 68;

// Ties where a limit's wire bytes sit to the description member and the function that formats it.
struct DescriptionLimit {
  std::string_view label;
  size_t offset;
  CPDIDValue CPDIDDescription::*field;
  std::string (CPDIDDescription::*text)() const;
};

// Four bytes each at 28, 32 and 36, right after the type byte at 27.
constexpr DescriptionLimit kDescriptionLimits[] = {
    {"Minimum = ", 28, &CPDIDDescription::minimum, &CPDIDDescription::MinimumText},
    {"Maximum = ", 32, &CPDIDDescription::maximum, &CPDIDDescription::MaximumText},
    {"Default = ", 36, &CPDIDDescription::defaultValue, &CPDIDDescription::DefaultText},
};

void DescriptionResponseFields(FrameDecoder& d) {
  const auto name = d.Field(kDescriptionNameOffset, kDescriptionNameWidth);
  // Each later field is read only while every earlier one arrived, so decoding stops at the first
  // missing field.
  if (!name) return;
  d.Line("Name = '" + wire::ZeroTerminated(*name) + "'");
  const auto typeByte = d.Byte(kDescriptionTypeOffset);
  if (!typeByte) return;
  CPDIDDescription description;
  // The description holds the wire type byte plus one, e.g. byte 0 becomes type 1, and the limits
  // below are decoded with that type.
  description.type = uint32_t{*typeByte} + 1;
  d.Line("Data type = " + std::string(description.TypeText()));
  for (const DescriptionLimit& limit : kDescriptionLimits) {
    const auto bytes = d.Field(limit.offset, CMarshall::kBytesPerPdid);
    if (!bytes) return;
    description.*limit.field = CPDIDValue::FromWire(description.type, bytes->data());
    d.Line(std::string(limit.label) + (description.*limit.text)());
  }
  // Attribute at 40-43, unit name 44-67, unit type 68-69; the CRC brings the answer to the table's
  // 72 bytes.
  const auto attribute = d.BigEndian<uint32_t>(40);
  if (!attribute) return;
  description.attribute = *attribute;
  d.Line("Attribute = " + description.AttributeText());
  const auto unitName = d.Field(kDescriptionUnitNameOffset, kDescriptionNameWidth);
  if (!unitName) return;
  description.unitName = wire::ZeroTerminated(*unitName);
  // An empty unit name is left out, but the unit type after it is still shown.
  if (!description.unitName.empty()) d.Line("Unit name = '" + description.unitName + "'");
  const auto unitType = d.BigEndian<uint16_t>(kDescriptionUnitTypeOffset);
  if (!unitType) return;
  description.unitType = *unitType;
  d.Line("Unit type = " + description.UnitTypeText());
}

void CommandStatusResponseFields(FrameDecoder& d) { ValueLine(d, "Result = ", d.BigEndian<uint16_t>(2), kAsDecimal); }

void ListOfIndicesResponseFields(FrameDecoder& d) {
  const auto byteCount = d.Byte(2);
  // Count byte, index bytes and CRC: 6 bytes of indices need 11.
  d.Require(byteCount ? *byteCount + size_t{5} : 3);
  if (!byteCount) return;
  d.Line("Entries = " + Decimal(*byteCount / 2) + " indices");
  // An odd count cannot be split into 16-bit indices, so none are listed.
  if (*byteCount % 2 != 0) {
    d.Line("Invalid indices count");
    return;
  }
  std::string line = "Indices = ";
  // Example: a count of 6 reads signed big-endian indices at 3, 5 and 7; the list stops at the
  // first index the frame lacks and is printed even when it lacks all.
  for (size_t i = 0; i < *byteCount / 2u; ++i) {
    const auto index = d.SignedBigEndian16(3 + 2 * i);
    if (!index) break;
    if (i > 0) line += ", ";
    line += Decimal(*index);
  }
  d.Line(line);
}

void DownloadResponseFields(FrameDecoder& d) { ValueLine(d, "Package = ", d.BigEndian<uint16_t>(2), kAsDecimal); }

void ReadStringResponseFields(FrameDecoder& d) {
  const auto count = d.Byte(2);
  // Count byte, characters and CRC: 12 characters need 17; the characters that arrived are shown
  // even when fewer.
  d.Require(count ? *count + size_t{5} : 3);
  if (!count) return;
  d.Line("String length = " + Decimal(*count) + " bytes");
  d.Line("String = '" + Characters(d.Available(3, *count)) + "'");
}

// ---- Function tables ----

struct FunctionLayout {
  uint8_t code;
  std::string_view name;
  size_t requiredLength;  // 0: the fields tell
  FieldsDecoder fields;
};

// Lengths count every byte through the CRC; 0 leaves the length to the field decoder, which reads
// it from a count in the frame.
constexpr FunctionLayout kRequests[] = {
    {function::kRead, "Read register request", 8, ReadRequestFields},
    {function::kWrite, "Write register request", 13, WriteRequestFields},
    {function::kExecuteCommand, "Execute command request", 3, CommandRequestFields},
    {function::kReadFullDescription, "Read full description request", 6, PdidFields},
    {function::kCommandStatus, "Get command status request", 4, NoFields},
    {function::kReadListOfIndices, "Read list of indices request", 7, FirstIndexFields},
    {function::kDownloadRequest, "Download firmware", 14, DownloadRequestFields},
    {function::kDownload, "Download", 0, DownloadPackageFields},
    {function::kReadString, "Read string request", 6, PdidFields},
    {function::kWriteString, "Write string request", 0, WriteStringFields},
};

constexpr FunctionLayout kResponses[] = {
    {function::kRead, "Read register response", 0, ReadResponseFields},
    {function::kWrite, "Write register response", 8, WriteResponseFields},
    {function::kExecuteCommand, "Execute command response", 3, CommandResponseFields},
    // The description answer keeps the request's name.
    {function::kReadFullDescription, "Read full description request", 72, DescriptionResponseFields},
    {function::kCommandStatus, "Get command status response", 6, CommandStatusResponseFields},
    {function::kReadListOfIndices, "Read list of indices response", 0, ListOfIndicesResponseFields},
    {function::kDownloadRequest, "Download firmware", 4, NoFields},
    {function::kDownload, "Download", 6, DownloadResponseFields},
    {function::kReadString, "Read string response", 0, ReadStringResponseFields},
    {function::kWriteString, "Write string response", 4, NoFields},
};

struct Direction {
  std::string_view emptyName;
  std::span<const FunctionLayout> functions;
  // Only answers may carry bit 7 of the function code; a request with it set is looked up as an
  // ordinary code and found unknown.
  bool answersMayBeExceptions;
};

// The empty names label a frame with no bytes at all.
constexpr Direction kRequestDirection{"No Request", kRequests, false};
constexpr Direction kResponseDirection{"No Response", kResponses, true};

constexpr uint8_t kExceptionBit = 0x80;
// Address, function code with bit 7 set, exception code, CRC.
constexpr size_t kExceptionLength = 5;

void DecodeException(FrameDecoder& d, DecodedPacket& packet, std::span<const uint8_t> frame) {
  // Bit 7 is cleared to name the function that failed, e.g. 0xC1 names function 0x41.
  packet.name = "Exception " + std::string(FunctionName(static_cast<uint8_t>(frame[1] & ~kExceptionBit)));
  // Address, code, exception code and CRC; a shorter exception is a fragment.
  d.Require(kExceptionLength);
  if (const auto code = d.Byte(2)) d.Line("Reason = " + std::string(ErrorShortName(status::FromException(*code))));
}

void DecodeFunction(FrameDecoder& d, DecodedPacket& packet, std::span<const FunctionLayout> functions, uint8_t code) {
  // Shown in decimal and hex, e.g. "65 (0x41)", even for codes the table lacks.
  packet.function = Decimal(code) + " (0x" + Hex(code, 2, true) + ")";
  const auto it = std::find_if(functions.begin(), functions.end(), [code](const auto& f) { return f.code == code; });
  // An unknown code leaves the name empty; only the details line tells of it.
  if (it == functions.end()) {
    d.Line("Unknown modbus function = " + Decimal(code));
    return;
  }
  packet.name = it->name;
  // The fixed length is required before the fields, so their own Require can only add to it.
  d.Require(it->requiredLength);
  it->fields(d);
}

DecodedPacket Decode(std::span<const uint8_t> frame, const Direction& direction) {
  DecodedPacket packet;
  // An empty frame gets only the placeholder name, with no address, length or details.
  if (frame.empty()) {
    packet.name = direction.emptyName;
    return packet;
  }
  FrameDecoder d(frame);
  packet.address = Decimal(frame[0]);
  // Every message has at least an address and a function code.
  d.Require(2);
  // A one-byte frame keeps its address and is a fragment by the Require above, with no function
  // decoded.
  if (frame.size() >= 2) {
    const uint8_t code = frame[1];
    if (direction.answersMayBeExceptions && (code & kExceptionBit) != 0)
      DecodeException(d, packet, frame);
    else
      DecodeFunction(d, packet, direction.functions, code);
  }
  // Example: a 7-byte read answer declaring 4 data bytes needs 9, so its length reads "7
  // (fragment)".
  packet.length = Decimal(frame.size()) + (d.IsFragment() ? " (fragment)" : "");
  packet.details = d.TakeDetails();
  return packet;
}

// ---- Hex text ----

constexpr std::string_view kHexSeparators = " \t\r\n,";

std::optional<uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::string Printable(char c) {
  const auto byte = static_cast<uint8_t>(c);
  // Printable ASCII is quoted; any other byte, such as part of a multi-byte character, is shown in
  // hex.
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte 0x" + Hex(byte, 2, true);
}

// Offsets count bytes from 0; the message counts columns from 1.
std::string AtColumn(size_t offset) { return " at column " + Decimal(offset + 1); }

// One run of digits between separators, at `offset` within the text.
bool AppendHexToken(std::string_view token, size_t offset, std::vector<uint8_t>& bytes, std::string& error) {
  std::string_view digits = token;
  size_t digitsOffset = offset;
  // An optional 0x or 0X is dropped, but a bad digit's column is still counted in the full text.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    digitsOffset += 2;
  }
  // A bare "0x" has no digits and is refused.
  if (digits.empty()) {
    error = "No hex digits after '" + std::string(token) + "'" + AtColumn(offset);
    return false;
  }
  // Every character is checked before any byte is added, so a bad digit adds nothing from this
  // token.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (!HexDigit(digits[i])) {
      error = "Not a hex digit: " + Printable(digits[i]) + AtColumn(digitsOffset + i);
      return false;
    }
  }
  // A lone digit is one byte, so "5" and "0x5" both give 0x05.
  if (digits.size() == 1) {
    bytes.push_back(*HexDigit(digits[0]));
    return true;
  }
  // Longer runs must pair up: "0102" gives 01 02, and "123" is refused.
  if (digits.size() % 2 != 0) {
    error = "Odd number of hex digits in '" + std::string(token) + "'" + AtColumn(offset);
    return false;
  }
  // The first digit of each pair is the high nibble.
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(*HexDigit(digits[i]) << 4 | *HexDigit(digits[i + 1])));
  return true;
}

}  // namespace

DecodedPacket DecodeRequest(std::span<const uint8_t> frame) { return Decode(frame, kRequestDirection); }

DecodedPacket DecodeResponse(std::span<const uint8_t> frame) { return Decode(frame, kResponseDirection); }

// Both outputs are cleared first, so they report only this text.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  error.clear();
  // Tokens are the runs between spaces, tabs, line ends and commas; repeated separators make no
  // empty token.
  size_t offset = text.find_first_not_of(kHexSeparators);
  while (offset != std::string_view::npos) {
    // find_first_of gives npos for the last token, and min turns that into the text's end.
    const size_t end = std::min(text.find_first_of(kHexSeparators, offset), text.size());
    if (!AppendHexToken(text.substr(offset, end - offset), offset, bytes, error)) {
      // On any error no bytes are kept, not even those of earlier valid tokens.
      bytes.clear();
      return false;
    }
    offset = text.find_first_not_of(kHexSeparators, end);
  }
  // Text that is empty or holds only separators is refused as well.
  if (bytes.empty()) {
    error = "No hex bytes given";
    return false;
  }
  return true;
}

std::string DecodedPacketText(std::span<const uint8_t> frame, bool sent) {
  const DecodedPacket packet = sent ? DecodeRequest(frame) : DecodeResponse(frame);
  // With no details only the name is returned; with no name, as for an unknown function, only the
  // details.
  if (packet.details.empty()) return packet.name;
  return packet.name.empty() ? packet.details : packet.name + "\n" + packet.details;
}

/*
 * Tests the decoder that turns a request or response frame into the text fields of a
 * DecodedPacket: name, length, address, function and details. It also tests the hex-text parser
 * whose output can be decoded. Requests are built with the real builders and given their CRC by
 * Sent, while responses are assembled byte by byte with the message_frames helpers. The same
 * request and response case tables are decoded whole and then cut at every length, to check that a
 * short frame is marked "(fragment)" yet keeps its name and address. Further tests feed random and
 * overlong-declared frames, run under a comma-decimal locale, and cover hex input both good and
 * bad.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "MessageFrames.h"
#include "comm/DriveMessages.h"
#include "params/MotionTaskRecord.h"
#include "comm/PacketDecoder.h"
#include "comm/ScopeMessages.h"
#include "common/ScopedLocale.h"

namespace {

using namespace message_frames;

// A frame as it stands in the history: the request with its CRC.
Bytes Sent(const DriveRequest& request) { return WithCrc(ToBytes(request.Bytes())); }
// value() throws std::bad_optional_access if the builder returned no request, so a refused build
// stops the test case.
Bytes Sent(const std::optional<DriveRequest>& request) { return Sent(request.value()); }

// Joins the parts in order into one frame.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A fixed-width field padded with zero bytes. The substr cut keeps Put inside the field, so a
// 24-character name fills it with no terminator.
Bytes Field(std::string_view text, size_t width) {
  Bytes field(width, 0);
  Put(field, 0, text.substr(0, width));
  return field;
}

// The motion task record as its Encode method lays it out.
Bytes RecordBytes(const MotionTaskRecord& record) { return ToBytes(record.Encode()); }

struct Case {
  std::string_view what;
  Bytes frame;
  std::string name;
  std::string length;
  std::string function;
  std::string details;
};

// The expected address is the decimal text of the frame's first byte, so the cases do not spell it
// out.
void ExpectDecoded(const DecodedPacket& actual, const Case& expected) {
  SCOPED_TRACE(expected.what);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.length, expected.length);
  EXPECT_EQ(actual.address, std::to_string(expected.frame.at(0)));
  EXPECT_EQ(actual.function, expected.function);
  EXPECT_EQ(actual.details, expected.details);
}

// The decoder marks a short frame only by this suffix on the length text.
bool IsFragment(const DecodedPacket& packet) { return packet.length.ends_with(" (fragment)"); }

// ---- Requests ----

MotionTaskFields SampleTask() {
  // A target position beyond 32 bits checks that the decoder reads the whole 64-bit field.
  MotionTaskFields task;
  task.taskNumber = 5;
  task.targetPosition = -1234567890123;
  task.velocity = 1000;
  task.acceleration = 200;
  task.deceleration = 300;
  task.controlWord = 0x10;
  task.nextTask = 6;
  task.delay = 50;
  return task;
}

// The length text is the frame's byte count, so a read request is 6 bytes plus CRC, "8". The
// function text is decimal followed by hex. An explanatory text follows the fields after an empty
// line, and a PDID missing from the table shows an empty name.
std::vector<Case> RequestCases() {
  return {
      {"read with an explanatory text", Sent(BuildReadRequest(1, 1)), "Read register request", "8", "3 (0x03)",
       "PDID = ACC(1)\nRead 2 registers\n\nAcceleration ramp setting"},
      {"read without text, other address", Sent(BuildReadRequest(7, 1000)), "Read register request", "8", "3 (0x03)",
       "PDID = Firmware.Version(1000)\nRead 2 registers"},
      {"read of a PDID the table lacks", Sent(BuildReadRequest(1, 5000)), "Read register request", "8", "3 (0x03)",
       "PDID = (5000)\nRead 2 registers"},
      {"write of a float", Sent(BuildWriteRequest(1, 1025, CPDIDValue::MakeFromText(7, "15.5"))),
       "Write register request", "13", "16 (0x10)",
       "PDID = KPP(1025)\nNumber of registers = 2\nLength of data = 4 bytes\nData = 15.5"},
      // The data is read under the table's type of the PDID: a signed byte, so 0xFF is -1.
      {"write of a signed byte", WithCrc({0x01, 0x10, 0x0D, 0xE8, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0xFF}),
       "Write register request", "13", "16 (0x10)",
       "PDID = EN_P_I(1780)\nNumber of registers = 2\nLength of data = 4 bytes\nData = -1"},
      {"write with an explanatory text", Sent(BuildWriteRequest(1, 140, CPDIDValue::Make(7, 3000))),
       "Write register request", "13", "16 (0x10)",
       "PDID = VLIM(140)\nNumber of registers = 2\nLength of data = 4 bytes\nData = 3000\n\nMaximum velocity"},
      {"description, never with the text", Sent(BuildReadFullDescriptionRequest(1, 290)),
       "Read full description request", "6", "66 (0x42)", "PDID = VLIMP(290)"},
      {"command status", Sent(BuildCommandStatusRequest(1)), "Get command status request", "4", "67 (0x43)", ""},
      {"list of indices", Sent(BuildReadListOfIndicesRequest(1, 300)), "Read list of indices request", "7", "69 (0x45)",
       "First index = 300"},
      {"firmware request", Sent(BuildDownloadRequest(123456, 500)), "Download firmware", "14", "71 (0x47)",
       "BIN file size = 123456\nPackages = 500"},
      {"firmware package", Sent(BuildDownloadPackageRequest(300, Bytes{0xAA, 0xBB, 0xCC})), "Download", "10",
       "72 (0x48)", "Package = 300\nPackage length = 3"},
      {"read string", Sent(BuildReadStringRequest(1, 1008)), "Read string request", "6", "100 (0x64)",
       "PDID = Motor.Name(1008)"},
      {"write string", Sent(BuildWriteStringRequest(1, 1411, "SN-42")), "Write string request", "12", "101 (0x65)",
       "PDID = Serial.Number(1411)\nString = 'SN-42'"},
      {"set motion task", Sent(BuildSetMotionTaskRequest(1, SampleTask())), "Execute command request", "49",
       "65 (0x41)",
       "Set motion task request\nTable size = 42 bytes\nTask id = 5\nTarget position = -1234567890123\n"
       "Velocity = 1000\nVelocity counts = 0\nAcceleration = 200\nDeceleration = 300\n"
       "Control word = 0x00000010\nReserved 1 = 0\nTab number = 0\nReserved 4 = 0\nNext Task = 6\nDelay = 50"},
      {"get motion task", Sent(BuildGetMotionTaskRequest(1, 201)), "Execute command request", "7", "65 (0x41)",
       "Get motion task request\nTask number = 201"},
      {"scope config", Sent(BuildScopeConfigRequest(1, 1000, 500, {2, 5, 0, 9})), "Execute command request", "91",
       "65 (0x41)",
       "Scope config\nSample time = 4 (250 msec)\nSamples requested = 500\nChannels = 'PFB', 'V', '', 'IMM'"},
      {"scope trigger", Sent(BuildScopeTriggerRequest(1, 5, 1.5f, -20, 1)), "Execute command request", "35",
       "65 (0x41)",
       "Scope trigger\nChannel = 'V'\nTrigger level = 1.500000\nTrigger location = -20\nTrigger slope = 1"},
      {"step function", Sent(BuildStepFunctionRequest(1, 250, 100.25f, 300, -100.25f)), "Execute command request", "18",
       "65 (0x41)", "Step function\nTime1 = 250\nVelocity1 = 100.250\nTime2 = 300\nVelocity2 = -100.250"},
      {"unknown function", WithCrc({0x01, 0x44, 0x00, 0x00}), "", "6", "68 (0x44)", "Unknown modbus function = 68"},
      {"exception code in a request is just unknown", WithCrc({0x01, 0x83, 0x02}), "", "5", "131 (0x83)",
       "Unknown modbus function = 131"},
  };
}

TEST(PacketDecoderRequests, EveryFunction) {
  // Every case is a whole frame, so none may be marked as a fragment.
  for (const Case& c : RequestCases()) ExpectDecoded(DecodeRequest(c.frame), c);
}

// Each sub-command frame is 3 bytes before its CRC. With the CRC it is whole at 5 bytes. Without
// it the name is still shown but the length reads "3 (fragment)". Numbers outside the table, 3 and
// 255, decode as "Unknown request".
TEST(PacketDecoderRequests, SubCommandsWithoutFieldsNeedTheirCrc) {
  const std::pair<uint8_t, std::string_view> commands[] = {
      {0, "Save to non-volatile request"},
      {1, "Load from non-volatile request"},
      {2, "Set factory defaults request"},
      {6, "Get Status Variables request"},
      {10, "Clear all motion tasks request"},
      {11, "Enable drive request"},
      {12, "Disable drive request"},
      {13, "Cold start drive request"},
      {14, "Reset faults and warnings request"},
      {15, "Send control variables request"},
      {20, "Scope get record status request"},
      {21, "Scope get 1st data package request"},
      {22, "Scope get next data package request"},
      {3, "Unknown request"},
      {255, "Unknown request"},
  };
  for (const auto& [number, details] : commands) {
    const Bytes whole = WithCrc({0x01, 0x41, number});
    ExpectDecoded(DecodeRequest(whole),
                  {"whole", whole, "Execute command request", "5", "65 (0x41)", std::string(details)});
    const Bytes bare = {0x01, 0x41, number};
    ExpectDecoded(DecodeRequest(bare),
                  {"without CRC", bare, "Execute command request", "3 (fragment)", "65 (0x41)", std::string(details)});
  }
}

// ---- Responses ----

Bytes ReadAnswer(Bytes data) { return WithCrc(Cat({{0x01, 0x03, 0x04}, data})); }

// The value line appears only when the four bytes fit the float or integer ranges in the comments
// below. The hex line is always present. 0x7FFFFFFF fits neither, and 0x000186A1, which is 100001,
// is one past the integer limit.
TEST(PacketDecoderResponses, ReadValueLineFromTheDataBytesAlone) {
  const struct {
    Bytes data;
    std::string valueLine;  // empty: none
  } cases[] = {
      {{0x3F, 0x80, 0x00, 0x00}, "Data = 1.0000"},
      {{0x00, 0x00, 0x03, 0xE8}, "Data = 1000"},
      {{0x7F, 0xFF, 0xFF, 0xFF}, ""},
      // First bytes 60..68 and 188..196 are floats, their neighbours are not.
      {{0x3C, 0x00, 0x00, 0x00}, "Data = 0.0078"},
      {{0x44, 0x00, 0x00, 0x00}, "Data = 512.0000"},
      {{0xBC, 0x00, 0x00, 0x00}, "Data = -0.0078"},
      {{0xC4, 0x00, 0x00, 0x00}, "Data = -512.0000"},
      {{0xBF, 0xC0, 0x00, 0x00}, "Data = -1.5000"},
      {{0x3B, 0x80, 0x00, 0x00}, ""},
      {{0x45, 0x00, 0x00, 0x00}, ""},
      {{0xBB, 0x80, 0x00, 0x00}, ""},
      {{0xC5, 0x00, 0x00, 0x00}, ""},
      // Integers from -100000 to 100000.
      {{0x00, 0x01, 0x86, 0xA0}, "Data = 100000"},
      {{0x00, 0x01, 0x86, 0xA1}, ""},
      {{0xFF, 0xFE, 0x79, 0x60}, "Data = -100000"},
      {{0xFF, 0xFE, 0x79, 0x5F}, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "Data = -1"},
  };
  for (const auto& c : cases) {
    std::string details = "Data length = 4 bytes\n";
    if (!c.valueLine.empty()) details += c.valueLine + "\n";
    // "Data = XX XX XX XX" is 18 characters, so the buffer has room. The same text doubles as the
    // case's label.
    char hex[32];
    std::snprintf(hex, sizeof hex, "Data = %02X %02X %02X %02X", c.data[0], c.data[1], c.data[2], c.data[3]);
    details += hex;
    const Bytes frame = ReadAnswer(c.data);
    ExpectDecoded(DecodeResponse(frame), {hex, frame, "Read register response", "9", "3 (0x03)", details});
  }
}

// Layout: address, 0x42 and a zero byte; a 24-byte name; a type byte; 12 bytes of limits; a 4-byte
// big-endian attribute; a 24-byte unit name; and a 2-byte unit type. That is 3 + 24 + 1 + 12 + 4 +
// 24 + 2 = 70 bytes, 72 with CRC, as the cases expect.
Bytes DescriptionAnswer(std::string_view name, uint8_t typeByte, Bytes limits, uint32_t attribute,
                        std::string_view unitName, uint16_t unitType) {
  return WithCrc(Cat({{0x01, 0x42, 0x00},
                      Field(name, 24),
                      {typeByte},
                      limits,
                      {static_cast<uint8_t>(attribute >> 24), static_cast<uint8_t>(attribute >> 16),
                       static_cast<uint8_t>(attribute >> 8), static_cast<uint8_t>(attribute)},
                      Field(unitName, 24),
                      {static_cast<uint8_t>(unitType >> 8), static_cast<uint8_t>(unitType)}}));
}

const Bytes kFloatLimits = {0x00, 0x00, 0x00, 0x00, 0x46, 0x9C, 0x40, 0x00, 0x45, 0x3B, 0x80, 0x00};  // 0, 20000, 3000
const Bytes kInt16Limits = {0x00, 0x00, 0xD8, 0xF0, 0x00, 0x00,
                            0x27, 0x10, 0x00, 0x00, 0x00, 0x00};  // -10000, 10000, 0

// A 5-byte header (address, 0x41, sub-command 8, and 00 2A for a 42-byte table), the record, and
// the CRC make 49 bytes. The all-ones velocity shows as -1, and kUndefinedControlWord as "(MT not
// defined)".
Bytes MotionTaskAnswer() {
  MotionTaskRecord record;
  record.taskNumber = 7;
  record.targetPosition = -1;
  record.velocity = 0xFFFFFFFF;
  record.velocityCounts = 77;
  record.acceleration = 11;
  record.deceleration = 12;
  record.controlWord = kUndefinedControlWord;
  record.reserved1 = 5;
  record.tabNumber = 3;
  record.reserved4 = 4;
  record.nextTask = 65535;
  record.delay = 9;
  return WithCrc(Cat({{0x01, 0x41, 8, 0x00, 0x2A}, RecordBytes(record)}));
}

// Unlike the other fields, the counts after the header byte 90 are little-endian. A0 0F is 4000,
// F4 01 is 500, and 04 00 is 4. The last bytes-per-sample byte 0xFF is shown signed, as -1. 11
// header bytes + 80 name bytes + 4 + 2 make 97.
Bytes FirstDataPackageAnswer() {
  return WithCrc(Cat({{0x01, 0x41, 21, 0x00, 90, 0xA0, 0x0F, 0xF4, 0x01, 0x04, 0x00},
                      Field("PFB", 20),
                      Field("V", 20),
                      Field("IMM", 20),
                      Field("XYZ", 20),
                      {4, 4, 2, 0xFF}}));
}

// In the index lists, 6 bytes are three 16-bit entries, and 0xFFFF shows as -1. An odd count of 7
// still reports 7 / 2 = 3 entries but prints no list. The 56 bytes of status variables count as 56
// / 4 = 14 variables.
std::vector<Case> ResponseCases() {
  return {
      {"write", WithCrc({0x01, 0x10, 0x00, 0x02, 0x00, 0x02}), "Write register response", "8", "16 (0x10)",
       "PDID = ACC(1)\nNumber of registers = 2\n\nAcceleration ramp setting"},
      {"float description", DescriptionAnswer("VLIMP", 6, kFloatLimits, 0x5107, "RPM", 1),
       "Read full description request", "72", "66 (0x42)",
       "Name = 'VLIMP'\nData type = Float\nMinimum = 0\nMaximum = 20000\nDefault = 3000\n"
       "Attribute = GroupVelocity,UserLevel7,Priority5\nUnit name = 'RPM'\nUnit type = 1"},
      {"description without a unit name, name filling its field",
       DescriptionAnswer("ABCDEFGHIJKLMNOPQRSTUVWX", 3, kInt16Limits, 0, "", 0), "Read full description request", "72",
       "66 (0x42)",
       "Name = 'ABCDEFGHIJKLMNOPQRSTUVWX'\nData type = Signed int16\nMinimum = -10000\nMaximum = 10000\n"
       "Default = 0\nAttribute = \nUnit type = 0"},
      {"command status", WithCrc({0x01, 0x43, 0x01, 0x02}), "Get command status response", "6", "67 (0x43)",
       "Result = 258"},
      {"list of indices", WithCrc({0x01, 0x45, 6, 0x00, 0x01, 0x07, 0xD0, 0xFF, 0xFF}), "Read list of indices response",
       "11", "69 (0x45)", "Entries = 3 indices\nIndices = 1, 2000, -1"},
      {"odd list", WithCrc({0x01, 0x45, 7, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}), "Read list of indices response",
       "12", "69 (0x45)", "Entries = 3 indices\nInvalid indices count"},
      {"empty list", WithCrc({0x01, 0x45, 0}), "Read list of indices response", "5", "69 (0x45)",
       "Entries = 0 indices\nIndices = "},
      {"firmware request", WithCrc({0x02, 0x47}), "Download firmware", "4", "71 (0x47)", ""},
      {"firmware package", WithCrc({0x02, 0x48, 0x01, 0x2C}), "Download", "6", "72 (0x48)", "Package = 300"},
      {"read string", WithCrc({0x01, 0x64, 5, 'Q', '5', '0', '3', '3'}), "Read string response", "10", "100 (0x64)",
       "String length = 5 bytes\nString = 'Q5033'"},
      {"write string", WithCrc({0x01, 0x65}), "Write string response", "4", "101 (0x65)", ""},
      {"command without fields", WithCrc({0x01, 0x41, 11}), "Execute command response", "5", "65 (0x41)",
       "Enable drive response"},
      {"clear all motion tasks, its value not shown", WithCrc({0x01, 0x41, 10, 0x80, 0x01}), "Execute command response",
       "7", "65 (0x41)", "Clear all motion tasks response"},
      {"unknown sub-command", WithCrc({0x01, 0x41, 99}), "Execute command response", "5", "65 (0x41)",
       "Unknown response"},
      {"status variables", WithCrc(Cat({{0x01, 0x41, 6, 0x00, 56}, Bytes(56, 0x11)})), "Execute command response", "63",
       "65 (0x41)", "Get Status Variables\nNumber of variables = 14"},
      {"get motion task, undefined", MotionTaskAnswer(), "Execute command response", "49", "65 (0x41)",
       "Get motion task response\nTable size = 42 bytes\nTask id = 7\nTarget position = -1\nVelocity = -1\n"
       "Velocity counts = 77\nAcceleration = 11\nDeceleration = 12\nControl word = 0xffffffff (MT not defined)\n"
       "Reserved 1 = 5\nTab number = 3\nReserved 4 = 4\nNext Task = 65535\nDelay = 9"},
      {"record status", WithCrc({0x01, 0x41, 20, 0x00, 0x05}), "Execute command response", "7", "65 (0x41)",
       "Scope get record status\nResponse = Tracing signals"},
      {"record status unknown", WithCrc({0x01, 0x41, 20, 0x00, 0x09}), "Execute command response", "7", "65 (0x41)",
       "Scope get record status\nResponse = Unknown status (9)"},
      {"first data package", FirstDataPackageAnswer(), "Execute command response", "97", "65 (0x41)",
       "Amount of data to read = 4000 bytes\nSamples in data = 500\nSample time = 4 (250msec)\n"
       "Channels = 'PFB', 'V', 'IMM', 'XYZ'\nBytes per sample = 4, 4, 2, -1"},
      {"next data package", WithCrc({0x01, 0x41, 22, 0xFF, 0xFE, 3, 0x10, 0x20, 0x30}), "Execute command response",
       "11", "65 (0x41)", "Scope get next data package\nPackage ID = -2\nLength of data in package = 3"},
      {"unknown function", WithCrc({0x01, 0x50}), "", "4", "80 (0x50)", "Unknown modbus function = 80"},
  };
}

TEST(PacketDecoderResponses, EveryFunction) {
  for (const Case& c : ResponseCases()) ExpectDecoded(DecodeResponse(c.frame), c);
}

// The name comes from the function with its 0x80 bit cleared: 0xE4 is Read String and 0xC4 is the
// unknown 0x44. The function text stays empty. Exception 18's data block makes the frame 8 bytes
// and still whole. A frame without its code shows no reason.
TEST(PacketDecoderResponses, Exceptions) {
  const Case cases[] = {
      {"standard", WithCrc({0x01, 0x83, 0x02}), "Exception Read", "5", "", "Reason = Illegal Data Address"},
      {"drive-specific", WithCrc({0x01, 0xE4, 20}), "Exception Read String", "5", "", "Reason = No String"},
      {"to a command", WithCrc({0x01, 0xC1, 18}), "Exception Execute Command", "5", "",
       "Reason = Enable Drive Rejected"},
      {"to an unknown function", WithCrc({0x01, 0xC4, 0x01}), "Exception Unknown", "5", "",
       "Reason = Illegal Function"},
      {"code without a text", WithCrc({0x01, 0x83, 9}), "Exception Read", "5", "", "Reason = Unknown error code"},
      {"exception 18 with its data block", WithCrc({0x01, 0xC1, 18, 0x00, 0x01, 0x42}), "Exception Execute Command",
       "8", "", "Reason = Enable Drive Rejected"},
      {"without CRC", {0x01, 0x83, 0x02}, "Exception Read", "3 (fragment)", "", "Reason = Illegal Data Address"},
      {"without its code", {0x01, 0x90}, "Exception Write", "2 (fragment)", "", ""},
  };
  for (const Case& c : cases) ExpectDecoded(DecodeResponse(c.frame), c);
}

// ---- Fragments ----

TEST(PacketDecoderFragments, FieldsThatArrivedAreStillShown) {
  // A field that only partly arrived is left out, together with everything after it. The fields
  // before it are still shown.
  const Bytes record = MotionTaskAnswer();
  const Bytes description = DescriptionAnswer("VLIMP", 6, kFloatLimits, 0x5107, "RPM", 1);
  const Bytes firstPackage = FirstDataPackageAnswer();
  const Case requests[] = {
      {"read request cut after its PDID",
       {0x01, 0x03, 0x00, 0x02},
       "Read register request",
       "4 (fragment)",
       "3 (0x03)",
       "PDID = ACC(1)\n\nAcceleration ramp setting"},
      {"write string cut in its characters",
       {0x01, 0x65, 0x0B, 0x06, 5, 'S', 'N'},
       "Write string request",
       "7 (fragment)",
       "101 (0x65)",
       "PDID = Serial.Number(1411)\nString = 'SN'"},
      {"firmware package cut in its data",
       {0x02, 0x48, 0x00, 0x01, 10, 0xAA},
       "Download",
       "6 (fragment)",
       "72 (0x48)",
       "Package = 1\nPackage length = 10"},
  };
  for (const Case& c : requests) ExpectDecoded(DecodeRequest(c.frame), c);

  // The list declares 6 bytes but carries 5, so two whole indices are shown and the half-arrived
  // third is dropped.
  const Case responses[] = {
      {"read value cut",
       {0x01, 0x03, 0x04, 0x3F, 0x80},
       "Read register response",
       "5 (fragment)",
       "3 (0x03)",
       "Data length = 4 bytes"},
      {"string cut",
       {0x01, 0x64, 5, 'Q', '5'},
       "Read string response",
       "5 (fragment)",
       "100 (0x64)",
       "String length = 5 bytes\nString = 'Q5'"},
      {"list cut",
       {0x01, 0x45, 6, 0x00, 0x01, 0x00, 0x02, 0x00},
       "Read list of indices response",
       "8 (fragment)",
       "69 (0x45)",
       "Entries = 3 indices\nIndices = 1, 2"},
      {"motion task record cut inside the acceleration", Bytes(record.begin(), record.begin() + 5 + 21),
       "Execute command response", "26 (fragment)", "65 (0x41)",
       "Get motion task response\nTable size = 42 bytes\nTask id = 7\nTarget position = -1\nVelocity = -1\n"
       "Velocity counts = 77"},
      {"motion task record one byte short of its first reserved word", Bytes(record.begin(), record.begin() + 5 + 33),
       "Execute command response", "38 (fragment)", "65 (0x41)",
       "Get motion task response\nTable size = 42 bytes\nTask id = 7\nTarget position = -1\nVelocity = -1\n"
       "Velocity counts = 77\nAcceleration = 11\nDeceleration = 12\nControl word = 0xffffffff (MT not defined)"},
      {"description cut after the default", Bytes(description.begin(), description.begin() + 40),
       "Read full description request", "40 (fragment)", "66 (0x42)",
       "Name = 'VLIMP'\nData type = Float\nMinimum = 0\nMaximum = 20000\nDefault = 3000"},
      {"first data package cut in the third name", Bytes(firstPackage.begin(), firstPackage.begin() + 60),
       "Execute command response", "60 (fragment)", "65 (0x41)",
       "Amount of data to read = 4000 bytes\nSamples in data = 500\nSample time = 4 (250msec)\n"
       "Channels = 'PFB', 'V'"},
      {"first data package cut in the counts", Bytes(firstPackage.begin(), firstPackage.begin() + 93),
       "Execute command response", "93 (fragment)", "65 (0x41)",
       "Amount of data to read = 4000 bytes\nSamples in data = 500\nSample time = 4 (250msec)\n"
       "Channels = 'PFB', 'V', 'IMM', 'XYZ'\nBytes per sample = 4, 4"},
      {"status variables short of their count", WithCrc(Cat({{0x01, 0x41, 6, 0x00, 56}, Bytes(40, 0)})),
       "Execute command response", "47 (fragment)", "65 (0x41)", "Get Status Variables\nNumber of variables = 14"},
      {"next package short of its data",
       {0x01, 0x41, 22, 0x00, 0x01, 3, 0x10, 0x20, 0x30, 0x00},
       "Execute command response",
       "10 (fragment)",
       "65 (0x41)",
       "Scope get next data package\nPackage ID = 1\nLength of data in package = 3"},
      {"a command answer needs no more than its first 3 bytes",
       {0x01, 0x41, 12},
       "Execute command response",
       "3",
       "65 (0x41)",
       "Disable drive response"},
  };
  for (const Case& c : responses) ExpectDecoded(DecodeResponse(c.frame), c);
}

// The length from which a sample frame counts as whole: for most layouts every byte,
// CRC included.
size_t WholeFrom(const Case& c, bool request) {
  // Sub-command numbers 6, 8, 20, 21 and 22 have answer fields. Any other Execute Command answer,
  // such as 01 41 0C, is whole once its third byte has arrived.
  if (c.name.empty()) return 2;  // no layout: address and function code
  // Write String asks for its characters only.
  if (request && c.frame[1] == function::kWriteString) return c.frame.size() - 2;
  // An answer of a sub-command without answer fields need only name the sub-command.
  constexpr uint8_t kAnswersWithFields[] = {6, 8, 20, 21, 22};
  if (!request && c.frame[1] == function::kExecuteCommand &&
      std::find(std::begin(kAnswersWithFields), std::end(kAnswersWithFields), c.frame[2]) ==
          std::end(kAnswersWithFields))
    return 3;
  return c.frame.size();
}

// A whole frame cut anywhere becomes a fragment and keeps its name and address.
TEST(PacketDecoderFragments, EveryCutOfAWholeFrameIsAFragment) {
  // Cuts run from 1 byte up to one short of the whole frame. The name is compared only from 2
  // bytes on, since it depends on the function code.
  auto check = [](const Case& c, bool request) {
    SCOPED_TRACE(c.what);
    const size_t wholeFrom = WholeFrom(c, request);
    for (size_t cut = 1; cut < c.frame.size(); ++cut) {
      const Bytes prefix(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(cut));
      const DecodedPacket packet = request ? DecodeRequest(prefix) : DecodeResponse(prefix);
      EXPECT_EQ(IsFragment(packet), cut < wholeFrom) << "cut at " << cut << ": " << packet.length;
      EXPECT_EQ(packet.address, std::to_string(c.frame[0]));
      if (cut >= 2) {
        EXPECT_EQ(packet.name, c.name) << "cut at " << cut;
      }
    }
  };
  for (const Case& c : RequestCases()) check(c, true);
  for (const Case& c : ResponseCases()) check(c, false);
}

// ---- Empty, short and garbage frames ----

TEST(PacketDecoderGarbage, EmptyAndOneByteFrames) {
  // An empty frame gives only the "No Request" or "No Response" name. A single byte gives its
  // decimal address and the fragment length, but no name.
  EXPECT_EQ(DecodeRequest({}), (DecodedPacket{"No Request", "", "", "", ""}));
  EXPECT_EQ(DecodeResponse({}), (DecodedPacket{"No Response", "", "", "", ""}));
  const Bytes lone = {0xF7};
  EXPECT_EQ(DecodeRequest(lone), (DecodedPacket{"", "1 (fragment)", "247", "", ""}));
  EXPECT_EQ(DecodeResponse(lone), (DecodedPacket{"", "1 (fragment)", "247", "", ""}));
}

// Random bytes behind every function code and sub-command, cut at every length. Each cut
// is its own allocation, so a sanitizer build catches any read past the end.
TEST(PacketDecoderGarbage, RandomFramesCutAnywhere) {
  // A fixed seed makes every run feed the same bytes, so any failure can be repeated.
  std::mt19937 random(520);
  auto randomFrame = [&random](size_t size) {
    Bytes frame(size);
    for (auto& byte : frame) byte = static_cast<uint8_t>(random());
    return frame;
  };
  auto decodeEveryCut = [](const Bytes& frame) {
    for (size_t cut = 0; cut <= frame.size(); ++cut) {
      const Bytes prefix(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
      // The empty cut is skipped because the address check reads prefix[0]. Every other cut's
      // length text must begin with the cut's byte count.
      for (const DecodedPacket& packet : {DecodeRequest(prefix), DecodeResponse(prefix)}) {
        if (cut == 0) continue;
        ASSERT_TRUE(packet.length.starts_with(std::to_string(cut))) << packet.length;
        ASSERT_EQ(packet.address, std::to_string(prefix[0]));
      }
    }
  };
  for (int round = 0; round < 40; ++round) decodeEveryCut(randomFrame(256));
  // Each known function code is inserted as byte 1, so it lands in the function position after a
  // random address.
  for (const auto& entry : FunctionTable()) {
    for (int round = 0; round < 8; ++round) {
      Bytes frame = randomFrame(1 + random() % 120);
      frame.insert(frame.begin() + 1, entry.code);
      decodeEveryCut(frame);
    }
  }
  // Sub-command numbers 0 to 31 are tried, beyond the 22 known to the table, each followed by
  // random bytes.
  for (int number = 0; number < 32; ++number) {
    for (int round = 0; round < 4; ++round) {
      Bytes frame = randomFrame(1 + random() % 120);
      frame.insert(frame.begin() + 1, {function::kExecuteCommand, static_cast<uint8_t>(number)});
      decodeEveryCut(frame);
    }
  }
}

// Declared lengths larger than the frame must not pull in bytes beyond it.
TEST(PacketDecoderGarbage, DeclaredLengthsBeyondTheFrame) {
  // The declared counts are reported as given, 255 bytes giving 255 / 2 = 127 indices and 65535
  // bytes giving 65535 / 4 = 16383 variables, but only the bytes present are read. A 2-byte read
  // value is whole and shows only its length line.
  const Case cases[] = {
      {"string of 255",
       {0x01, 0x64, 0xFF, 'a', 'b'},
       "Read string response",
       "5 (fragment)",
       "100 (0x64)",
       "String length = 255 bytes\nString = 'ab'"},
      {"list of 255",
       {0x01, 0x45, 0xFF, 0x00},
       "Read list of indices response",
       "4 (fragment)",
       "69 (0x45)",
       "Entries = 127 indices\nInvalid indices count"},
      {"status variables of 65535 bytes",
       {0x01, 0x41, 6, 0xFF, 0xFF},
       "Execute command response",
       "5 (fragment)",
       "65 (0x41)",
       "Get Status Variables\nNumber of variables = 16383"},
      {"read value of 2 bytes", WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}), "Read register response", "7", "3 (0x03)",
       "Data length = 2 bytes"},
  };
  for (const Case& c : cases) ExpectDecoded(DecodeResponse(c.frame), c);
}

// ---- Locale ----


TEST(PacketDecoder, NumbersKeepTheDecimalPointUnderACommaLocale) {
  // Under a locale whose decimal separator is a comma, the float text must still use a point. The
  // test is skipped if the locale cannot be switched on.
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  EXPECT_EQ(DecodeResponse(ReadAnswer({0xBF, 0xC0, 0x00, 0x00})).details,
            "Data length = 4 bytes\nData = -1.5000\nData = BF C0 00 00");
  EXPECT_EQ(DecodeRequest(Sent(BuildStepFunctionRequest(1, 250, 100.25f, 300, -100.25f))).details,
            "Step function\nTime1 = 250\nVelocity1 = 100.250\nTime2 = 300\nVelocity2 = -100.250");
}

// ---- Hex text ----

TEST(HexBytes, AcceptedForms) {
  // Spaces, tabs, CR LF and commas all separate tokens, and empty fields between commas are
  // ignored. A token may carry 0x or 0X. A run of digits splits into pairs, while a single digit
  // is a byte of its own, so "F" is 0x0F.
  const std::pair<std::string_view, Bytes> cases[] = {
      {"01 03 07 D0 00 02 C5 47", {0x01, 0x03, 0x07, 0xD0, 0x00, 0x02, 0xC5, 0x47}},
      {"01,03,07,d0", {0x01, 0x03, 0x07, 0xD0}},
      {"0x01, 0X03 0xd0", {0x01, 0x03, 0xD0}},
      {"010307D0", {0x01, 0x03, 0x07, 0xD0}},
      {"0x0103", {0x01, 0x03}},
      {"  1\t3\r\nF  ", {0x01, 0x03, 0x0F}},
      {",ff,,", {0xFF}},
  };
  for (const auto& [text, expected] : cases) {
    // The preset byte and the "stale" error show that success replaces both outputs, not appends
    // to them.
    Bytes bytes = {0x99};
    std::string error = "stale";
    EXPECT_TRUE(ParseHexBytes(text, bytes, error)) << text << ": " << error;
    EXPECT_EQ(bytes, expected) << text;
    EXPECT_EQ(error, "") << text;
  }
}

// Columns count from 1. A character that cannot be printed is shown as its byte value, and an odd
// digit run is reported at the column where its token starts. A one-digit token is allowed, but
// three digits are refused. The output is emptied on every failure.
TEST(HexBytes, BadTextIsRefusedWithItsPlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "No hex bytes given"},
      {" , \t", "No hex bytes given"},
      {"01 0G", "Not a hex digit: 'G' at column 5"},
      {"01;02", "Not a hex digit: ';' at column 3"},
      {"01 0x1Z", "Not a hex digit: 'Z' at column 7"},
      {"01 \x01", "Not a hex digit: byte 0x01 at column 4"},
      {"01 123", "Odd number of hex digits in '123' at column 4"},
      {"01 0x", "No hex digits after '0x' at column 4"},
      {"-1", "Not a hex digit: '-' at column 1"},
  };
  for (const auto& [text, message] : cases) {
    Bytes bytes = {0x99};
    std::string error;
    EXPECT_FALSE(ParseHexBytes(text, bytes, error)) << text;
    EXPECT_EQ(error, message) << text;
    EXPECT_TRUE(bytes.empty()) << text;
  }
}

TEST(HexBytes, TypedFrameDecodes) {
  Bytes frame;
  std::string error;
  ASSERT_TRUE(ParseHexBytes("01 03 07 D0 00 02 C5 47", frame, error)) << error;
  // The 8 parsed bytes form a whole read request, CRC included, so its length reads "8" with no
  // fragment mark.
  EXPECT_EQ(DecodeRequest(frame), (DecodedPacket{"Read register request", "8", "1", "3 (0x03)",
                                                 "PDID = Firmware.Version(1000)\nRead 2 registers"}));
}

}  // namespace

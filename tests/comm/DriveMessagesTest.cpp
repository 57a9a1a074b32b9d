/*
 * Tests for the drive's message layer, using the frame helpers from message_frames. The builders
 * are checked on their exact request bytes, their expected answer shape and their description.
 * They must refuse PDIDs with no register and payloads over the limit. Wait times, the function
 * and sub-command tables and the decoder's names are checked against fixed values. The parsers are
 * checked on hand-made answers, including answers that run short of their layout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/DriveMessages.h"
#include "MessageFrames.h"
#include "params/PdidTypes.h"

namespace {

using namespace message_frames;

// build is a function, so each request is made inside the loop, under that case's SCOPED_TRACE.
struct RequestCase {
  const char* name;
  std::function<std::optional<DriveRequest>()> build;
  Bytes bytes;
  TransactShape shape;
  std::string_view description;
};

// The first field is the whole answer length including the CRC. A read answer, for example, is 7
// bytes plus 2, which gives Fixed(9).
constexpr TransactShape Fixed(int length, WaitKind wait = WaitKind::kNone) { return {length, 0, wait}; }

TEST(DriveMessages, RequestBytesShapesAndDescriptions) {
  // The address byte comes first. The register is twice the PDID, big-endian, so PDID 1 gives
  // 0x0002 and PDID 1000 gives 0x07D0. The download builders take no address, and their bytes
  // start with 0x02.
  const RequestCase cases[] = {
      {"read PDID 1", [] { return BuildReadRequest(1, 1); }, {0x01, 0x03, 0x00, 0x02, 0x00, 0x02}, Fixed(9),
       "Read PDID 1"},
      {"read PDID 1000 at address 17", [] { return BuildReadRequest(17, 1000); },
       {0x11, 0x03, 0x07, 0xD0, 0x00, 0x02}, Fixed(9), "Read PDID 1000"},
      {"write PDID 1000",
       [] { return BuildWriteRequest(1, 1000, CPDIDValue::Make(kTypeSignedInt32, -2)); },
       {0x01, 0x10, 0x07, 0xD0, 0x00, 0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}, Fixed(8), "Write PDID 1000"},
      {"read full description", [] { return BuildReadFullDescriptionRequest(1, 300); }, {0x01, 0x42, 0x02, 0x58},
       Fixed(72), "Read Full Description 300"},
      {"read string", [] { return BuildReadStringRequest(1, 5); }, {0x01, 0x64, 0x00, 0x0A}, {2, 1, WaitKind::kNone},
       "Read String 5"},
      {"write string", [] { return BuildWriteStringRequest(1, 5, "AB"); }, {0x01, 0x65, 0x00, 0x0A, 0x02, 'A', 'B'},
       Fixed(4), "Write String"},
      {"command status", [] { return BuildCommandStatusRequest(1); }, {0x01, 0x43}, Fixed(6), "Get Command Status"},
      {"list of indices", [] { return BuildReadListOfIndicesRequest(1, 0x0123); }, {0x01, 0x45, 0x01, 0x23, 20},
       {2, 1, WaitKind::kNone}, "Read List Indices"},
      {"download request", [] { return BuildDownloadRequest(0x00012345, 300); },
       {0x02, 0x47, 0x00, 0x01, 0x23, 0x45, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00},
       Fixed(4, WaitKind::kFirmwareRequest), "Download FW Request"},
      {"download package 300", [] { return BuildDownloadPackageRequest(300, Bytes{0xAA, 0xBB}); },
       {0x02, 0x48, 0x01, 0x2C, 0x02, 0xAA, 0xBB}, Fixed(6), "Download"},
      {"load NV", [] { return BuildLoadFromNonVolatileRequest(1); }, {0x01, 0x41, 1}, Fixed(5), "Upload NV"},
      {"factory defaults", [] { return BuildSetFactoryDefaultsRequest(1); }, {0x01, 0x41, 2}, Fixed(5),
       "Set Factory Defaults"},
      {"status variables", [] { return BuildGetStatusVariablesRequest(1); }, {0x01, 0x41, 6}, Fixed(63),
       "Get Status Variables"},
      {"get motion task", [] { return BuildGetMotionTaskRequest(1, 300); }, {0x01, 0x41, 8, 0x01, 0x2C}, Fixed(49),
       "Get Motion Task"},
      {"clear motion tasks", [] { return BuildClearAllMotionTasksRequest(1); }, {0x01, 0x41, 10}, Fixed(7),
       "Erase All Motion Tasks"},
      {"enable", [] { return BuildEnableDriveRequest(1); }, {0x01, 0x41, 11}, Fixed(5), "Enable Drive"},
      {"disable", [] { return BuildDisableDriveRequest(9); }, {0x09, 0x41, 12}, Fixed(5), "Disable Drive"},
      {"cold start", [] { return BuildColdStartRequest(1); }, {0x01, 0x41, 13}, Fixed(5), "Cold Start"},
      {"reset faults", [] { return BuildResetFaultsAndWarningsRequest(1); }, {0x01, 0x41, 14}, Fixed(5),
       "Reset Faults And Warnings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = c.build();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(ToBytes(request->Bytes()), c.bytes);
    EXPECT_EQ(request->Shape(), c.shape);
    EXPECT_EQ(request->Description(), c.description);
  }
}

// -1 and 0x8000 have no 16-bit register, since the register is twice the PDID. 0x7FFF gives
// 0xFFFE, the highest that fits.
TEST(DriveMessages, PdidWithoutRegisterAddressIsRefused) {
  for (int pdid : {-1, 0x8000}) {
    SCOPED_TRACE(pdid);
    EXPECT_FALSE(BuildReadRequest(1, pdid));
    EXPECT_FALSE(BuildWriteRequest(1, pdid, CPDIDValue::Make(kTypeUnsignedByte, 1)));
    EXPECT_FALSE(BuildReadFullDescriptionRequest(1, pdid));
    EXPECT_FALSE(BuildReadStringRequest(1, pdid));
    EXPECT_FALSE(BuildWriteStringRequest(1, pdid, "x"));
  }
  const auto highest = BuildReadRequest(1, 0x7FFF);
  ASSERT_TRUE(highest);
  EXPECT_EQ(highest->Bytes()[2], 0xFF);
  EXPECT_EQ(highest->Bytes()[3], 0xFE);
}

// Both runs must fit the frame buffer with their 5 header bytes and the CRC; longer ones
// are refused, never cut.
TEST(DriveMessages, WriteStringAndDownloadStopAt249Bytes) {
  // 249 payload bytes plus 5 header bytes make 254, which is kMaxRequestBytes. Byte 4 carries the
  // count.
  const std::string longest(kMaxPayloadBytes, 'x');
  const auto text = BuildWriteStringRequest(1, 5, longest);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Bytes().size(), kMaxRequestBytes);
  EXPECT_EQ(text->Bytes()[4], 249);
  EXPECT_EQ(text->Bytes().back(), 'x');
  EXPECT_FALSE(BuildWriteStringRequest(1, 5, longest + "y"));

  // An empty string is still a valid request, with count 0.
  const auto empty = BuildWriteStringRequest(1, 5, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(ToBytes(empty->Bytes()), (Bytes{0x01, 0x65, 0x00, 0x0A, 0x00}));

  // data is one byte too many. Its first 249 bytes are accepted, and the whole is refused.
  const Bytes data(kMaxPayloadBytes + 1, 0x5A);
  const auto package = BuildDownloadPackageRequest(1, std::span(data).first(kMaxPayloadBytes));
  ASSERT_TRUE(package);
  EXPECT_EQ(package->Bytes().size(), kMaxRequestBytes);
  EXPECT_FALSE(BuildDownloadPackageRequest(1, data));
}

TEST(DriveMessages, WaitsAndCallbacks) {
  // Only the firmware request wait is multiplied by the third argument: 12000 × 3 gives 36000.
  const WaitSettings waits{300, 150, 12000};
  EXPECT_EQ(WaitMilliseconds(WaitKind::kNone, waits, 3), 0);
  EXPECT_EQ(WaitMilliseconds(WaitKind::kSetMotionTask, waits, 3), 300);
  EXPECT_EQ(WaitMilliseconds(WaitKind::kDataPackage, waits, 3), 150);
  EXPECT_EQ(WaitMilliseconds(WaitKind::kFirmwareRequest, waits, 3), 36000);

  // Exactly the long exchanges take a wait callback: set motion task, the two data
  // packages and the firmware request.
  for (const auto& entry : SubCommandTable()) {
    // Sub-command 7 is set motion task, and 21 and 22 are the two data packages.
    const bool waited = entry.number == 7 || entry.number == 21 || entry.number == 22;
    EXPECT_EQ(entry.shape.TakesWaitCallback(), waited) << int{entry.number};
  }
  for (const auto& entry : FunctionTable())
    EXPECT_EQ(entry.shape.TakesWaitCallback(), entry.code == function::kDownloadRequest) << int{entry.code};
}

TEST(DriveMessages, NamesForTheDecoder) {
  EXPECT_EQ(FunctionName(0x42), "Read Full Description");
  EXPECT_EQ(FunctionName(0x45), "Read List of Indices");
  // Codes missing from the tables, here 0x44 and sub-command 3, are named "Unknown".
  EXPECT_EQ(FunctionName(0x44), "Unknown");
  EXPECT_EQ(SubCommandName(0), "Save to non-volatile");
  EXPECT_EQ(SubCommandName(15), "Send control variables");
  EXPECT_EQ(SubCommandName(21), "Scope get 1st data package");
  EXPECT_EQ(SubCommandName(3), "Unknown");
  ASSERT_NE(FindSubCommand(0), nullptr);
  EXPECT_FALSE(FindSubCommand(0)->sentByTool);
  EXPECT_FALSE(FindSubCommand(15)->sentByTool);
  // Sub-commands 0 and 15 are known but not sent by the tool. Sub-command 9 is not in the table at
  // all.
  EXPECT_EQ(FindSubCommand(9), nullptr);
}

// ---- Parsers ----

TEST(DriveMessagesParse, ReadKeepsTheFourBytesUnderTheGivenType) {
  // All four data bytes are kept as they are. Text gives -1 under kTypeSignedByte, which only the
  // low byte 0xFF yields.
  const Bytes frame = WithCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0xFF});
  const auto value = ParseReadResponse(frame, kTypeSignedByte);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->Type(), uint32_t{kTypeSignedByte});
  EXPECT_EQ(value->Data(), (CPDIDValue::Bytes{0x12, 0x34, 0x56, 0xFF}));
  EXPECT_EQ(value->Text(), "-1");
}

TEST(DriveMessagesParse, SmallAnswers) {
  // The write answer echoes register 0x07D0, which is 2000, and a count of 2. The download answer
  // echoes package 0x012C, which is 300.
  const auto echo = ParseWriteResponse(WithCrc({0x01, 0x10, 0x07, 0xD0, 0x00, 0x02}));
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->registerAddress, 2000);
  EXPECT_EQ(echo->registerCount, 2);
  EXPECT_EQ(ParseCommandStatusResponse(WithCrc({0x01, 0x43, 0xBE, 0xEF})), 0xBEEF);
  EXPECT_EQ(ParseDownloadPackageResponse(WithCrc({0x02, 0x48, 0x01, 0x2C})), 300);
  // The clear-tasks result is the big-endian word after the sub-command byte.
  EXPECT_EQ(ParseClearAllMotionTasksResponse(WithCrc({0x01, 0x41, 10, 0x80, 0x01})), 0x8001);
}

TEST(DriveMessagesParse, ListOfIndicesTakesWholePairs) {
  // Byte count 7: three whole numbers; the odd byte is dropped.
  const auto three = ParseReadListOfIndicesResponse(WithCrc({0x01, 0x45, 7, 0x00, 0x01, 0x07, 0xD0, 0x80, 0x00, 0x99}));
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (std::vector<uint16_t>{1, 2000, 0x8000}));

  const auto none = ParseReadListOfIndicesResponse(WithCrc({0x01, 0x45, 0}));
  ASSERT_TRUE(none) << "an empty list is an answer, not a failure";
  EXPECT_TRUE(none->empty());
}

TEST(DriveMessagesParse, ReadStringTakesTheCountedCharacters) {
  // The count byte decides the length, so an embedded NUL stays in the string.
  EXPECT_EQ(ParseReadStringResponse(WithCrc({0x01, 0x64, 3, 'a', 0x00, 'c'})), std::string("a\0c", 3));
  EXPECT_EQ(ParseReadStringResponse(WithCrc({0x01, 0x64, 0})), "");
}

// A received frame sits in a larger buffer: a declared length that runs past the bytes
// given must fail instead of reading beyond them.
TEST(DriveMessagesParse, DeclaredLengthBeyondTheFrameFails) {
  const Bytes string = WithCrc({0x01, 0x64, 3, 'a', 'b', 'c'});
  // first(size - 1) drops the last CRC byte, so the frame no longer parses.
  EXPECT_FALSE(ParseReadStringResponse(std::span(string).first(string.size() - 1)));
  Bytes claimsMore = string;
  // A count of 200 runs far past the bytes given.
  claimsMore[2] = 200;
  EXPECT_FALSE(ParseReadStringResponse(claimsMore));
  Bytes list = WithCrc({0x01, 0x45, 4, 0x00, 0x01, 0x00, 0x02});
  list[2] = 255;
  EXPECT_FALSE(ParseReadListOfIndicesResponse(list));
}

class DescriptionFrame : public ::testing::Test {
 protected:
  // PDID of type "Float" (byte 27 holds type - 1), limits -1.5 .. 100, default 2.
  Bytes frame = [] {
    // The name fills bytes 3 to 26 and the type sits at 27. Minimum, maximum, default and
    // attribute take four bytes each from 28. The unit name fills bytes 44 to 67 and the unit type
    // sits at 68. The 70 bytes plus the CRC make the 72 that Fixed(72) expects.
    Bytes f(70, 0);
    Put(f, 0, {0x01, 0x42, 0x55});
    Put(f, 3, "VLIMP");
    f[27] = kTypeFloat - 1;
    Put(f, 28, {0xBF, 0xC0, 0x00, 0x00});
    Put(f, 32, {0x42, 0xC8, 0x00, 0x00});
    Put(f, 36, {0x40, 0x00, 0x00, 0x00});
    Put(f, 40, {0x00, 0x00, 0x80, 0x09});
    Put(f, 44, "rpm");
    Put(f, 68, {0x01, 0x05});
    return WithCrc(f);
  }();
};

TEST_F(DescriptionFrame, FieldsByLayout) {
  const auto d = ParseReadFullDescriptionResponse(frame);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "VLIMP");
  EXPECT_EQ(d->type, uint32_t{kTypeFloat});
  EXPECT_FLOAT_EQ(d->Minimum().Float(), -1.5f);
  EXPECT_FLOAT_EQ(d->Maximum().Float(), 100.0f);
  EXPECT_FLOAT_EQ(d->DefaultValue().Float(), 2.0f);
  EXPECT_EQ(d->minimum.Type(), uint32_t{kTypeFloat});
  EXPECT_EQ(d->attribute, 0x8009u);
  EXPECT_EQ(d->unitName, "rpm");
  // The unit type is read big-endian from 0x01 0x05.
  EXPECT_EQ(d->unitType, 0x0105u);
}

TEST_F(DescriptionFrame, UnterminatedNamesStopAtTheirField) {
  // Both neighbours of the fields are non-zero: reading on would show up in the names.
  Put(frame, 3, "ABCDEFGHIJKLMNOPQRSTUVWX");
  Put(frame, 44, "abcdefghijklmnopqrstuvwx");
  const auto d = ParseReadFullDescriptionResponse(frame);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(d->unitName, "abcdefghijklmnopqrstuvwx");
}

TEST(DriveMessagesParse, StatusVariablesByNumber) {
  // The count 56 is 14 × 4. Variable n starts at byte 5 + 4·(n − 1), so variable 3 sits at 5 +
  // 4·2.
  Bytes f = {0x01, 0x41, 6, 0x00, 56};
  for (uint8_t n = 1; n <= 14; ++n) f.insert(f.end(), {0xA0, 0x00, 0x00, n});
  Put(f, 5 + 4 * 2, {0x3F, 0x80, 0x00, 0x00});   // variable 3: 1.0
  Put(f, 5 + 4 * 3, {0xC1, 0x20, 0x00, 0x00});   // variable 4: -10.0
  const auto v = ParseStatusVariablesResponse(WithCrc(f));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Variable(1), 0xA0000001u);
  EXPECT_EQ(v->Variable(2), 0xA0000002u);
  EXPECT_EQ(v->Variable(14), 0xA000000Eu);
  // Numbers outside 1 to 14 give 0 and do not fail.
  EXPECT_EQ(v->Variable(0), 0u);
  EXPECT_EQ(v->Variable(15), 0u);
  // The named getters are fixed variable numbers: 1, 3 and 4 for position and the two commands,
  // then 7 through 10 and 12 through 14 for the words.
  EXPECT_EQ(v->PositionFeedback(), 0xA0000001u);
  EXPECT_FLOAT_EQ(v->CurrentCommand(), 1.0f);
  EXPECT_FLOAT_EQ(v->VelocityCommand(), -10.0f);
  EXPECT_EQ(v->DriveStatusWord(), 0xA0000007u);
  EXPECT_EQ(v->PanicWord(), 0xA0000008u);
  EXPECT_EQ(v->FaultWord(), 0xA0000009u);
  EXPECT_EQ(v->InputWord(), 0xA000000Au);
  EXPECT_EQ(v->BaseUnitFaultWord(), 0xA000000Cu);
  EXPECT_EQ(v->OptionCardFaultWord(), 0xA000000Du);
  EXPECT_EQ(v->WarningWord(), 0xA000000Eu);
}

// Every parser of a fixed or declared layout: the full answer parses, one byte less does
// not, and nothing at all does not.
struct ShortCase {
  const char* name;
  Bytes frame;
  std::function<bool(std::span<const uint8_t>)> parses;
};

TEST(DriveMessagesParse, AnswersShortOfTheirLayoutFail) {
  // 5 header bytes and 56 data bytes make 61. The motion task is likewise 5 + 42 = 47 bytes.
  Bytes status = {0x01, 0x41, 6, 0x00, 56};
  status.resize(61, 0);
  Bytes task = {0x01, 0x41, 8, 0x00, 42};
  task.resize(47, 0);
  Bytes description(70, 0);
  const ShortCase cases[] = {
      {"read", WithCrc({1, 3, 4, 0, 0, 0, 1}), [](auto f) { return ParseReadResponse(f, kTypeSignedInt32).has_value(); }},
      {"write", WithCrc({1, 0x10, 0, 2, 0, 2}), [](auto f) { return ParseWriteResponse(f).has_value(); }},
      {"description", WithCrc(description), [](auto f) { return ParseReadFullDescriptionResponse(f).has_value(); }},
      {"command status", WithCrc({1, 0x43, 0, 1}), [](auto f) { return ParseCommandStatusResponse(f).has_value(); }},
      {"list", WithCrc({1, 0x45, 2, 0, 1}), [](auto f) { return ParseReadListOfIndicesResponse(f).has_value(); }},
      {"string", WithCrc({1, 0x64, 1, 'a'}), [](auto f) { return ParseReadStringResponse(f).has_value(); }},
      {"download", WithCrc({2, 0x48, 0, 1}), [](auto f) { return ParseDownloadPackageResponse(f).has_value(); }},
      {"clear tasks", WithCrc({1, 0x41, 10, 0, 1}),
       [](auto f) { return ParseClearAllMotionTasksResponse(f).has_value(); }},
      {"status variables", WithCrc(status), [](auto f) { return ParseStatusVariablesResponse(f).has_value(); }},
      {"get motion task", WithCrc(task), [](auto f) { return ParseGetMotionTaskResponse(f, 1).has_value(); }},
  };
  // Each frame must parse whole, fail one byte short with its last CRC byte dropped, and fail when
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const uint8_t> whole(c.frame);
    EXPECT_TRUE(c.parses(whole));
    EXPECT_FALSE(c.parses(whole.first(whole.size() - 1)));
    EXPECT_FALSE(c.parses({}));
  }
}

}  // namespace

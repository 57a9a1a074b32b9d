/*
 * Checks the scope message helpers: channel names and codes map both ways, each request builder
 * yields a fixed byte layout, transaction shape and description, and the response parsers read
 * little-endian counts, big-endian package numbers and channel codes. Parsers must reject frames
 * whose declared length does not match the bytes present. Frames are built with the message_frames
 * helpers Put, WithCrc and ToBytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "comm/ScopeMessages.h"
#include "MessageFrames.h"

namespace {

using namespace message_frames;

// Channel names travel in 20-byte fields, zero-padded after the name.
Bytes NameField(std::string_view name) {
  Bytes field(20, 0);
  Put(field, 0, name);
  return field;
}

TEST(ScopeChannels, NamesAndCodesBothWays) {
  const char* names[] = {"S_SET", "PFB", "PE", "VCMD", "V", "ICMDVAL", "I", "VBUS", "IMM"};
  for (int code = 1; code <= 9; ++code) {
    EXPECT_EQ(ScopeChannelName(code), names[code - 1]);
    EXPECT_EQ(ScopeChannelCode(names[code - 1]), code);
  }
  // Only codes 1 to 9 have names; anything else gives an empty name.
  for (int code : {-1, 0, 10}) EXPECT_EQ(ScopeChannelName(code), "") << code;
  // Matching is exact: case, trailing spaces and unknown names all give code 0.
  for (const char* name : {"pfb", "PFB ", "", "VELOCITY"}) EXPECT_EQ(ScopeChannelCode(name), 0) << name;
}

TEST(ScopeMessages, ConfigLayout) {
  const DriveRequest request = BuildScopeConfigRequest(1, 1000, 0x1234, {2, 9, 0, 6});
  const auto bytes = request.Bytes();
  // 89 = a 9-byte head plus four 20-byte names. Byte 4 (0x54 = 84) counts the bytes after the
  // first five. The sample time 1000 / 250 = 4 goes out little-endian as 04 00, and 0x1234 as 34
  // 12.
  ASSERT_EQ(bytes.size(), 89u);
  EXPECT_EQ(ToBytes(bytes.first(9)), (Bytes{0x01, 0x41, 16, 0x00, 0x54, 0x04, 0x00, 0x34, 0x12}));
  EXPECT_EQ(ToBytes(bytes.subspan(9, 20)), NameField("PFB"));
  EXPECT_EQ(ToBytes(bytes.subspan(29, 20)), NameField("IMM"));
  EXPECT_EQ(ToBytes(bytes.subspan(49, 20)), NameField("")) << "an unknown code goes out as an all-zero name";
  EXPECT_EQ(ToBytes(bytes.subspan(69, 20)), NameField("ICMDVAL"));
  EXPECT_EQ(request.Shape(), (TransactShape{5, 0, WaitKind::kNone}));
  EXPECT_EQ(request.Description(), "Scope Config");
}

TEST(ScopeMessages, SampleTimeInUnitsOf250TruncatedTowardZero) {
  // 1249 / 250 = 4.99 truncates to 4, and -600 / 250 = -2.4 truncates to -2, which is FE FF.
  const std::pair<int32_t, Bytes> cases[] = {
      {1000, {0x04, 0x00}}, {1249, {0x04, 0x00}}, {249, {0x00, 0x00}},
      {-600, {0xFE, 0xFF}}, {250 * 0x0102, {0x02, 0x01}},
  };
  for (const auto& [sampleTime, field] : cases) {
    const DriveRequest request = BuildScopeConfigRequest(1, sampleTime, 0, {});
    EXPECT_EQ(ToBytes(request.Bytes().subspan(5, 2)), field) << sampleTime;
  }
}

TEST(ScopeMessages, TriggerAndStepFunctionLayouts) {
  const DriveRequest trigger = BuildScopeTriggerRequest(1, 5, 1.5f, -5, 1);
  // 33 = 5 head bytes + a 20-byte name + 8. Byte 4 (0x1C = 28) counts the bytes after the head.
  // Code 5 is "V", 1.5f is 00 00 C0 3F, -5 is FB FF and 1 is 01 00.
  ASSERT_EQ(trigger.Bytes().size(), 33u);
  Bytes expected = {0x01, 0x41, 18, 0x00, 0x1C};
  const Bytes name = NameField("V");
  expected.insert(expected.end(), name.begin(), name.end());
  expected.insert(expected.end(), {0x00, 0x00, 0xC0, 0x3F, 0xFB, 0xFF, 0x01, 0x00});
  EXPECT_EQ(ToBytes(trigger.Bytes()), expected);
  EXPECT_EQ(trigger.Description(), "Scope Trigger");

  const DriveRequest step = BuildStepFunctionRequest(1, 0x0102, 1.0f, 500, -2.0f);
  // Byte 3 (12) counts the bytes after the 4-byte head. 500 is F4 01, and -2.0f is 00 00 00 C0.
  EXPECT_EQ(ToBytes(step.Bytes()), (Bytes{0x01, 0x41, 24, 12, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0xF4, 0x01, 0x00,
                                          0x00, 0x00, 0xC0}));
  EXPECT_EQ(step.Shape(), (TransactShape{5, 0, WaitKind::kNone}));
  EXPECT_EQ(step.Description(), "Step Function");
}

TEST(ScopeMessages, RecordStatusAndPackageRequests) {
  const struct {
    DriveRequest request;
    uint8_t subCommand;
    TransactShape shape;
    std::string_view description;
  } cases[] = {
      {BuildScopeRecordStatusRequest(4), 20, {7, 0, WaitKind::kNone}, "Scope Record Status"},
      {BuildFirstDataPackageRequest(4), 21, {3, 2, WaitKind::kDataPackage}, "Get 1st Data Package"},
      {BuildNextDataPackageRequest(4), 22, {5, 1, WaitKind::kDataPackage}, "Get Next Data Package"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToBytes(c.request.Bytes()), (Bytes{0x04, 0x41, c.subCommand}));
    EXPECT_EQ(c.request.Shape(), c.shape);
    EXPECT_EQ(c.request.Description(), c.description);
  }
}

TEST(ScopeMessages, RecordStatus) {
  // The status is read from 00 05 as 5. The same bytes followed by a zero instead of a CRC are
  // rejected.
  EXPECT_EQ(ParseScopeRecordStatusResponse(WithCrc({0x01, 0x41, 20, 0x00, 0x05})), 5);
  EXPECT_FALSE(ParseScopeRecordStatusResponse(Bytes{0x01, 0x41, 20, 0x00, 0x05, 0x00}));
  EXPECT_EQ(RecordStatusName(0), "Valid record data");
  EXPECT_EQ(RecordStatusName(4), "Wait for trigger signal");
  EXPECT_EQ(RecordStatusName(6), "Wait for trigger config");
  EXPECT_FALSE(RecordStatusName(7));
}

class FirstPackageAnswer : public ::testing::Test {
 protected:
  // 4800 bytes, 600 samples, sample time 4; channels PFB, V, IMM and an unknown name.
  Bytes frame = [] {
    Bytes f(95, 0);
    // Byte 4 (90) is the payload after the 5-byte head. C0 12 = 4800, 58 02 = 600 and 04 00 = 4,
    // all little-endian. Names start at 11, 31, 51 and 71, and the four bytes-per-sample values
    // start at 91.
    Put(f, 0, {0x01, 0x41, 21, 0x00, 90, 0xC0, 0x12, 0x58, 0x02, 0x04, 0x00});
    Put(f, 11, "PFB");
    Put(f, 31, "V");
    Put(f, 51, "IMM");
    Put(f, 71, "VELOCITY");
    Put(f, 91, {4, 2, 0xFF, 1});
    return WithCrc(f);
  }();
};

TEST_F(FirstPackageAnswer, LittleEndianCountsAndChannelCodes) {
  const auto package = ParseFirstDataPackageResponse(frame);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->totalBytes, 4800);
  EXPECT_EQ(package->samples, 600);
  EXPECT_EQ(package->sampleTime, 4);
  EXPECT_EQ(package->channelCodes, (ScopeChannelCodes{2, 5, 9, 0}));
  // 0xFF is read as a signed byte, giving -1.
  EXPECT_EQ(package->bytesPerSample, (std::array<int8_t, 4>{4, 2, -1, 1}));
}

TEST_F(FirstPackageAnswer, NamesAreMatchedExactlyWithinTheirField) {
  Put(frame, 11, "pfb");
  // The field is full of 'V' with no terminator, so it must not match "V" or run on into the next
  // field.
  Put(frame, 31, "VVVVVVVVVVVVVVVVVVVV");  // no terminator; channel 3's "IMM" follows
  const auto package = ParseFirstDataPackageResponse(frame);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->channelCodes, (ScopeChannelCodes{0, 0, 9, 0}));
}

// The frame sits in the caller's receive buffer; a short declared payload must not let the
// parser pick up whatever an earlier answer left behind it.
TEST_F(FirstPackageAnswer, DeclaredPayloadTooShortFails) {
  Bytes buffer = frame;
  // A payload length of 10 is too short for the fixed fields; the second call drops the CRC's last
  // byte.
  buffer[4] = 10;
  EXPECT_FALSE(ParseFirstDataPackageResponse(buffer));
  EXPECT_FALSE(ParseFirstDataPackageResponse(std::span(frame).first(frame.size() - 1)));
}

TEST(ScopeMessages, NextPackageNumberIsSignedBigEndian) {
  // FF FE read big-endian as signed is -2, and byte 5 gives the 3 data bytes that follow.
  const Bytes frame = WithCrc({0x01, 0x41, 22, 0xFF, 0xFE, 3, 0xAA, 0xBB, 0xCC});
  const auto package = ParseNextDataPackageResponse(frame);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->packageNumber, -2);
  EXPECT_EQ(ToBytes(package->data), (Bytes{0xAA, 0xBB, 0xCC}));

  const auto third = ParseNextDataPackageResponse(WithCrc({0x01, 0x41, 22, 0x00, 0x03, 0}));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->packageNumber, 3);
  EXPECT_TRUE(third->data.empty());

  Bytes claimsMore = frame;
  // It declares 8 data bytes while only 3 are present.
  claimsMore[5] = 8;
  EXPECT_FALSE(ParseNextDataPackageResponse(claimsMore));
  EXPECT_FALSE(ParseNextDataPackageResponse(std::span(frame).first(5)));
}

}  // namespace

// The simulated drive's line on a real pseudo-terminal, with a responder that answers a
// read with a fixed value, as the tool's own Modbus layer sees it.
#include <gtest/gtest.h>

#include <array>

#include "comm/DriveModbusApi.h"
#include "comm/StatusCodes.h"
#include "sim/SimLine.h"

namespace {

// Answers only address 1. A function 0x03 read gets four data bytes 00 00 12 34, and any other
// function gets an exception reply with code 1.
class CFixedResponder : public ISimResponder {
 public:
  std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> request) override {
    ++requests;
    // Returning nullopt leaves the line silent, which the master reports as no response.
    if (request[0] != 1) return std::nullopt;
    if (request[1] == 0x03) return std::vector<uint8_t>{1, 0x03, 4, 0x00, 0x00, 0x12, 0x34};
    return std::vector<uint8_t>{1, static_cast<uint8_t>(request[1] | 0x80), 1};
  }
  int requests = 0;
};

// A master built on the tool's own Modbus layer, pointed at the pseudo-terminal the line opened.
class CMaster : public CDriveModbusApi {
 public:
  CMaster(const std::string& path, uint32_t baud, uint8_t address = 1) : CDriveModbusApi(1, baud, address, 1) {
    SetDevicePath(path);
  }
  int Read(std::array<uint8_t, 256>& answer) {
    const uint8_t request[] = {SlaveAddress(), 0x03, 0x07, 0xD0, 0x00, 0x02};
    // Nine is the length of a two-register answer: address, function, byte count, four data bytes
    // and two CRC bytes.
    return Transact(request, answer, 9, 0, 0, "read");
  }

 protected:
  // Empty on purpose, because the test checks only the status that Transact returns.
  void OnTransaction(std::span<const uint8_t>, std::string_view, int, int64_t, int, int) override {}
};

// Each case has a fault list for the line, the master's speed and address, and the status Read
// must return.
struct LineCase {
  const char* name;
  std::vector<SimFault> faults;
  uint32_t masterBaud;
  uint8_t masterAddress;
  int expected;
};

class SimLineOutcome : public testing::TestWithParam<LineCase> {};

TEST_P(SimLineOutcome, AsTheMasterSeesIt) {
  const auto& c = GetParam();
  CFixedResponder responder;
  SimLineOptions options;
  options.faults = c.faults;
  // The responder is declared first so it outlives the line that calls it. The line is opened and
  // started before the master opens its device path.
  CSimLine line(responder, options);
  ASSERT_TRUE(line.Open());
  line.Start();
  CMaster master(line.DevicePath(), c.masterBaud, c.masterAddress);
  ASSERT_TRUE(master.OpenPort());
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(master.Read(answer), c.expected);
  // Index 5 of the nine-byte answer is the third data byte.
  if (c.expected == status::kSuccess) {
    EXPECT_EQ(answer[5], 0x12);
  }
}

// With default line options, a master at 38400 is answered and one at 9600 is not. The test name
// is taken from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimLineOutcome,
    testing::Values(LineCase{"answers", {}, 38400, 1, status::kSuccess},
                    LineCase{"other_address_stays_silent", {}, 38400, 2, status::kNoResponse},
                    LineCase{"mismatched_speed_stays_silent", {}, 9600, 1, status::kNoResponse},
                    LineCase{"silent", {{SimFaultKind::kSilent}}, 38400, 1, status::kNoResponse},
                    LineCase{"bad_crc", {{SimFaultKind::kBadCrc}}, 38400, 1, status::kBadFrame},
                    LineCase{"truncated", {{SimFaultKind::kTruncate, 4}}, 38400, 1, status::kFragment},
                    LineCase{"wrong_address", {{SimFaultKind::kWrongAddress}}, 38400, 1, status::kOtherAddress},
                    LineCase{"exception", {{SimFaultKind::kException, 4}}, 38400, 1, 0x84},
                    LineCase{"drop_after_none", {{SimFaultKind::kDropAfter, 0}}, 38400, 1, status::kNoResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// Pacing sends the answer at 9600 baud's byte timing instead of all at once. Three reads in a row
// must each come back complete.
TEST(SimLine, PacedAnswerArrivesWhole) {
  CFixedResponder responder;
  SimLineOptions options;
  options.baudRate = 9600;
  options.pace = true;
  CSimLine line(responder, options);
  ASSERT_TRUE(line.Open());
  line.Start();
  CMaster master(line.DevicePath(), 9600);
  ASSERT_TRUE(master.OpenPort());
  std::array<uint8_t, 256> answer{};
  // Byte by byte at the line's pace, within the master's read time-outs.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(master.Read(answer), status::kSuccess);
  EXPECT_EQ(answer[6], 0x34);
}

// A missing argument takes a default, here 25 for noise. Bad input includes a kind that needs an
// argument but has none, a kind that takes none but gets one, a non-numeric or negative argument,
// and an unknown name.
TEST(SimFaults, Parse) {
  SimFault f;
  EXPECT_TRUE(ParseSimFault("truncate:4", f));
  EXPECT_EQ(f.kind, SimFaultKind::kTruncate);
  EXPECT_EQ(f.argument, 4);
  EXPECT_TRUE(ParseSimFault("noise", f));
  EXPECT_EQ(f.argument, 25);
  EXPECT_TRUE(ParseSimFault("exception:6", f));
  for (const char* bad : {"truncate", "silent:3", "exception:x", "loud", "drop-after:-1"}) EXPECT_FALSE(ParseSimFault(bad, f)) << bad;
}

TEST(SimFraming, RequestLengthsByFunction) {
  struct Case {
    std::vector<uint8_t> head;
    std::optional<size_t> length;
  };
  // A result of 0 means more header bytes are needed, and nullopt means an unknown function or
  // byte. For example, function 0x10 has its byte count at index 6, so a count of 4 gives 7 + 4 +
  // 2 CRC = 13.
  const Case cases[] = {
      {{1}, 0},
      {{1, 0x03}, 8},
      {{1, 0x10, 0, 0, 0, 2}, 0},
      {{1, 0x10, 0, 0, 0, 2, 4}, 13},
      {{1, 0x41, 8}, 7},
      {{1, 0x41, 16, 0x00, 0x54}, 91},
      {{1, 0x41, 24, 12}, 18},
      {{1, 0x41, 99}, std::nullopt},
      {{2, 0x48, 0x01, 0x2C, 200}, 207},
      {{1, 0x65, 0x07, 0xE0, 3}, 10},
      {{1, 0x2B}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectedRequestLength(c.head), c.length);
}

}  // namespace

/*
 * Tests the drive's Modbus transaction layer with a CScriptedLine attached in place of a port. The
 * scripted line records every write and purge and plays back the replies queued before each
 * Transact call. CTestModbus overrides OnTransaction so that each sent frame and each outcome
 * lands in history, with its attempt index and status. The tests cover the CRC, answers whose
 * length is fixed or read from a length field, retries, and the sorting of bad answers into status
 * codes. They also cover exception frames, the enable rejection's data block, the wait callback,
 * single attempts, the line check that follows a failed attempt, a drive with no line, and the
 * CMarshall byte readers.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "comm/Crc.h"
#include "comm/DriveModbusApi.h"
#include "comm/StatusCodes.h"
#include "ScriptedLine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the CRC high byte first, then the low byte. KnownValues shows 01 03 00 00 00 01 gaining
// 84 0A.
Bytes WithCrc(Bytes frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}


// One OnTransaction call: the frame copied out of the span, the direction (kSent or kReceived),
// the attempt index counted from zero, and the status.
struct HistoryEntry {
  Bytes frame;
  std::string description;
  int direction;
  int attempt;
  int status;
};

class CTestModbus : public CDriveModbusApi {
 public:
  // retries is the number of attempts per transaction. With 3, a silent drive receives three
  // writes.
  explicit CTestModbus(int retries = 3) : CDriveModbusApi(1, 38400, 1, retries) {
    auto scripted = std::make_unique<CScriptedLine>();
    // The raw pointer is taken before the move, because scripted is empty afterwards. Tests use it
    // to queue replies and to inspect writes and purges.
    line = scripted.get();
    AttachLine(std::move(scripted));
  }
  CScriptedLine* line;
  std::vector<HistoryEntry> history;

  // Counts kReceived records, including those whose status is a failure. A timed-out attempt is
  // recorded as received with kNoResponse, and only a cancelled wait leaves none.
  int Answers() const {
    int n = 0;
    for (const auto& e : history) n += e.direction == kReceived;
    return n;
  }

 protected:
  // The unnamed int64_t argument is ignored. Everything else is copied so the history outlives the
  // span.
  void OnTransaction(std::span<const uint8_t> frame, std::string_view description, int direction,
                     int64_t, int attemptIndex, int status) override {
    history.push_back({Bytes(frame.begin(), frame.end()), std::string(description), direction,
                       attemptIndex, status});
  }
};

// Read of PDID 1000: register 2000, two registers.
const Bytes kReadRequest = {0x01, 0x03, 0x07, 0xD0, 0x00, 0x02};
// Address, function 3, byte count 4, four data bytes, then the 2-byte CRC: 9 bytes, the fixed
// length the tests pass.
const Bytes kReadAnswer = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0x01, 0xF4});
// The drive's refusal of the line check (diagnostics, an illegal function for it).
const Bytes kLineCheckRefusal = WithCrc({0x01, 0x88, 0x01});

// An empty input returns the starting value 0xFFFF. Running the CRC over a frame that already
// carries its CRC gives zero, which is how an intact answer can be checked.
TEST(Crc, KnownValues) {
  EXPECT_EQ(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
  const std::string digits = "123456789";
  const auto crc = ComputeCrc({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()});
  EXPECT_EQ(crc >> 8, 0x37);
  EXPECT_EQ(crc & 0xFF, 0x4B);
  EXPECT_EQ(ComputeCrc({}), 0xFFFF);
  EXPECT_EQ(ComputeCrc(kReadAnswer), 0) << "an intact frame checks to zero";
}

TEST(Transact, SuccessSendsCrcAndRecordsBothFrames) {
  // Two ways to state the answer's length. (9, 0) is a fixed 9 bytes. (2, 1) reads the length from
  // the one byte after the 2-byte header: 4 data bytes plus CRC gives 2 + 1 + 4 + 2 = 9.
  for (auto [fixed, lengthField] : {std::pair{9, 0}, std::pair{2, 1}}) {
    CTestModbus drive;
    drive.line->QueueReply({kReadAnswer});
    std::array<uint8_t, 256> answer{};
    EXPECT_EQ(drive.Transact(kReadRequest, answer, fixed, lengthField, 0, "Read PDID 1000"), status::kSuccess);
    ASSERT_EQ(drive.line->writes.size(), 1u);
    EXPECT_EQ(drive.line->writes[0], WithCrc(kReadRequest));
    // The line is purged once before the request goes out.
    EXPECT_EQ(drive.line->purges, 1);
    ASSERT_EQ(drive.history.size(), 2u);
    EXPECT_EQ(drive.history[0].direction, CDriveModbusApi::kSent);
    EXPECT_EQ(drive.history[0].status, status::kRequestSent);
    EXPECT_EQ(drive.history[1].frame, kReadAnswer);
    EXPECT_EQ(drive.history[1].description, "Read PDID 1000");
    // The caller's buffer receives the whole answer, CRC included.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), kReadAnswer);
  }
}

TEST(Transact, AnswerInPiecesWithinTheReadsIsWhole) {
  CTestModbus drive;
  // Header, then the data in two bursts: the variable part may take several reads.
  drive.line->QueueReply({{0x01, 0x03}, {0x04, 0x00, 0x00}, Bytes(kReadAnswer.begin() + 5, kReadAnswer.end())});
  std::array<uint8_t, 256> answer{};
  // The three pieces add up to the 9 bytes, and the length field arrives in the second piece.
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 2, 1, 0, "read"), status::kSuccess);
}

// Nothing is queued, so each of the three attempts records one sent and one received entry, six in
// all, each pair with the same attempt index.
TEST(Transact, SilentDriveIsRetriedWithAttemptIndices) {
  CTestModbus drive(3);
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  ASSERT_EQ(drive.history.size(), 6u);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto& sent = drive.history[2 * attempt];
    const auto& outcome = drive.history[2 * attempt + 1];
    EXPECT_EQ(sent.direction, CDriveModbusApi::kSent);
    EXPECT_EQ(sent.attempt, attempt);
    EXPECT_EQ(outcome.direction, CDriveModbusApi::kReceived);
    EXPECT_EQ(outcome.attempt, attempt);
    EXPECT_EQ(outcome.status, status::kNoResponse);
  }
  EXPECT_EQ(drive.line->writes.size(), 3u);
}

// The first attempt meets silence and the second gets the answer. AttemptIndex and the last record
// both report 1.
TEST(Transact, RetrySucceedsAfterBadAttempt) {
  CTestModbus drive(3);
  drive.line->QueueSilence();
  drive.line->QueueReply({kReadAnswer});
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kSuccess);
  EXPECT_EQ(drive.AttemptIndex(), 1);
  EXPECT_EQ(drive.history.back().attempt, 1);
}

struct OutcomeCase {
  const char* name;
  CScriptedLine::Reply reply;
  int fixed;
  int lengthField;
  int expected;
};

class TransactOutcome : public testing::TestWithParam<OutcomeCase> {};

// With one attempt there is exactly one received record, whatever the outcome.
TEST_P(TransactOutcome, Classifies) {
  const auto& c = GetParam();
  CTestModbus drive(1);
  drive.line->QueueReply(c.reply);
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, c.fixed, c.lengthField, 0, "read"), c.expected);
  EXPECT_EQ(drive.Answers(), 1);
}

// The first 4 of the 9 bytes, with no CRC: too short, so it is a fragment.
const Bytes kFourOfNine(kReadAnswer.begin(), kReadAnswer.begin() + 4);
// XOR with 0x55 changes the last CRC byte but not the length. The frame is therefore judged as a
// bad frame, not a fragment.
Bytes CorruptCrc(Bytes b) {
  b.back() ^= 0x55;
  return b;
}
// A correct answer with a valid CRC but from address 2 instead of 1.
Bytes OtherAddress() { return WithCrc({0x02, 0x03, 0x04, 0x00, 0x00, 0x01, 0xF4}); }

// An exception frame's function is the request's function with 0x80 set: 0x83 for the read
// (function 3). Its status is 0x80 with the exception code in the low bits, so code 0x0E gives
// 0x8E. An exception under any other function (0x90) is a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransactOutcome,
    testing::Values(
        OutcomeCase{"fragment", {kFourOfNine}, 9, 0, status::kFragment},
        OutcomeCase{"bad_crc", {CorruptCrc(kReadAnswer)}, 9, 0, status::kBadFrame},
        OutcomeCase{"other_address", {OtherAddress()}, 9, 0, status::kOtherAddress},
        OutcomeCase{"other_function", {WithCrc({0x01, 0x10, 0x07, 0xD0, 0x00, 0x02})}, 8, 0, status::kMismatch},
        OutcomeCase{"read_of_other_length", {WithCrc({0x01, 0x03, 0x02, 0x00, 0x01})}, 2, 1, status::kMismatch},
        OutcomeCase{"exception_to_other_function", {WithCrc({0x01, 0x90, 0x02})}, 9, 0, status::kMismatch},
        OutcomeCase{"exception_to_short_fixed_answer", {WithCrc({0x01, 0x83, 0x23})}, 4, 0, 0xA3},
        OutcomeCase{"short_exception_to_fixed_answer", {WithCrc({0x01, 0x83, 0x02})}, 9, 0, 0x82},
        OutcomeCase{"exception_code_taken_from_frame", {WithCrc({0x01, 0x83, 0x0E})}, 9, 0, 0x8E},
        // Known by its function code before the code could be taken for the length field.
        OutcomeCase{"exception_to_length_field_answer", {WithCrc({0x01, 0x83, 0x14})}, 2, 1, 0x94},
        // Exception whose data block makes it exactly as long as the expected answer.
        OutcomeCase{"exception_with_data_block", {WithCrc({0x01, 0x83, 0x0E, 0x00, 0x02, 0xAA, 0xBB})}, 9, 0, 0x8E},
        OutcomeCase{"too_short_for_anything", {{0x01, 0x03, 0x04, 0x00}, {}}, 4, 0, status::kBadFrame},
        // A declared length beyond the caller's buffer is a fragment and is never read in.
        OutcomeCase{"declared_length_beyond_buffer", {{0x01, 0x03, 0xFF, 0xFF}}, 2, 2, status::kFragment}),
    [](const auto& info) { return std::string(info.param.name); });

// 0xC1 is function 0x41 with 0x80 set, and code 0x12 gives status 0x92. The 00 06 field announces
// six more bytes, so 13 bytes are read although 8 were expected. The history and
// LastRejectionFrame both keep all of them.
TEST(Transact, EnableRejectedGathersItsDataBlock) {
  CTestModbus drive(1);
  // Enable answer expected as 8 bytes; the rejection carries 6 bytes of reasons.
  const Bytes rejection = WithCrc({0x01, 0xC1, 0x12, 0x00, 0x06, 1, 2, 3, 4, 5, 6});
  drive.line->QueueReply({rejection});
  std::array<uint8_t, 256> answer{};
  const Bytes enable = {0x01, 0x41, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(drive.Transact(enable, answer, 8, 0, 0, "Enable"), 0x92);
  EXPECT_EQ(drive.history.back().frame, rejection) << "the history shows the whole frame";
  EXPECT_EQ(Bytes(drive.LastRejectionFrame().begin(), drive.LastRejectionFrame().end()), rejection);
}

// Only 9 of the rejection's 13 bytes arrive, so the announced block is incomplete and the result
// is a fragment.
TEST(Transact, EnableRejectedWithMissingBlockIsFragment) {
  CTestModbus drive(1);
  const Bytes rejection = WithCrc({0x01, 0xC1, 0x12, 0x00, 0x06, 1, 2, 3, 4, 5, 6});
  drive.line->QueueReply({Bytes(rejection.begin(), rejection.begin() + 9)});
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact({{0x01, 0x41, 0x05, 0, 0, 0}}, answer, 8, 0, 0, "Enable"), status::kFragment);
}

// The block announces 0xFFFF bytes, and 300 filler bytes follow. The kept frame must still fit the
// 256-byte size checked below.
TEST(Transact, OversizedRejectionBlockStaysInBounds) {
  CTestModbus drive(1);
  Bytes huge = {0x01, 0xC1, 0x12, 0xFF, 0xFF, 0, 0, 0};
  drive.line->QueueReply({huge, Bytes(300, 0xAB)});
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact({{0x01, 0x41, 0x05, 0, 0, 0}}, answer, 8, 0, 0, "Enable"), status::kFragment);
  EXPECT_LE(drive.LastRejectionFrame().size(), 256u);
}

// The callback returns true on its first call, which cancels the wait. No received record is made,
// and no further attempt is sent, even with three allowed.
TEST(Transact, WaitCallbackAbortEndsWithoutResponseRecord) {
  CTestModbus drive(3);
  struct Counter {
    int calls = 0;
  } counter;
  drive.SetWaitCallback(
      [](int, int, void* context) {
        ++static_cast<Counter*>(context)->calls;
        return true;
      },
      &counter);
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 5000, "Set motion task"), status::kNoResponse);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(drive.Answers(), 0);
  EXPECT_EQ(drive.line->writes.size(), 1u) << "a cancelled wait sends nothing more";

  // The callback lived for that transaction only. The cancelled attempt may still be
  // answered, so the line is checked first.
  drive.history.clear();
  // The first queued reply answers the line check. The second gives one empty read before the read
  // answer.
  drive.line->QueueReply({kLineCheckRefusal});
  drive.line->QueueReply({{}, kReadAnswer});
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 5000, "read"), status::kSuccess);
  // The count stays at 1, so the callback was not called again in the second transaction.
  EXPECT_EQ(counter.calls, 1);
}

// Returning false keeps the wait going. The callback gets the wait passed to Transact (2000) and
// is called once for each of the three empty reads.
TEST(Transact, WaitKeepsReadingUntilAnswerArrives) {
  CTestModbus drive(1);
  int calls = 0;
  drive.SetWaitCallback(
      [](int elapsedMs, int waitMs, void* context) {
        EXPECT_EQ(waitMs, 2000);
        EXPECT_GE(elapsedMs, 0);
        ++*static_cast<int*>(context);
        return false;
      },
      &calls);
  // Three silent reads before the first byte.
  drive.line->QueueReply({{}, {}, {}, kReadAnswer});
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 2000, "wait"), status::kSuccess);
  EXPECT_EQ(calls, 3);
}

TEST(Transact, SingleAttemptAppliesToOneTransaction) {
  CTestModbus drive(3);
  std::array<uint8_t, 256> answer{};
  // After the single-attempt transaction, the next one is back to three attempts. It is preceded
  // by a line check because the previous attempt failed, making 1 + 1 + 3 = 5 writes.
  drive.SetSingleAttempt();
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  EXPECT_EQ(drive.line->writes.size(), 1u);
  drive.line->QueueReply({kLineCheckRefusal});
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  EXPECT_EQ(drive.line->writes.size(), 5u) << "the line check, then three attempts";
}

// An answer owed by a failed attempt that comes after the drain is told apart by the line
// check, whose answer no other request can have: the next read gets its own value, and
// without the check's answer nothing is read at all.
TEST(Transact, OwedAnswersAfterTheDrainAreNeverTaken) {
  CTestModbus drive(1);
  std::array<uint8_t, 256> answer{};
  // This read fails, so the next transaction starts with a line check.
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);

  // An answer owed to the failed read, carrying different data. It arrives in the same reply as
  // the check's refusal and is passed over.
  const Bytes owed = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0x0B, 0xB8});
  drive.line->QueueReply({owed, kLineCheckRefusal});
  drive.line->QueueReply({kReadAnswer});
  ASSERT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kSuccess);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), kReadAnswer);
  // Byte 1 of the second write is the function code, 0x08, of the line check.
  EXPECT_EQ(drive.line->writes[1][1], 0x08) << "the line check went before the request";

  // The echo of the check counts as its answer as well.
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  // The check's answer here is an echo of the check frame (function 0x08), not the refusal.
  drive.line->QueueReply({owed, WithCrc({0x01, 0x08, 0x00, 0x00, 0x5A, 0x35})});
  drive.line->QueueReply({kReadAnswer});
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kSuccess);

  // The check goes unanswered: the request is not sent and the read fails.
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  const size_t writes = drive.line->writes.size();
  drive.line->QueueReply({owed});
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  // The reply holds only the owed answer, so the line check is the single new write and the
  // request itself is never sent.
  EXPECT_EQ(drive.line->writes.size(), writes + 1);
}

// No line is attached. Each of the two attempts still records a sent and a received entry, four in
// all, with no response.
TEST(Transact, ClosedPortLooksSilent) {
  struct Closed : CDriveModbusApi {
    Closed() : CDriveModbusApi(1, 9600, 1, 2) {}
    int records = 0;
    void OnTransaction(std::span<const uint8_t>, std::string_view, int, int64_t, int, int) override { ++records; }
  } drive;
  std::array<uint8_t, 256> answer{};
  EXPECT_EQ(drive.Transact(kReadRequest, answer, 9, 0, 0, "read"), status::kNoResponse);
  EXPECT_EQ(drive.records, 4);
}

// GetU16 and GetU32 read big-endian, and GetFloat reads big-endian IEEE bytes. PDID 1000 maps to
// register 2000 = 0x07D0, split into 0x07 and 0xD0: the same bytes as kReadRequest.
TEST(Marshall, Readers) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(CMarshall::GetU16(bytes), 0x1234);
  EXPECT_EQ(CMarshall::GetU32(bytes), 0x12345678u);
  const uint8_t one[] = {0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(CMarshall::GetFloat(one), 1.0f);
  EXPECT_EQ(CMarshall::PdidRegister(1000), 2000);
  EXPECT_EQ(CMarshall::PdidRegisterHigh(1000), 0x07);
  EXPECT_EQ(CMarshall::PdidRegisterLow(1000), 0xD0);
}

}  // namespace

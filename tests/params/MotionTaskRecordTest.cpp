/*
 * Tests the 42-byte motion task record: the little-endian offset of each field, the conversion to
 * and from MotionTaskFields, and the rule for undefined tasks. The set request is a 5-byte header
 * followed by the encoded record. A get answer is parsed back into fields, and an undefined task
 * comes back as the empty task of the requested number.
 */
#include <gtest/gtest.h>

#include <limits>

#include "comm/DriveMessages.h"
#include "params/MotionTaskRecord.h"
#include "comm/MessageFrames.h"

namespace {

using namespace message_frames;

// Every field has a distinct value; nonzero acceleration and deceleration and a control word that
// is not all ones keep it defined.
MotionTaskFields DefinedTask() {
  MotionTaskFields task;
  task.taskNumber = 201;
  task.targetPosition = -123456789012345;
  task.velocity = 1000;
  task.acceleration = 5000;
  task.deceleration = 6000;
  task.controlWord = 0x2083;
  task.nextTask = 12;
  task.delay = 500;
  return task;
}

// Each field holds different bytes, so a field at the wrong offset or in the wrong byte order
// would show. -2 becomes FE followed by seven FF bytes in two's complement.
TEST(MotionTaskRecord, EveryFieldLittleEndianAtItsOffset) {
  MotionTaskRecord r;
  r.taskNumber = 0x0102;
  r.targetPosition = -2;
  r.velocity = 0x03040506;
  r.velocityCounts = 0x0708090A;
  r.acceleration = 0x0B0C0D0E;
  r.deceleration = 0x0F101112;
  r.controlWord = 0x13141516;
  r.reserved1 = 0x1718191A;
  r.tabNumber = 0x1B1C;
  r.reserved4 = 0x1D1E;
  r.nextTask = 0x1F20;
  r.delay = 0x2122;
  const Bytes expected = {
      0x02, 0x01,                                      // task number
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // target position
      0x06, 0x05, 0x04, 0x03,                          // velocity
      0x0A, 0x09, 0x08, 0x07,                          // velocity counts
      0x0E, 0x0D, 0x0C, 0x0B,                          // acceleration
      0x12, 0x11, 0x10, 0x0F,                          // deceleration
      0x16, 0x15, 0x14, 0x13,                          // control word
      0x1A, 0x19, 0x18, 0x17,                          // reserved 1
      0x1C, 0x1B,                                      // tab number
      0x1E, 0x1D,                                      // reserved 4
      0x20, 0x1F,                                      // next task
      0x22, 0x21,                                      // delay
  };
  EXPECT_EQ(ToBytes(r.Encode()), expected);
  EXPECT_EQ(MotionTaskRecord::Decode(expected), r);
}

// The extremes and 0x100000000 check that all eight bytes of the position survive, including the
// high 32 bits and the sign.
TEST(MotionTaskRecord, RoundTripKeepsNegativePositions) {
  for (int64_t position : {int64_t{-1}, int64_t{-123456789012345}, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), int64_t{0x0000000100000000}}) {
    MotionTaskRecord r = MotionTaskRecord::FromFields(DefinedTask());
    r.targetPosition = position;
    const auto bytes = r.Encode();
    const auto back = MotionTaskRecord::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->targetPosition, position);
    EXPECT_EQ(*back, r);
  }
  // 41 bytes is one short of the record, so Decode gives no value.
  EXPECT_FALSE(MotionTaskRecord::Decode(Bytes(41, 0)));
}

// FromFields sends the words that have no field as zero, and Fields ignores whatever the drive
// puts in them.
TEST(MotionTaskRecord, ExtraWordsGoOutAsZeroAndAreNotTakenIn) {
  const MotionTaskRecord sent = MotionTaskRecord::FromFields(DefinedTask());
  EXPECT_EQ(sent.velocityCounts, 0u);
  EXPECT_EQ(sent.reserved1, 0u);
  EXPECT_EQ(sent.tabNumber, 0u);
  EXPECT_EQ(sent.reserved4, 0u);
  EXPECT_EQ(sent.Fields(), DefinedTask());

  MotionTaskRecord received = sent;
  received.velocityCounts = 77;
  received.tabNumber = 3;
  EXPECT_EQ(received.Fields(), DefinedTask());
}

// A task is undefined when its control word is all ones or its acceleration or deceleration is
// zero; a zero control word still counts as a move.
TEST(MotionTaskRecord, UndefinedTasks) {
  struct Case {
    const char* name;
    void (*change)(MotionTaskFields&);
    bool undefined;
  };
  const Case cases[] = {
      {"defined", [](MotionTaskFields&) {}, false},
      {"control word all ones", [](MotionTaskFields& t) { t.controlWord = 0xFFFFFFFF; }, true},
      {"no acceleration", [](MotionTaskFields& t) { t.acceleration = 0; }, true},
      {"no deceleration", [](MotionTaskFields& t) { t.deceleration = 0; }, true},
      {"zero control word is a move", [](MotionTaskFields& t) { t.controlWord = 0; }, false},
  };
  for (const auto& c : cases) {
    MotionTaskFields task = DefinedTask();
    c.change(task);
    EXPECT_EQ(IsUndefinedTask(task), c.undefined) << c.name;
  }
  // The empty task keeps its number and fills position, velocity, next task and delay with all
  // ones, e.g. position -1.
  const MotionTaskFields empty = EmptyMotionTask(7);
  EXPECT_TRUE(IsUndefinedTask(empty));
  EXPECT_EQ(empty.taskNumber, 7);
  EXPECT_EQ(empty.targetPosition, -1);
  EXPECT_EQ(empty.velocity, 0xFFFFFFFFu);
  EXPECT_EQ(empty.nextTask, 0xFFFF);
  EXPECT_EQ(empty.delay, 0xFFFF);
}

TEST(MotionTaskMessages, SetSendsLengthAndRecord) {
  const DriveRequest request = BuildSetMotionTaskRequest(3, DefinedTask());
  const auto bytes = request.Bytes();
  ASSERT_EQ(bytes.size(), 47u);
  // 47 bytes are the 5 header bytes plus the 42-byte record; the last two header bytes, 0x00 0x2A,
  // give the length 42 with the high byte first.
  EXPECT_EQ(ToBytes(bytes.first(5)), (Bytes{0x03, 0x41, 7, 0x00, 0x2A}));
  EXPECT_EQ(ToBytes(bytes.subspan(5)), ToBytes(MotionTaskRecord::FromFields(DefinedTask()).Encode()));
  EXPECT_EQ(request.Shape(), (TransactShape{5, 0, WaitKind::kSetMotionTask}));
  EXPECT_EQ(request.Description(), "Set Motion Task");
}

class GetMotionTaskAnswer : public ::testing::Test {
 protected:
  // Puts a fixed answer header before the encoded record and lets WithCrc complete the frame.
  static Bytes Answer(const MotionTaskRecord& record) {
    Bytes frame = {0x01, 0x41, 8, 0x00, 0x2A};
    const auto bytes = record.Encode();
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    return WithCrc(frame);
  }
  MotionTaskRecord record = MotionTaskRecord::FromFields(DefinedTask());
};

TEST_F(GetMotionTaskAnswer, DefinedTaskAsSent) {
  record.velocityCounts = 99;
  // velocityCounts in the answer is ignored, so the fields equal those sent.
  EXPECT_EQ(ParseGetMotionTaskResponse(Answer(record), 201), DefinedTask());
}

TEST_F(GetMotionTaskAnswer, UndefinedTaskBecomesTheEmptyTaskOfTheRequestedNumber) {
  record.acceleration = 0;
  // The answer's own task number is not used; the empty task takes the requested number 201.
  record.taskNumber = 0;  // whatever the drive puts there
  EXPECT_EQ(ParseGetMotionTaskResponse(Answer(record), 201), EmptyMotionTask(201));
}

}  // namespace

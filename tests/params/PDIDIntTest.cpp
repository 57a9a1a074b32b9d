/*
 * Tests the typed PDID accessors, which read and write one parameter by name through a CDriveBase
 * and keep a cached value. Each accessor is built from a drive, a PDID name, an initial value and
 * the type code it writes with. Get reads and caches the result, and Set writes unless a good read
 * has already cached the same value. A strict mock fails the test on any drive call not expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "params/DriveBase.h"
#include "params/PDIDInt.h"

namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::DoAll;
using ::testing::Eq;
using ::testing::InSequence;
using ::testing::Property;
using ::testing::Return;
using ::testing::SetArgReferee;
using Bytes = CPDIDValue::Bytes;

// Only the by-name reads and writes matter to the accessors; everything else fails.
class MockDrive : public CDriveBase {
 public:
  // Only these two methods are mocked; every other override returns false or does nothing, so an
  // accessor that reached for them would see a failure.
  MOCK_METHOD(bool, ReadPDIDByName, (std::string_view name, CPDIDValue& value), (override));
  MOCK_METHOD(bool, WritePDIDByName, (std::string_view name, const CPDIDValue& value), (override));

  bool Connect() override { return false; }
  bool IsOnline() override { return false; }
  bool ReadPDID(int, CPDIDValue&, std::string_view) override { return false; }
  bool WritePDID(int, const CPDIDValue&, std::string_view) override { return false; }
  bool ReadFullDescription(int, CPDIDDescription&) override { return false; }
  bool ReadString(int, std::string&) override { return false; }
  bool ReadStringByName(std::string_view, std::string&) override { return false; }
  bool WriteString(int, std::string_view) override { return false; }
  bool WriteStringByName(std::string_view, std::string_view) override { return false; }
  bool DisableDrive() override { return false; }
  bool EnableDrive() override { return false; }
  bool EraseAllMotionTasks(uint32_t&) override { return false; }
  bool GetMotionTask(int, CMotionTask&) override { return false; }
  bool SetMotionTask(const CMotionTask&, WaitCallback, void*) override { return false; }
  void SetSingleAttempt() override {}
  bool CheckRange(std::string_view, const CPDIDValue&, std::string&) override { return false; }
};

// Matches a written value by its type code and its four bytes, most significant byte first.
auto ValueIs(uint32_t type, Bytes bytes) {
  return AllOf(Property(&CPDIDValue::Type, Eq(type)), Property(&CPDIDValue::Data, Eq(bytes)));
}

// The reply carries type 0, so the accessor must decode the bytes by its own width and sign rather
// than by the type the drive reports.
auto ReadGives(Bytes bytes) { return DoAll(SetArgReferee<1>(CPDIDValue::FromWire(0, bytes)), Return(true)); }

class PDIDIntTest : public ::testing::Test {
 protected:
  ::testing::StrictMock<MockDrive> drive;
};

TEST_F(PDIDIntTest, GetCachesWhatWasReadAndKeepsItWhenAReadFails) {
  CPDIDInt32 opmode(drive, "OPMODE", 8, 6);
  {
    InSequence order;
    // InSequence fixes the order of the three reads: fail, succeed with 2, fail.
    EXPECT_CALL(drive, ReadPDIDByName(Eq("OPMODE"), _)).WillOnce(Return(false));
    EXPECT_CALL(drive, ReadPDIDByName(Eq("OPMODE"), _)).WillOnce(ReadGives({0, 0, 0, 2}));
    EXPECT_CALL(drive, ReadPDIDByName(Eq("OPMODE"), _)).WillOnce(Return(false));
  }
  EXPECT_EQ(opmode.Get(), 8) << "the initial value until a read succeeds";
  EXPECT_FALSE(opmode.IsValid());
  EXPECT_EQ(opmode.Get(), 2);
  EXPECT_TRUE(opmode.IsValid());
  EXPECT_EQ(opmode.Get(), 2) << "a failed read returns the last good value";
  EXPECT_TRUE(opmode.IsValid());
}

template <typename Accessor>
std::unique_ptr<CPDIDInt> MakeAccessor(CDriveBase& drive) {
  // Builds any accessor behind the CPDIDInt base, with name "P", initial value 0 and type 6, so
  // one case table covers every class.
  return std::make_unique<Accessor>(drive, "P", 0, 6);
}

struct ValueOfCase {
  const char* label;
  std::unique_ptr<CPDIDInt> (*make)(CDriveBase&);
  Bytes read;
  int32_t expected;
};

TEST_F(PDIDIntTest, EachClassReadsItsOwnWidthAndSign) {
  // Every case puts junk above the accessor's width. SByte and UByte read only the last byte 0xFF,
  // as -1 and 255. Int16 reads 0xFFFE as -2 and 0x7FFF as 32767. UInt32 0x80000001 comes back
  // through int32_t as INT32_MIN + 1.
  const ValueOfCase cases[] = {
      {"SByte", MakeAccessor<CPDIDSByte>, {0x12, 0x34, 0x56, 0xFF}, -1},
      {"UByte", MakeAccessor<CPDIDUByte>, {0x12, 0x34, 0x56, 0xFF}, 255},
      {"Int16", MakeAccessor<CPDIDInt16>, {0x12, 0x34, 0xFF, 0xFE}, -2},
      {"Int16+", MakeAccessor<CPDIDInt16>, {0xFF, 0xFF, 0x7F, 0xFF}, 32767},
      {"Int32", MakeAccessor<CPDIDInt32>, {0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {"UInt32", MakeAccessor<CPDIDUInt32>, {0x80, 0, 0, 1}, INT32_MIN + 1},
  };
  for (const auto& c : cases) {
    const auto accessor = c.make(drive);
    EXPECT_CALL(drive, ReadPDIDByName(_, _)).WillOnce(ReadGives(c.read));
    EXPECT_EQ(accessor->Get(), c.expected) << c.label;
    ::testing::Mock::VerifyAndClearExpectations(&drive);
  }
}

TEST_F(PDIDIntTest, SetBeforeAnyGoodReadWritesEveryTime) {
  CPDIDInt16 offset(drive, "ANOFF1", 0, 4);
  // Both Set calls must reach the drive, because without a good read there is nothing to compare
  // with; -2 is sent as type 4 with FF FE in the low half.
  EXPECT_CALL(drive, WritePDIDByName(Eq("ANOFF1"), ValueIs(4, {0, 0, 0xFF, 0xFE})))
      .Times(2)
      .WillRepeatedly(Return(true));
  EXPECT_TRUE(offset.Set(-2));
  EXPECT_TRUE(offset.Set(-2));
  EXPECT_FALSE(offset.IsValid()) << "only a read makes the cache valid";
  EXPECT_EQ(offset.CachedValue(), -2);
}

TEST_F(PDIDIntTest, SetAfterAGoodReadSkipsOnlyTheCachedValue) {
  CPDIDUByte map(drive, "DM1Map(BU)", 3, 1);
  EXPECT_CALL(drive, ReadPDIDByName(Eq("DM1Map(BU)"), _)).WillOnce(ReadGives({0, 0, 0, 3}));
  ASSERT_EQ(map.Get(), 3);
  // The value equals what the read cached, so Set returns true without writing, and the strict
  // mock would fail on any call.
  EXPECT_TRUE(map.Set(3)) << "nothing to send";
  EXPECT_CALL(drive, WritePDIDByName(Eq("DM1Map(BU)"), ValueIs(1, {0, 0, 0, 7}))).WillOnce(Return(true));
  EXPECT_TRUE(map.Set(7));
  EXPECT_TRUE(map.Set(7)) << "the new value is cached";
}

TEST_F(PDIDIntTest, AFailedWriteStillCachesTheValueAndSaysSo) {
  CPDIDInt32 gear(drive, "PGEARI", 65536, 6);
  EXPECT_CALL(drive, ReadPDIDByName(_, _)).WillOnce(ReadGives({0, 1, 0, 0}));
  ASSERT_EQ(gear.Get(), 65536);
  // 131072 is 0x00020000, sent as type 6.
  EXPECT_CALL(drive, WritePDIDByName(Eq("PGEARI"), ValueIs(6, {0, 2, 0, 0}))).WillOnce(Return(false));
  EXPECT_FALSE(gear.Set(131072));
  EXPECT_EQ(gear.CachedValue(), 131072);
  // The cached value follows the Set even when the drive refused the write.
  EXPECT_TRUE(gear.IsValid()) << "set leaves valid as it was";
}

}  // namespace

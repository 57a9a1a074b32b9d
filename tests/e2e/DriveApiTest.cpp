// The online drive against the simulated drive over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "params/MotionTask.h"
#include "sim/SimulatedDrive.h"

namespace {

// One Record call, keeping the fields the tests inspect; the raw bytes and time are dropped.
struct Entry {
  std::string description;
  int direction;
  int attempt;
  int status;
  int32_t tag;
};

// Stores every Record call in order so tests can count frames and read their descriptions.
class CRecordingHistory : public ITransactionHistory {
 public:
  void Record(std::span<const uint8_t>, std::string_view description, int direction, int64_t, int attempt,
              int status, int32_t tag) override {
    entries.push_back({std::string(description), direction, attempt, status, tag});
  }
  void AddUnloggedTag(int32_t tag) override { unlogged.push_back(tag); }
  // Counts only the entries marked as sent, so each request counts once whatever answer comes
  // back.
  int Sent() const {
    int n = 0;
    for (const auto& e : entries) n += e.direction == CDriveModbusApi::kSent;
    return n;
  }
  std::vector<Entry> entries;
  std::vector<int32_t> unlogged;
};

class DriveApiTest : public testing::Test {
 protected:
  // The API is given the simulator's device path and the recording history, then locked before
  // Connect, and it stays locked until TearDown. line.baudRate is passed so that the API and the
  // drive use the same baud rate.
  void Connect(SimLineOptions line = {}, int retries = 3) {
    sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, line);
    ASSERT_TRUE(sim->Start());
    drive = std::make_unique<CDriveApi>(1, line.baudRate, 1, retries, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    drive->SetHistory(&history);
    drive->Lock();
    ASSERT_TRUE(drive->Connect());
  }
  // Members are destroyed after TearDown in reverse order, so the API goes before the simulated
  // drive it talks to.
  void TearDown() override {
    if (drive) drive->Unlock();
  }
  // Polls "Command Status" until the drive's long operation has ended.
  void WaitUntilIdle() {
    // busy starts at 1 so at least one poll is made. The poll repeats every 10 ms for up to 10 s,
    // and a failed status read ends the wait at once.
    uint16_t busy = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (busy != 0 && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(drive->GetCommandStatus(busy));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(busy, 0) << "the drive stayed busy";
  }
  // Uses EXPECT rather than ASSERT, so a failed read still returns the default value and the test
  // goes on.
  CPDIDValue Read(std::string_view name) {
    CPDIDValue value;
    EXPECT_TRUE(drive->ReadPDIDByName(name, value)) << name << ": status " << drive->LastStatus();
    return value;
  }

  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
  CRecordingHistory history;
};

// Covers a typed read and write with readback, a write the drive refuses, and string reads and
// writes, including three string calls the drive refuses.
TEST_F(DriveApiTest, ReadsAndWritesThroughTheInterface) {
  Connect();
  EXPECT_TRUE(drive->IsOnline());
  EXPECT_EQ(Read("DPoles").Text(), "4");
  EXPECT_EQ(Read("DPoles").Type(), uint32_t{kTypeUnsignedByte});

  ASSERT_TRUE(drive->WritePDIDByName("KVP", CPDIDValue::MakeFromText(kTypeFloat, "0.07")));
  EXPECT_EQ(Read("KVP").Text(), "0.07");

  // A value the drive's limits refuse comes back as its exception.
  EXPECT_FALSE(drive->WritePDIDByName("KVP", CPDIDValue::MakeFromText(kTypeFloat, "1000")));
  EXPECT_EQ(drive->LastStatus(), 0x83);

  std::string name;
  ASSERT_TRUE(drive->ReadStringByName("Motor.Name", name));
  EXPECT_FALSE(name.empty());
  ASSERT_TRUE(drive->WriteStringByName("Motor.Name", "BENCH-MOTOR"));
  ASSERT_TRUE(drive->ReadStringByName("Motor.Name", name));
  EXPECT_EQ(name, "BENCH-MOTOR");
  // Other PDIDs hold no string: the refusal is known by its function code, although the
  // answer expected has a length field where the exception code stands.
  EXPECT_FALSE(drive->ReadString(60, name));
  EXPECT_TRUE(status::IsException(drive->LastStatus())) << drive->LastStatus();
  EXPECT_FALSE(drive->WriteString(60, "TEXT"));
  EXPECT_TRUE(status::IsException(drive->LastStatus())) << drive->LastStatus();
  EXPECT_FALSE(drive->WriteStringByName("Motor.Name", std::string(40, 'X')));
  EXPECT_TRUE(status::IsException(drive->LastStatus())) << drive->LastStatus();
}

// Two reads leave four entries, a sent frame and its answer for each, so the requests sit at index
// 0 and 2. A read by name is described by its name, and a read by number as "PDID n".
TEST_F(DriveApiTest, HistoryNamesEachExchangeAndTagsTheThread) {
  Connect();
  CPDIDValue value;
  ASSERT_TRUE(drive->ReadPDIDByName("VLIMP", value));
  ASSERT_TRUE(drive->ReadPDID(1000, value));
  ASSERT_EQ(history.entries.size(), 4u);
  EXPECT_EQ(history.entries[0].description, "Read VLIMP");
  EXPECT_EQ(history.entries[2].description, "Read PDID 1000");
  EXPECT_EQ(history.entries[0].tag, drive->RecordTag());
  EXPECT_NE(drive->RecordTag(), 0);
}

// PDID 1000 is cached after its first read, so the second read sends nothing. Writing OPMODE
// empties its entry. ResetFaultsAndWarnings drops both the cached value and the description of
// 1000, so the next read sends one frame again.
TEST_F(DriveApiTest, CacheHoldsStableValuesUntilWrittenOrReset) {
  Connect();
  CPDIDValue first;
  CPDIDValue second;
  ASSERT_TRUE(drive->ReadPDID(1000, first));
  ASSERT_TRUE(drive->ReadPDID(1000, second));
  EXPECT_EQ(history.Sent(), 1) << "the second read comes from the cache";
  EXPECT_TRUE(CPDIDValue::Equal(first, second));

  ASSERT_TRUE(drive->ReadPDIDByName("OPMODE", first));
  ASSERT_TRUE(drive->WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, 0)));
  ASSERT_TRUE(drive->ReadPDIDByName("OPMODE", second));
  EXPECT_EQ(second.Text(), "0") << "a write empties the entry, so the read goes to the drive";

  CPDIDDescription description;
  ASSERT_TRUE(drive->ReadFullDescription(1000, description));
  EXPECT_TRUE(drive->DriveDescription(1000).IsPresent());
  ASSERT_TRUE(drive->ResetFaultsAndWarnings());
  EXPECT_FALSE(drive->IsCached(1000));
  EXPECT_FALSE(drive->DriveDescription(1000).IsPresent());
  const int sentBefore = history.Sent();
  ASSERT_TRUE(drive->ReadPDID(1000, first));
  EXPECT_EQ(history.Sent(), sentBefore + 1);

  EXPECT_FALSE(drive->IsCached(290)) << "only the listed PDIDs are cached";
}

// An unknown name fails in all four calls without sending anything, so the history stays empty.
TEST_F(DriveApiTest, UnknownNameSendsNothing) {
  Connect();
  CPDIDValue value;
  std::string text;
  EXPECT_FALSE(drive->ReadPDIDByName("NoSuchParameter", value));
  EXPECT_FALSE(drive->WritePDIDByName("NoSuchParameter", value));
  EXPECT_FALSE(drive->ReadStringByName("NoSuchParameter", text));
  EXPECT_FALSE(drive->WriteStringByName("NoSuchParameter", "x"));
  EXPECT_TRUE(history.entries.empty());
}

// Finds the lowest PDID from 1 whose table type is 0, that is, one with no parameter, and reads
// it.
TEST_F(DriveApiTest, RegisterWithoutParameterIsRefused) {
  Connect();
  int unknown = 0;
  for (int pdid = 1; pdid < kPdidTableSize && unknown == 0; ++pdid)
    if (CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)) == 0) unknown = pdid;
  ASSERT_NE(unknown, 0);
  CPDIDValue value;
  EXPECT_FALSE(drive->ReadPDID(unknown, value));
  EXPECT_EQ(drive->LastStatus(), 0x82);
}

TEST_F(DriveApiTest, CheckRangeUsesDescriptionOrTableFloatLimits) {
  Connect();
  std::string message = "untouched";
  // Without a description: the table's float limits of KVP (0.001 .. 443.077).
  EXPECT_TRUE(drive->CheckRange("KVP", CPDIDValue::MakeFromText(kTypeFloat, "1.5"), message));
  EXPECT_EQ(message, "untouched");
  EXPECT_FALSE(drive->CheckRange("KVP", CPDIDValue::MakeFromText(kTypeFloat, "500"), message));
  EXPECT_EQ(message, "500 is outside of the valid range from 0.001 to 443.076996");
  // An integer PDID has no float limits: the range is 0 to 0 until the drive describes it.
  EXPECT_FALSE(drive->CheckRange("DPoles", CPDIDValue::Make(kTypeUnsignedByte, 4), message));
  EXPECT_EQ(message, "4 is outside of the valid range from 0 to 0");

  CPDIDDescription description;
  // Once the drive has described DPoles, its range of 0 to 31 replaces the 0 to 0 range.
  ASSERT_TRUE(drive->ReadFullDescription(1017, description));
  EXPECT_TRUE(drive->CheckRange("DPoles", CPDIDValue::Make(kTypeUnsignedByte, 4), message));
  EXPECT_FALSE(drive->CheckRange("DPoles", CPDIDValue::Make(kTypeUnsignedByte, 40), message));
  EXPECT_EQ(message, "40 is outside of the valid range from 0 to 31");
}

TEST_F(DriveApiTest, CommandsAndStatusVariables) {
  Connect();
  StatusVariables v;
  ASSERT_TRUE(drive->GetStatusVariables(v));
  EXPECT_EQ(v.FaultWord(), 0u);

  ASSERT_TRUE(drive->EnableDrive());
  // Bit 0 and bit 1 of STATUS are the hardware and software disable flags; DisableDrive sets bit
  // 1.
  EXPECT_EQ(Read("STATUS").Long() & 3u, 0u) << "neither hardware nor software disabled";
  ASSERT_TRUE(drive->DisableDrive());
  EXPECT_EQ(Read("STATUS").Long() & 2u, 2u);

  // Bit 3 raised gives a fault word of 8. Enable is then refused, and the rejection frame holds
  // more than 7 bytes.
  sim->Drive().RaiseFault(1u << 3);
  ASSERT_TRUE(drive->GetStatusVariables(v));
  EXPECT_EQ(v.FaultWord(), 1u << 3);
  EXPECT_FALSE(drive->EnableDrive());
  EXPECT_EQ(drive->LastStatus(), 0x92) << "enabling a faulted drive is rejected with reasons";
  EXPECT_GT(drive->LastRejectionFrame().size(), 7u);
  ASSERT_TRUE(drive->ResetFaultsAndWarnings());
  // The reset runs as a long operation, so the fault word is read only after the drive reports
  // idle.
  WaitUntilIdle();
  ASSERT_TRUE(drive->GetStatusVariables(v));
  EXPECT_EQ(v.FaultWord(), 0u);
}

// The position -123456789012 lies outside the 32-bit range, so an equal readback shows the full
// 64-bit value survives the round trip.
TEST_F(DriveApiTest, MotionTasksRoundTrip) {
  Connect();
  CMotionTask task;
  ASSERT_TRUE(drive->GetMotionTask(5, task));
  EXPECT_FALSE(task.IsDefined()) << "an empty slot reads as the empty task";
  EXPECT_EQ(task, CMotionTask::Empty(5));

  CMotionTask written = CMotionTask::Empty(5);
  written.position = -123456789012LL;
  written.velocity = 1500;
  written.acceleration = 2000;
  written.deceleration = 2500;
  written.controlWord = 0x2003;
  written.nextTask = 6;
  written.dwell = 100;
  ASSERT_TRUE(drive->SetMotionTask(written, nullptr, nullptr));
  ASSERT_TRUE(drive->GetMotionTask(5, task));
  EXPECT_EQ(task, written);

  uint32_t erased = 0;
  ASSERT_TRUE(drive->EraseAllMotionTasks(erased));
  // Erasing is a long operation too, so task 5 is read back only after the drive is idle.
  WaitUntilIdle();
  ASSERT_TRUE(drive->GetMotionTask(5, task));
  EXPECT_FALSE(task.IsDefined());

  EXPECT_FALSE(drive->GetMotionTask(190, task)) << "181..200 do not exist";
  EXPECT_EQ(drive->LastStatus(), 0x80 + 16);
}

// Asks for indices starting at 1. A batch must be non-empty, hold at most 20 entries, be sorted,
// and start at 1 or above.
TEST_F(DriveApiTest, ListOfIndicesComesInBatches) {
  Connect();
  std::vector<uint16_t> batch;
  ASSERT_TRUE(drive->ReadListIndices(1, batch));
  ASSERT_FALSE(batch.empty());
  EXPECT_LE(batch.size(), 20u);
  EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end()));
  EXPECT_GE(batch.front(), 1);
}

// expected is the LastStatus after every attempt has failed, and sentPerTransaction is the number
// of request frames the history records for one read.
struct FaultCase {
  const char* name;
  SimFault fault;
  int expected;
  int sentPerTransaction;
};

class DriveApiFaults : public DriveApiTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(DriveApiFaults, StatusAfterTheConfiguredAttempts) {
  const auto& c = GetParam();
  SimLineOptions line;
  line.faults = {c.fault};
  // Retries is set to 2, and every case then expects exactly 2 sent frames for one failed read.
  Connect(line, 2);
  CPDIDValue value;
  EXPECT_FALSE(drive->ReadPDIDByName("DPoles", value));
  EXPECT_EQ(drive->LastStatus(), c.expected);
  EXPECT_EQ(history.Sent(), c.sentPerTransaction);
}

// The lambda names each instance from its name field; test names allow only letters, digits and
// underscores, which is why the names use underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveApiFaults,
    testing::Values(FaultCase{"no_answer", {SimFaultKind::kSilent}, status::kNoResponse, 2},
                    FaultCase{"bad_crc", {SimFaultKind::kBadCrc}, status::kBadFrame, 2},
                    FaultCase{"truncated", {SimFaultKind::kTruncate, 5}, status::kFragment, 2},
                    FaultCase{"exception", {SimFaultKind::kException, 6}, 0x86, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

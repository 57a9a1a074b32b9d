// The simulated drive on a real pseudo-terminal, as the tool's Modbus layer sees it.
#include <gtest/gtest.h>

#include <array>

#include "comm/DriveModbusApi.h"
#include "comm/StatusCodes.h"
#include "sim/SimDriveFrames.h"
#include "sim/SimulatedDrive.h"

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// PDIDs the tests address. Before any write, kDPoles reads 4 from the simulated table.
// kSaveParameter reads 1 while a save is running and 0 once it has finished.
constexpr int kDPoles = 1017;
constexpr int kStatus = 253;
constexpr int kSaveParameter = 1200;
constexpr int kPing = 1936;

// A master that keeps every frame its transactions report.
class CRecordingMaster : public CDriveModbusApi {
 public:
  struct Entry {
    Frame frame;
    int direction;
    int status;
  };

  // The device path given here replaces the one the base would use. OpenPort must still be called
  // before any Transact, as the fixture's Start does.
  explicit CRecordingMaster(const std::string& device) : CDriveModbusApi(1, 38400, kAddress, 3) {
    SetDevicePath(device);
  }

  // Every transaction answers into the single m_answer buffer, so a caller must decode the answer
  // before the next Transact overwrites it.
  int Transact(const Frame& request, int fixedLength, int lengthFieldSize = 0) {
    return CDriveModbusApi::Transact(request, m_answer, fixedLength, lengthFieldSize, 0, "test");
  }
  // Reads a PDID; the value's four bytes, or nothing when the transaction failed.
  std::optional<uint32_t> ReadPdid(int pdid, bool singleAttempt = false) {
    // The cold-start test sets this so that a read of a silent drive comes back empty, with
    // kNoResponse as the last recorded status.
    if (singleAttempt) SetSingleAttempt();
    if (Transact(Read(pdid), 9) != status::kSuccess) return std::nullopt;
    // Bytes 3 to 6 of the nine-byte answer hold the value, most significant byte first. For
    // example, 00 00 00 04 gives 4.
    return uint32_t{m_answer[3]} << 24 | uint32_t{m_answer[4]} << 16 | uint32_t{m_answer[5]} << 8 | m_answer[6];
  }

  std::vector<Entry> entries;

 protected:
  // Each frame is stored with the direction and status the base reports for it. The rejection test
  // inspects the status and size of the last entry.
  void OnTransaction(std::span<const uint8_t> frame, std::string_view, int direction, int64_t, int,
                     int status) override {
    entries.push_back({Frame(frame.begin(), frame.end()), direction, status});
  }

 private:
  std::array<uint8_t, kFrameBufferSize> m_answer{};
};

class SimulatedDriveTest : public testing::Test {
 protected:
  // The simulator is built and started first so that its DevicePath exists before the master opens
  // it. Calling this again replaces both objects through emplace.
  void Start(SimDriveOptions options = {}) {
    sim.emplace(options);
    ASSERT_TRUE(sim->Start()) << sim->LastError();
    master.emplace(sim->DevicePath());
    ASSERT_TRUE(master->OpenPort());
  }

  std::optional<CSimulatedDrive> sim;
  std::optional<CRecordingMaster> master;
};

TEST_F(SimulatedDriveTest, RejectedEnableCarriesItsDataBlock) {
  Start();
  // With a fault raised, enable command 11 is refused. Only the first nine of the rejection
  // frame's eleven bytes are compared.
  sim->Drive().RaiseFault(0x4);
  EXPECT_EQ(master->Transact(Command(11), 5), status::FromException(status::kEnableRejected));
  const auto rejection = master->LastRejectionFrame();
  ASSERT_EQ(rejection.size(), 11u);
  EXPECT_EQ(Frame(rejection.begin(), rejection.begin() + 9), (Frame{kAddress, 0xC1, 18, 0x00, 0x04, 0, 0, 0, 0x01}));
  ASSERT_FALSE(master->entries.empty());
  EXPECT_EQ(master->entries.back().status, 0x92);
  EXPECT_EQ(master->entries.back().frame.size(), 11u);

  sim->Drive().ClearFaults();
  EXPECT_EQ(master->Transact(Command(11), 5), status::kSuccess);
  EXPECT_EQ(master->ReadPdid(kStatus), 0u);
}

TEST_F(SimulatedDriveTest, ColdStartGoesSilentThenAnswersAgain) {
  SimDriveOptions options;
  // After the drive is enabled with 11, command 13 makes it go silent for 1.5 s. Single-attempt
  // pings keep failing until the drive answers again, and its status then reads 2.
  options.coldStart = 1500ms;
  Start(options);
  ASSERT_EQ(master->Transact(Command(11), 5), status::kSuccess);
  ASSERT_EQ(master->Transact(Command(13), 5), status::kSuccess);
  EXPECT_FALSE(master->ReadPdid(kPing, true).has_value());
  EXPECT_EQ(master->entries.back().status, status::kNoResponse);
  ASSERT_TRUE(WaitFor([&] { return master->ReadPdid(kPing, true).has_value(); }));
  EXPECT_EQ(master->ReadPdid(kStatus), 2u) << "back disabled";
}

TEST_F(SimulatedDriveTest, SaveReadsBusyThenDone) {
  SimDriveOptions options;
  // A 1.5 s save is long enough for the first read to catch the busy value 1. Only after the read
  // shows 0 is the written 7 in non-volatile storage.
  options.saveNv = 1500ms;
  Start(options);
  ASSERT_EQ(master->Transact(Write(kDPoles, 7), 8), status::kSuccess);
  ASSERT_EQ(master->Transact(Write(kSaveParameter, 1), 8), status::kSuccess);
  EXPECT_EQ(master->ReadPdid(kSaveParameter), 1u);
  ASSERT_TRUE(WaitFor([&] { return master->ReadPdid(kSaveParameter) == 0u; }));
  EXPECT_EQ(sim->Drive().NonVolatileValue(kDPoles).Byte(), 7);
}

TEST_F(SimulatedDriveTest, ReadsTheTableValue) {
  Start();
  EXPECT_EQ(master->ReadPdid(kDPoles), 4u);
  // PDID 5 is not in the table, so the read ends in exception code 2, mapped through
  // status::FromException.
  EXPECT_EQ(master->Transact(Read(5), 9), status::FromException(2));
}

}  // namespace

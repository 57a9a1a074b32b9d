// Test Communications and the port scan against simulated drives on pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/DriveModbusApi.h"
#include "comm/Ping.h"
#include "comm/PingScan.h"
#include "comm/PortDevices.h"
#include "sim/SimulatedDrive.h"

namespace {

constexpr const char* kNoDevice = "/dev/z520-no-such-device";
// Port numbers the tests map to their own devices; far from the ones a machine may have.
constexpr int kScanPort = 35;
constexpr int kEmptyPort = 36;

// Every request frame the drive sent, with the worker's progress at that moment.
class CSentFrames : public ITransactionHistory {
 public:
  struct Sent {
    int address;
    int progress;
  };
  void Record(std::span<const uint8_t> frame, std::string_view, int direction, int64_t, int, int,
              int32_t) override {
    if (direction != CDriveModbusApi::kSent || frame.empty()) return;
    OnSent();
    std::lock_guard lock(m_mutex);
    m_sent.push_back({frame[0], m_worker ? m_worker.load()->Progress() : -1});
  }
  void AddUnloggedTag(int32_t) override {}
  void Watch(const CWorkerThread* worker) { m_worker = worker; }
  std::vector<Sent> Frames() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }

 protected:
  virtual void OnSent() {}
  std::atomic<const CWorkerThread*> m_worker{nullptr};

 private:
  mutable std::mutex m_mutex;
  std::vector<Sent> m_sent;
};

std::unique_ptr<CSimulatedDrive> StartDrive(uint8_t address, uint32_t baud, std::vector<SimFault> faults = {}) {
  SimLineOptions line;
  line.baudRate = baud;
  line.faults = std::move(faults);
  SimDriveOptions options;
  options.address = address;
  auto drive = std::make_unique<CSimulatedDrive>(options, line);
  if (!drive->Start()) return nullptr;
  return drive;
}

std::vector<int> Addresses(const std::vector<CSentFrames::Sent>& frames) {
  std::vector<int> addresses;
  for (const auto& f : frames) addresses.push_back(f.address);
  return addresses;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> r;
  for (int a = first; a <= last; ++a) r.push_back(a);
  return r;
}

// ---- Test Communications ----

TEST(PingTest, ResultTexts) {
  auto healthy = StartDrive(1, 38400);
  auto refusing = StartDrive(1, 38400, {{SimFaultKind::kException, 2}});
  ASSERT_TRUE(healthy && refusing);
  struct Case {
    const char* name;
    PingRequest request;
    bool success;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"answering drive", {7, healthy->DevicePath(), 38400, 1, 1}, true, 0, "Successful Test"},
      {"no such port", {38, kNoDevice, 38400, 1, 1}, false, 0, "Failure to open comm port 38"},
      {"exception to the read", {7, refusing->DevicePath(), 38400, 1, 1}, false, 0x82,
       "Failure to read ping at slave 1\nError code = (130) Illegal Data Address"},
      {"nobody at that address", {7, healthy->DevicePath(), 38400, 9, 1}, false, 2,
       "Failure to read ping at slave 9\nError code = (2) Error no response"},
      {"address beyond a byte", {7, healthy->DevicePath(), 38400, 256, 1}, false, 0,
       "Modbus address 256 is outside of the valid range from 0 to 255"},
  };
  for (const auto& c : cases) {
    CSentFrames history;
    const PingResult result = TestCommunications(c.request, &history);
    EXPECT_EQ(result.success, c.success) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.text, c.text) << c.name;
  }
}

TEST(PingTest, OpenFailureCarriesAdvice) {
  const PingResult result = TestCommunications({38, kNoDevice, 38400, 1, 1}, nullptr);
  EXPECT_FALSE(result.portOpened);
  EXPECT_NE(result.advice.find(kNoDevice), std::string::npos) << result.advice;
}

TEST(PingTest, TaskRecordsInTheHistoryAndReleasesThePort) {
  auto drive = StartDrive(4, 19200);
  ASSERT_TRUE(drive);
  CSentFrames history;
  auto task = StartTask<CPingTask>(PingRequest{7, drive->DevicePath(), 19200, 4, 2}, &history);
  task->Join(false);
  EXPECT_EQ(task->Result().text, "Successful Test");
  EXPECT_EQ(task->GetStatusText(), "Successful Test");
  EXPECT_EQ(Addresses(history.Frames()), std::vector<int>{4});
  // The temporary drive is gone with its port, so a second test can open the port again.
  EXPECT_TRUE(TestCommunications({7, drive->DevicePath(), 19200, 4, 1}, nullptr).success);
}

// ---- Communications Scan ----

class PingScanTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PortDevices().SetOverride(kScanPort, CPortDevices::DefaultPath(kScanPort));
    PortDevices().SetOverride(kEmptyPort, CPortDevices::DefaultPath(kEmptyPort));
  }
  std::unique_ptr<CPingScanTask> Scan(std::vector<unsigned> ports, CSentFrames& history) {
    auto task = StartTask<CPingScanTask>(std::move(ports), 1, &history);
    history.Watch(task.get());
    return task;
  }
};

TEST_F(PingScanTest, FindsDriveAt19200OnlyAfterEveryAddressAt38400) {
  auto drive = StartDrive(3, 19200);
  ASSERT_TRUE(drive);
  PortDevices().SetOverride(kScanPort, drive->DevicePath());
  PortDevices().SetOverride(kEmptyPort, kNoDevice);
  CSentFrames history;
  // The empty port comes first in every phase and never opens, so it sends nothing.
  auto task = Scan({kEmptyPort, kScanPort}, history);
  task->Join(false);

  const ScanSnapshot s = task->Snapshot();
  EXPECT_TRUE(s.ended && s.found && !s.stopped);
  EXPECT_EQ(s.port, kScanPort);
  EXPECT_EQ(s.baudRate, 19200);
  EXPECT_EQ(s.address, 3);
  EXPECT_EQ(task->Progress(), CWorkerThread::kProgressDone);
  EXPECT_EQ(ScanDisplayTexts(s), (ScanFieldTexts{PortDevices().DisplayName(kScanPort), "19200", "3"}));

  const auto frames = history.Frames();
  std::vector<int> expected = Range(0, 255);  // phases 1 and 2 at 38400
  for (int a = 0; a <= 3; ++a) expected.push_back(a);  // phase 3 up to the drive
  ASSERT_EQ(Addresses(frames), expected);
  // Shares of the bar: phase 1 ends at 1 %, phase 2 at 1 + 31 %, and phase 3 (33 %) is half
  // done when the second of the two ports begins.
  EXPECT_EQ(frames[10].progress, 10);
  EXPECT_EQ(frames[255].progress, 320);
  EXPECT_GE(frames[256].progress, 320 + 330 / 2);
  EXPECT_LT(frames[259].progress, 320 + 330 * 3 / 4);
}

TEST_F(PingScanTest, NothingAnsweringRunsAllPhasesAndEndsWithQuestionMarks) {
  PortDevices().SetOverride(kEmptyPort, kNoDevice);
  CSentFrames history;
  auto task = Scan({kEmptyPort}, history);
  EXPECT_EQ(ScanDisplayTexts(ScanSnapshot{}), ScanFieldTexts{}) << "nothing shown before the first try";
  task->Join(false);
  const ScanSnapshot s = task->Snapshot();
  EXPECT_TRUE(s.ended);
  EXPECT_FALSE(s.found || s.stopped);
  // The last address tried is that of the last phase.
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.address, 255);
  EXPECT_EQ(ScanDisplayTexts(s), (ScanFieldTexts{"?", "?", "?"}));
  EXPECT_EQ(task->Progress(), CWorkerThread::kProgressDone);
}

// Holds the worker inside its first exchange until the window has asked it to stop, as a
// dialog closed during a scan does.
class CStopOnFirstFrame : public CSentFrames {
 public:
  std::atomic<bool> firstSent{false};

 protected:
  void OnSent() override {
    if (firstSent.exchange(true)) return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      const CWorkerThread* worker = m_worker.load();
      if (worker && worker->IsStopRequested()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(PingScanTest, StopEndsTheScanBeforeTheNextAddress) {
  auto drive = StartDrive(200, 38400);  // silent for the first addresses
  ASSERT_TRUE(drive);
  PortDevices().SetOverride(kScanPort, drive->DevicePath());
  CStopOnFirstFrame history;
  auto task = Scan({kScanPort}, history);
  while (!history.firstSent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task->Join(true);
  const ScanSnapshot s = task->Snapshot();
  EXPECT_TRUE(s.ended && s.stopped);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.address, 0);
  EXPECT_EQ(Addresses(history.Frames()), std::vector<int>{0});
}

}  // namespace

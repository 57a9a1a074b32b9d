// The status pollers against the simulated drive over a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "comm/DriveApi.h"
#include "base/LongOperation.h"
#include "base/PollingStatus.h"
#include "status/DriveStatusSnapshot.h"
#include "status/StatusPanelPoller.h"
#include "sim/SimulatedDrive.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;

// Generous: the point is that the state arrives, not how fast.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The sim member is declared before drive, so drive is destroyed first, and the API lets go of the
// port while the pseudo-terminal still exists.
class StatusPollersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    drive = std::make_unique<CDriveApi>(1, 38400, 1, 3, CDriveApi::Waits{});
    drive->SetDevicePath(sim.DevicePath());
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }
  // Runs a button's command to its end.
  void RunCommand(PanelCommand command) {
    auto task = StartTask<CPanelCommandTask>(*drive, command);
    ASSERT_TRUE(WaitFor([&] { return task->Progress() == CWorkerThread::kProgressDone; }));
    EXPECT_EQ(task->GetStatusText(), "");
  }

  CSimulatedDrive sim;
  std::unique_ptr<CDriveApi> drive;
};

// Starts from hardware enabled, software disabled and drive OK. A software enable must show up,
// and a raised bit-3 fault must give the F04 text and drop software back to disabled. A reset must
// clear the simulated fault word, and clearing hardware enable must turn the hardware indicator
// off.
TEST_F(StatusPollersTest, PanelFollowsEnableFaultAndReset) {
  auto poller = StartTask<CStatusPanelPoller>(*drive, CStatusPanelPoller::Options{});
  const auto state = [&] { return poller->Snapshot(); };

  ASSERT_TRUE(WaitFor([&] {
    return poller->GetHardwareState() == EnableState::kEnabled &&
           poller->GetSoftwareState() == EnableState::kDisabled && state().summary == FaultSummary::kDriveOk;
  }));
  EXPECT_EQ(state().phase, StatusPanelState::kPhasePolling);
  EXPECT_EQ(state().faultText, "Fault Status: Drive OK");

  RunCommand(PanelCommand::kSoftwareEnable);
  EXPECT_TRUE(WaitFor([&] { return poller->GetSoftwareState() == EnableState::kEnabled; }));

  sim.Drive().RaiseFault(1u << 3);
  ASSERT_TRUE(WaitFor([&] { return state().summary == FaultSummary::kFaulted; }));
  EXPECT_EQ(state().faultText, "Fault Status: Faulted\r\n   F04: Feedback fault");
  EXPECT_TRUE(WaitFor([&] { return poller->GetSoftwareState() == EnableState::kDisabled; }));

  RunCommand(PanelCommand::kDriveReset);
  EXPECT_TRUE(WaitFor([&] { return state().summary == FaultSummary::kDriveOk; }));
  EXPECT_EQ(sim.Drive().Faults().faults, 0u);

  sim.Drive().SetHardwareEnable(false);
  EXPECT_TRUE(WaitFor([&] { return poller->GetHardwareState() == EnableState::kDisabled; }));
}

// While a CLongOperationScope exists the poller must not poll. The first sleep lets a poll already
// under way finish, and TakeChanged clears its flag. After that, a hardware change must neither
// raise the flag nor alter the state until the scope ends.
TEST_F(StatusPollersTest, PanelLeavesTheDriveAloneDuringALongOperation) {
  auto poller = StartTask<CStatusPanelPoller>(*drive, CStatusPanelPoller::Options{});
  ASSERT_TRUE(WaitFor([&] { return poller->GetSoftwareState() == EnableState::kDisabled; }));
  {
    CLongOperationScope longOperation;
    std::this_thread::sleep_for(300ms);  // let a poll that was under way finish
    poller->TakeChanged();
    sim.Drive().SetHardwareEnable(false);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(poller->TakeChanged());
    EXPECT_EQ(poller->GetHardwareState(), EnableState::kEnabled);
  }
  EXPECT_TRUE(WaitFor([&] { return poller->GetHardwareState() == EnableState::kDisabled; }));
}

TEST_F(StatusPollersTest, PanelShowsNoDriveWhenTheDriveIsSilent) {
  auto poller = StartTask<CStatusPanelPoller>(*drive, CStatusPanelPoller::Options{});
  ASSERT_TRUE(WaitFor([&] { return poller->GetHardwareState() == EnableState::kEnabled; }));
  // Moving to address 9 leaves every request unanswered, so both states fall to 0 and the summary
  // becomes comm down.
  drive->SetSlaveAddress(9);  // nobody answers there
  ASSERT_TRUE(WaitFor([&] {
    const auto s = poller->Snapshot();
    return s.hardwareState == 0 && s.softwareState == 0 && s.summary == FaultSummary::kCommDown;
  }));
}

// Waits for one full cycle, then checks the formatted fields against the simulated table's
// defaults. Input 2's text is compared with the text for the sim's PDID 99 value rather than with
// a fixed string.
TEST_F(StatusPollersTest, SnapshotFormatsTheDefaultsOfTheTable) {
  auto poller = StartTask<CDriveStatusSnapshotPoller>(*drive);
  ASSERT_TRUE(WaitFor([&] {
    const auto s = poller->Snapshot();
    return s.completeCycles > 0;
  }));
  const auto snapshot = poller->Snapshot();
  EXPECT_TRUE(snapshot.failureText.empty());
  EXPECT_EQ(snapshot.StatusMessage(), "Fault Status: Drive OK");
  EXPECT_EQ(snapshot.summary, FaultSummary::kDriveOk);
  const auto fields = FormatDriveStatus(snapshot, 1, 1);
  const auto text = [&](std::string_view label) {
    for (const auto& f : fields)
      if (f.label == label) return f.text;
    ADD_FAILURE() << "no field " << label;
    return std::string();
  };
  EXPECT_EQ(text("Drive Firmware"), "2.01-3");  // Firmware.Version 201, Firmware.Revision 3
  EXPECT_EQ(text("Base Unit Version"), "1.2a");
  EXPECT_EQ(text("Connected Drive"), CParameter::ModelName(0x0101001F));
  EXPECT_EQ(text("Mode of Operation"), CParameter::OperatingModeText(8));
  EXPECT_EQ(text("Communication"), "COM1 modbus 1");
  EXPECT_EQ(text("2"), CParameter::InputFunctionText(static_cast<int32_t>(sim.Drive().Value(99).Long())));
}

// With no answers at all, the snapshot keeps a failure text, reports comm down and has no
// variables.
TEST_F(StatusPollersTest, SnapshotShowsTheFailureTextWhenTheDriveIsSilent) {
  drive->SetSlaveAddress(9);
  auto poller = StartTask<CDriveStatusSnapshotPoller>(*drive);
  ASSERT_TRUE(WaitFor([&] { return !poller->Snapshot().failureText.empty(); }));
  const auto snapshot = poller->Snapshot();
  EXPECT_EQ(snapshot.StatusMessage(), "Unable to communicate with drive\r\nFailed to get status variables");
  EXPECT_EQ(snapshot.summary, FaultSummary::kCommDown);
  EXPECT_FALSE(snapshot.haveVariables);
}

// Records who made each exchange and which tags are kept out, as the history does.
class TagHistory : public ITransactionHistory {
 public:
  // Counts only exchanges whose tag is not in the unlogged set. The mutex is needed because the
  // pollers call in from their own threads.
  void Record(std::span<const uint8_t>, std::string_view, int, int64_t, int, int, int32_t tag) override {
    std::lock_guard lock(m_mutex);
    if (m_unlogged.count(tag) == 0) ++m_recorded;
  }
  void AddUnloggedTag(int32_t tag) override {
    std::lock_guard lock(m_mutex);
    m_unlogged.insert(tag);
  }
  void RemoveUnloggedTag(int32_t tag) override {
    std::lock_guard lock(m_mutex);
    m_unlogged.erase(tag);
  }
  int Recorded() {
    std::lock_guard lock(m_mutex);
    return m_recorded;
  }
  size_t Unlogged() {
    std::lock_guard lock(m_mutex);
    return m_unlogged.size();
  }

 private:
  std::mutex m_mutex;
  std::set<int32_t> m_unlogged;
  int m_recorded = 0;
};

// Runs once with polling kept out of the history and once with it logged. In the first run each of
// the two pollers registers one tag, and nothing is recorded. In the second run no tag is
// registered, and more than 20 exchanges are recorded. Once the pollers leave their scope, their
// tags must be gone. The history is detached before the local TagHistory is destroyed at the end
// of each pass.
TEST_F(StatusPollersTest, PollersStayOutOfTheHistoryOnlyWhileTheSettingSaysSo) {
  for (const bool unlogged : {true, false}) {
    TagHistory history;
    drive->SetHistory(&history);
    drive->SetPollingUnlogged(unlogged);
    {
      auto panel = StartTask<CStatusPanelPoller>(*drive, CStatusPanelPoller::Options{});
      auto snapshot = StartTask<CDriveStatusSnapshotPoller>(*drive);
      // Waiting for more than one complete snapshot cycle and a non-zero panel state ensures both
      // pollers have exchanged with the drive.
      ASSERT_TRUE(WaitFor([&] { return snapshot->Snapshot().completeCycles > 1 && panel->GetHardwareState() != 0; }));
      EXPECT_EQ(history.Unlogged(), unlogged ? 2u : 0u);
    }
    if (unlogged) {
      EXPECT_EQ(history.Recorded(), 0);
    } else {
      EXPECT_GT(history.Recorded(), 20);
    }
    EXPECT_EQ(history.Unlogged(), 0u) << "a stopped poller's thread id is free for others";
    drive->SetHistory(nullptr);
  }
}

// An adapter unplugged and plugged in again: the device goes with its link and comes back
// under the same link on another pseudo-terminal.
TEST_F(StatusPollersTest, PanelReopensAPortWhoseDeviceCameBack) {
  // The link path carries the process id, so separate runs use separate links.
  const auto link = std::filesystem::temp_directory_path() / ("z520-adapter-" + std::to_string(::getpid()));
  auto first = std::make_unique<CSimulatedDrive>();
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(first->Link(link.string()));
  drive->SetDevicePath(link.string());
  {
    CDriveLock lock(*drive);
    // Closing the port makes the poller open the device itself through the link.
    drive->ClosePort();
  }
  auto poller = StartTask<CStatusPanelPoller>(*drive, CStatusPanelPoller::Options{});
  ASSERT_TRUE(WaitFor([&] { return poller->GetHardwareState() == EnableState::kEnabled; }));

  // Destroying the first sim removes its device and link. The poller must then report
  // kNoSuchDevice and comm down, while keeping the link as its device path.
  first.reset();
  ASSERT_TRUE(WaitFor([&] {
    const auto s = poller->Snapshot();
    return s.port == PortCondition::kNoSuchDevice && s.summary == FaultSummary::kCommDown;
  }));
  const auto gone = poller->Snapshot();
  EXPECT_EQ(gone.devicePath, link.string());
  EXPECT_EQ(ConnectionText(gone), "no such device");
  EXPECT_NE(gone.portProblem.find("does not exist"), std::string::npos) << gone.portProblem;

  // A second sim is placed under the same link on a new pseudo-terminal, and the poller must
  // reopen it and find the drive again.
  CSimulatedDrive second;
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.Link(link.string()));
  ASSERT_TRUE(WaitFor([&] { return poller->GetHardwareState() == EnableState::kEnabled; }));
  EXPECT_EQ(ConnectionText(poller->Snapshot()), "drive detected");
  // After the poller is destroyed, a direct read under the lock must still succeed on the reopened
  // port.
  poller.reset();
  CDriveLock lock(*drive);
  CPDIDValue ping;
  EXPECT_TRUE(drive->ReadPDIDByName("Ping", ping));
}

}  // namespace

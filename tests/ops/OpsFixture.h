/*
 * Fixture for long drive operations. Each test starts an in-process simulated drive, connects a
 * CDriveApi to its device path, and records every frame the API sends through COpsHistory. Connect
 * must run before Read, Write or any task, and TearDown destroys the API before the simulator it
 * talks to. Read and Write hold the drive lock for one PDID access each. RunToEnd waits, within a
 * time limit, for a worker task to end, then joins it and returns its status text.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/WorkerThread.h"
#include "comm/DriveApi.h"
#include "comm/TransactionHistory.h"
#include "sim/SimulatedDrive.h"

// The online drive against an in-process simulated drive, for the long operations.
class COpsHistory : public ITransactionHistory {
 public:
  // Keeps only frames sent in the outgoing direction, with their description and status. The other
  // arguments are ignored.
  void Record(std::span<const uint8_t> frame, std::string_view description, int direction, int64_t, int, int status,
              int32_t) override {
    if (direction == CDriveModbusApi::kSent) sent.push_back({std::string(description), {frame.begin(), frame.end()}, status});
  }
  void AddUnloggedTag(int32_t) override {}
  struct Frame {
    std::string description;
    std::vector<uint8_t> bytes;
    int status;
  };
  // Sent frames whose second byte is this function code.
  std::vector<Frame> WithFunction(uint8_t function) const {
    std::vector<Frame> found;
    for (const auto& f : sent)
      if (f.bytes.size() > 1 && f.bytes[1] == function) found.push_back(f);
    return found;
  }
  std::vector<Frame> sent;
};

class OpsTest : public testing::Test {
 protected:
  // Builds the simulator from the options, then an API with the same baud rate and the given retry
  // count. It points the API at the simulator's device and connects while holding the drive lock;
  // a failed start or connect ends the test.
  void Connect(SimDriveOptions driveOptions = {}, SimLineOptions line = {}, int retries = 1) {
    sim = std::make_unique<CSimulatedDrive>(driveOptions, line);
    ASSERT_TRUE(sim->Start());
    drive = std::make_unique<CDriveApi>(1, line.baudRate, 1, retries, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    drive->SetHistory(&history);
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }
  // The API is released first so it never outlives the simulated device it talks to.
  void TearDown() override {
    drive.reset();
    sim.reset();
  }

  // Waits for the task's end (bounded, so a hanging task fails the test instead of the run).
  static bool WaitForEnd(const CWorkerThread& task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Polls every 10 ms until the task reports done progress or the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (task.Progress() < CWorkerThread::kProgressDone) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  template <typename Task>
  std::string RunToEnd(std::unique_ptr<Task> task) {
    // A task that did not end is reported as a failure, then joined, and its final status text is
    // returned.
    EXPECT_TRUE(WaitForEnd(*task)) << "the task did not end";
    task->Join(true);
    return task->GetStatusText();
  }

  // Reads one named PDID under the lock. A failed read is reported with the drive's last status,
  // and the value is then returned default-constructed.
  CPDIDValue Read(std::string_view name) {
    CDriveLock lock(*drive);
    CPDIDValue value;
    EXPECT_TRUE(drive->ReadPDIDByName(name, value)) << name << ": status " << drive->LastStatus();
    return value;
  }
  void Write(std::string_view name, std::string_view text) {
    CDriveLock lock(*drive);
    // The current value is read only for its type, so the text is parsed as the type the drive
    // holds. The success of this read is not checked.
    const CPDIDValue current = [&] {
      CPDIDValue v;
      drive->ReadPDIDByName(name, v);
      return v;
    }();
    ASSERT_TRUE(drive->WritePDIDByName(name, CPDIDValue::MakeFromText(current.Type(), text))) << name;
  }

  COpsHistory history;
  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
};

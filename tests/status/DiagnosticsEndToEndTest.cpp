// Diagnostics, summary, browser and query/edit against the simulated drive over a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "comm/DriveApi.h"
#include "params/PdidTypes.h"
#include "sim/SimulatedDrive.h"
#include "status/ConfigSummaryData.h"
#include "status/DiagnosticTests.h"
#include "status/QueryAndEditData.h"
#include "status/VariableBrowserData.h"

namespace {

using namespace std::chrono_literals;

// Polls the condition every 20 ms until it holds or the limit passes. It checks once more after
// the deadline, so a condition that turned true during the last sleep still counts. It returns
// false only if the condition never held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Each test calls Start itself rather than relying on SetUp, so a test can choose line faults and
// a retry count before the simulated drive and the API exist.
class DiagnosticsEndToEnd : public testing::Test {
 protected:
  // Starts the simulated drive on its pseudo-terminal and builds a CDriveApi at the same baud rate
  // aimed at the drive's device path. It then connects while holding the drive lock, which is
  // released when Start returns.
  void Start(SimLineOptions line = {}, int retries = 3) {
    sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, line);
    ASSERT_TRUE(sim->Start());
    // The caller's retry count is passed here; the silent-drive test passes 1.
    drive = std::make_unique<CDriveApi>(1, line.baudRate, 1, retries, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }
  // Turns the text into a value of the type the parameter table gives for this name, then writes
  // it under the lock. The name is streamed on failure so the failing write can be identified.
  void Write(std::string_view name, const char* text) {
    CDriveLock lock(*drive);
    const int pdid = CParameter::NumberFromName(name);
    ASSERT_TRUE(drive->WritePDID(pdid, CPDIDValue::MakeFromText(CParameter::TypeFromNumber(pdid), text))) << name;
  }
  // Messages are collected on every poll while the task runs, and taken once more after progress
  // reaches done, so text queued after the last poll is kept. The failure count comes back through
  // the out parameter because the return value carries the text.
  std::string RunDiagnostics(int& failures) {
    auto task = StartTask<CDiagnosticsTask>(*drive);
    std::string text;
    EXPECT_TRUE(WaitFor([&] {
      text += task->TakeMessages();
      return task->Progress() == CWorkerThread::kProgressDone;
    }));
    text += task->TakeMessages();
    failures = task->Failures();
    return text;
  }

  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
};

// KPP is written as 0 over the line, KIP(BU) and KVP are forced to 0 in the simulated store, and a
// fault is raised. That gives exactly four failures (fault, Kip, KVP, KPP), while PEMAX and
// ILmtPlus still pass.
TEST_F(DiagnosticsEndToEnd, RaisedFaultAndZeroedGainsAreExactlyTheFailures) {
  Start();
  Write("Motor.Configured", "1");
  Write("KPP", "0");
  // The drive refuses gains below their minimum over the line, but may hold them from
  // elsewhere (a corrupt parameter set), which is what this test is about.
  sim->Drive().SetMeasured(CParameter::NumberFromName("KIP(BU)"), 0.0);
  sim->Drive().SetMeasured(CParameter::NumberFromName("KVP"), 0.0);
  sim->Drive().RaiseFault(0x8);
  // Starts at -1 so that a count the helper never set cannot pass as 4.
  int failures = -1;
  const std::string text = RunDiagnostics(failures);
  EXPECT_EQ(failures, 4) << text;
  const char* expected[] = {
      "Drive is currently faulted or in a warning state.\n\n",
      "The current loop gain (Kip) is equal to 0.\nThis will prevent current from flowing to the motor\n"
      "and prevent the motor from moving at all.\n\n",
      "The velocity loop gain (KVP) is equal to 0.\nThis will prevent controlled velocity of the motor.\n\n",
      "The position loop gain (KPP) is equal to 0.\nThis will prevent controlled positioning of the motor.\n\n",
      "   ... PEMAX OK",
      "   ... ILmtPlus OK", "\nSome tests (4) failed.\n",
  };
  // Each piece is looked up with find, so neither order nor surrounding text matters. On a miss,
  // the whole output is printed.
  for (const char* piece : expected) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n---\n" << text;
  // Every value was readable here, so no read-failure message may appear.
  EXPECT_EQ(text.find("Failed to read"), std::string::npos);
}

// With a drive that never answers, each check must report a read failure instead of a value. The "
// OK   " marker must never appear, and at least ten checks count as failed.
TEST_F(DiagnosticsEndToEnd, SilentDriveGivesReadFailuresNotValues) {
  SimLineOptions line;
  SimFault silent{};
  ASSERT_TRUE(ParseSimFault("silent", silent));
  line.faults.push_back(silent);
  Start(line, 1);
  int failures = -1;
  const std::string text = RunDiagnostics(failures);
  EXPECT_NE(text.find("Failed to read status variables."), std::string::npos) << text;
  EXPECT_NE(text.find("Failed to read KIP(BU)"), std::string::npos);
  EXPECT_EQ(text.find(" OK   "), std::string::npos) << "no value is shown that the drive did not send";
  EXPECT_GE(failures, 10);
}

// A numeric PDID's text gives the register bytes, their interpretation and the type name. The
// string PDID 1008 gives only its name and the string itself.
TEST_F(DiagnosticsEndToEnd, QueryTextsAndStrictPut) {
  Start();
  QueryResult got = QueryGet(*drive, 1, 1017);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.text,
            "Successful parameter get: PDID = 1017\nDPoles (1017)\n\nRegister order: 00 00 00 04\nByte 0x04 = 4\nunsigned byte");
  EXPECT_EQ(got.value, "4");
  got = QueryGet(*drive, 1, 1008);
  EXPECT_EQ(got.text, "Successful parameter get: PDID = 1008\nMotor.Name (1008)\n\nZM-060-30");

  // The malformed "12x" is rejected before anything is sent, and the read that follows shows 290
  // still at 3000.000000. After 2500 is accepted, the read shows the new value.
  QueryResult put = QueryPut(*drive, 290, "12x");
  EXPECT_FALSE(put.ok);
  EXPECT_NE(put.text.find("nothing was written"), std::string::npos);
  EXPECT_EQ(QueryGet(*drive, 1, 290).value, "3000.000000");
  put = QueryPut(*drive, 290, "2500");
  EXPECT_EQ(put.text, "Successful parameter put: PDID = 290");
  EXPECT_EQ(QueryGet(*drive, 1, 290).value, "2500.000000");
  put = QueryPut(*drive, 1017, "900");
  EXPECT_FALSE(put.ok) << "a byte PDID cannot take 900";

  // No device exists at this path. The rfind(prefix, 0) == 0 test checks only the start of the
  // text, because the error code that follows can vary.
  CDriveApi absent(7, 38400, 1, 1, CDriveApi::Waits{});
  absent.SetDevicePath("/dev/z520-no-such-device");
  got = QueryGet(absent, 7, 1017);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.text.rfind("Failure to open comm port 7\nError code = (", 0), 0u) << got.text;
}

// Summary sections and rows are addressed by position, as BuildConfigSummary lays them out. The
// browser must give a non-empty value and no Hidden attribute for every row. The tracker must
// sample only its enabled slots.
TEST_F(DiagnosticsEndToEnd, SummaryBrowserAndTracker) {
  Start();
  Write("GEARFILT", "7");
  const ConfigSummaryData summary = BuildConfigSummary(*drive);
  EXPECT_EQ(summary[4].rows[1].value, "318");
  EXPECT_EQ(summary[0].rows[0].value, "ZM-060-30");

  auto browser = StartTask<CVariableBrowserTask>(*drive, false);
  ASSERT_TRUE(WaitFor([&] { return browser->Progress() == CWorkerThread::kProgressDone; }));
  const auto rows = browser->Rows();
  ASSERT_GT(rows.size(), 100u);
  bool sawDpoles = false;
  for (const auto& row : rows) {
    EXPECT_FALSE(row.value.empty()) << row.name;
    if (row.pdid == 1017) {
      sawDpoles = true;
      EXPECT_EQ(row.value, "4");
    }
    EXPECT_EQ(row.attributes.find("Hidden"), std::string::npos) << row.name;
  }
  EXPECT_TRUE(sawDpoles);

  // Slot 1 stays value-initialised, so the tracker must produce no sample for it.
  std::array<TrackSlot, CPdidTracker::kSlots> slots{};
  slots[0] = {1017, 20.0, true};
  slots[2] = {290, 10.0, true};
  auto tracker = StartTask<CPdidTracker>(*drive, slots);
  std::vector<TrackSample> samples;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& s : tracker->TakeSamples()) samples.push_back(std::move(s));
    return samples.size() >= 9;
  }));
  for (const auto& s : samples) {
    EXPECT_NE(s.slot, 1);
    EXPECT_TRUE(s.ok);
    // The tracker shows 290 as "3000", unlike the "3000.000000" that QueryGet returns for the same
    // PDID.
    EXPECT_EQ(s.text, s.slot == 0 ? "4" : "3000");
  }
}

}  // namespace

// The settings upload and the CNS tasks against the simulated drive over a pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/DriveApi.h"
#include "comm/UploadDriveSettingsTask.h"
#include "params/CNSTasks.h"
#include "params/DriveSettings.h"
#include "params/MotionTask.h"
#include "params/Parameter.h"
#include "sim/SimulatedDrive.h"

namespace {

// Keeps the function code of each sent frame, the byte after the address in a Modbus RTU frame;
// received frames and frames of one byte or less are ignored.
class CCountingHistory : public ITransactionHistory {
 public:
  void Record(std::span<const uint8_t> frame, std::string_view, int direction, int64_t, int, int, int32_t) override {
    if (direction == CDriveModbusApi::kSent && frame.size() > 1) sentFunctions.push_back(frame[1]);
  }
  void AddUnloggedTag(int32_t) override {}
  int Count(uint8_t function) const {
    int n = 0;
    for (uint8_t f : sentFunctions) n += f == function;
    return n;
  }
  std::vector<uint8_t> sentFunctions;
};

class UploadDriveSettingsTest : public testing::Test {
 protected:
  // Each call starts a new simulated drive with the given line options. The CDriveApi uses the
  // line's baud rate, and the history is attached before Connect, so the connection's frames are
  // counted too.
  void Connect(SimLineOptions line = {}) {
    sim = std::make_unique<CSimulatedDrive>(SimDriveOptions{}, line);
    ASSERT_TRUE(sim->Start());
    drive = std::make_unique<CDriveApi>(1, line.baudRate, 1, 1, CDriveApi::Waits{});
    drive->SetDevicePath(sim->DevicePath());
    drive->SetHistory(&history);
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->Connect());
  }
  template <typename Task, typename... Args>
  std::unique_ptr<Task> Run(Args&&... args) {
    auto task = StartTask<Task>(std::forward<Args>(args)...);
    // Join runs before the task is returned, so callers read the status and counts of a finished
    // task.
    task->Join(false);
    return task;
  }

  std::unique_ptr<CSimulatedDrive> sim;
  std::unique_ptr<CDriveApi> drive;
  CCountingHistory history;
  CDriveSettings snapshot;
};

// "Read Full Description" is a sub-command of function 0x41; the history shows the request's
// function code only, so the count of drive descriptions comes from the task itself.
TEST_F(UploadDriveSettingsTest, FastUploadDescribesATableKnownDriveWithoutAskingIt) {
  Connect();
  // With true, parameters the table already knows are described without asking the drive, so no
  // description is read from it; with false, one description is read for each present parameter,
  // as the second run checks.
  auto task = Run<CUploadDriveSettingsTask>(*drive, snapshot, true);
  EXPECT_EQ(task->GetStatusText(), "");
  EXPECT_GT(snapshot.PresentCount(), 100);
  EXPECT_EQ(task->DescriptionsReadFromDrive(), 0);
  EXPECT_EQ(snapshot.NameOf(CParameter::NumberFromName("DPoles")), "DPoles")
      << "present " << snapshot.IsPresent(1017) << " of " << snapshot.PresentCount();
  EXPECT_EQ(drive->DriveDescription(CParameter::NumberFromName("DPoles")).name, "DPoles");
  EXPECT_EQ(snapshot.NumberFromName("VLIMP"), 290);
  // Names are matched case-sensitively, and an unknown name gives 0.
  EXPECT_EQ(snapshot.NumberFromName("vlimp"), 0);  // case respected

  CDriveSettings slow;
  auto full = Run<CUploadDriveSettingsTask>(*drive, slow, false);
  EXPECT_EQ(full->GetStatusText(), "");
  EXPECT_EQ(full->DescriptionsReadFromDrive(), slow.PresentCount());
}

TEST_F(UploadDriveSettingsTest, MotionTasksComeIntoTheSnapshot) {
  Connect();
  CMotionTask task;
  task.number = 12;
  task.position = 4321;
  task.velocity = 100;
  task.acceleration = 10;
  task.deceleration = 10;
  task.controlWord = 0x2000;
  {
    CDriveLock lock(*drive);
    ASSERT_TRUE(drive->SetMotionTask(task, nullptr, nullptr));
  }
  // Before any upload the snapshot does not claim to know the full set of motion tasks.
  EXPECT_FALSE(snapshot.MotionTasksComplete());
  Run<CUploadDriveSettingsTask>(*drive, snapshot, true);
  EXPECT_EQ(snapshot.MotionTask(12).position, 4321);
  EXPECT_EQ(snapshot.DefinedTaskCount(), 1);
  EXPECT_TRUE(snapshot.MotionTasksComplete());
  EXPECT_EQ(snapshot.MotionTasks().DefinedNumbers(), std::vector<int>{12});
}

TEST_F(UploadDriveSettingsTest, TenFailuresEndIt) {
  // The simulated line carries a kDropAfter fault; the task must give up with exactly 10 failures
  // and leave the motion-task list marked incomplete.
  Connect(SimLineOptions{.faults = {{SimFaultKind::kDropAfter, 40}}});
  auto task = Run<CUploadDriveSettingsTask>(*drive, snapshot, false);
  EXPECT_EQ(task->GetStatusText(), "Unable to communicate with drive - quit after 10 failures");
  EXPECT_EQ(task->FailureCount(), 10);
  EXPECT_FALSE(snapshot.MotionTasksComplete()) << "a snapshot that ended early does not know which tasks exist";
}

TEST_F(UploadDriveSettingsTest, CnsUploadAndDownloadRoundTripThroughTheDrive) {
  Connect();
  auto upload = Run<CUploadCNSTask>(*drive);
  ASSERT_TRUE(upload->Completed()) << upload->GetStatusText();
  CCNSFile file;
  // The uploaded file is turned into text and parsed back, so the download starts from what a
  // saved file would hold.
  file.Read(upload->File().WriteText(), "drive.cns");
  EXPECT_EQ(file.Messages(), "");
  EXPECT_EQ(file.DriveModel(), "Q50360-CNS");
  // 290 is VLIMP's number, as the fast-upload test shows; that value must reach the drive, while
  // GV, changed too, must keep its value on the drive.
  file.SetValue(290, "2750");
  file.SetValue(CParameter::NumberFromName("GV"), "0.2");
  CnsDownloadOptions options;
  options.extraSelection = CExtraPdidSelection{};  // as the online drive downloads
  auto download = Run<CDownloadCNSTask>(*drive, file, options);
  EXPECT_EQ(download->GetStatusText(), "");
  CDriveLock lock(*drive);
  CPDIDValue value;
  ASSERT_TRUE(drive->ReadPDID(290, value));
  EXPECT_EQ(value.Text(), "2750");
  ASSERT_TRUE(drive->ReadPDIDByName("GV", value));
  EXPECT_NE(value.Text(), "0.2");  // never written by a download
}

}  // namespace

// A Quadhall drive whose motor is not configured takes its motor data from the row of the
// built-in table that its Motor.Name names, whichever of the 76 rows that is.
TEST_F(UploadDriveSettingsTest, UnconfiguredQuadhallDriveGetsItsMotorsRow) {
  Connect();
  {
    CDriveLock lock(*drive);
    // Each value is made in the type the parameter table gives for that number, so the write
    // encodes it in the parameter's own type.
    ASSERT_TRUE(drive->WritePDIDByName("Commutation.Mode", CPDIDValue::Make(CParameter::TypeFromNumber(1016), 1)));
    ASSERT_TRUE(drive->WritePDIDByName("Motor.Configured", CPDIDValue::Make(CParameter::TypeFromNumber(1024), 0)));
    ASSERT_TRUE(drive->WriteStringByName("Motor.Name", "RKX53K"));
  }
  // The upload itself writes the motor data to the drive: afterwards the drive reports Ke 51 and
  // DPoles 5, the values of the RKX53K row.
  Run<CUploadDriveSettingsTask>(*drive, snapshot, true);
  CDriveLock lock(*drive);
  CPDIDValue ke;
  CPDIDValue poles;
  ASSERT_TRUE(drive->ReadPDIDByName("MDB.Ke", ke));
  ASSERT_TRUE(drive->ReadPDIDByName("DPoles", poles));
  EXPECT_FLOAT_EQ(ke.Float(), 51.0f);
  EXPECT_EQ(poles.Long(), 5);
}

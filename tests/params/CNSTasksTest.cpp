// The CNS download and upload tasks against a drive kept in memory, which fails where told.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/AtomicFile.h"
#include "params/CNSTasks.h"
#include "params/DriveBase.h"
#include "params/MotionTask.h"
#include "params/Parameter.h"
#include "params/TransferLists.h"

namespace {

// Stores values and tasks in maps and fails a read or write only for the numbers placed in the
// fail sets. written and writtenTasks record successful writes in order, so tests can check the
// order and where a run stopped.
class CMemoryDrive : public CDriveBase {
 public:
  bool Connect() override { return connects; }
  bool IsOnline() override { return online; }
  // reads is counted even for a read that fails. A value never set reads as zero of the table type
  // for that number.
  bool ReadPDID(int pdid, CPDIDValue& value, std::string_view) override {
    ++reads;
    if (failReads.count(pdid)) return false;
    const auto found = values.find(pdid);
    value = found != values.end() ? found->second : CPDIDValue::Make(CParameter::TypeFromNumber(pdid), 0);
    return true;
  }
  // Names go through the table to numbers, so the fail sets keyed by number also cover reads by
  // name.
  bool ReadPDIDByName(std::string_view name, CPDIDValue& value) override {
    return ReadPDID(CParameter::NumberFromName(name), value, {});
  }
  // A refused write is neither recorded nor stored.
  bool WritePDID(int pdid, const CPDIDValue& value, std::string_view) override {
    if (failWrites.count(pdid)) return false;
    written.push_back(pdid);
    values[pdid] = value;
    return true;
  }
  bool WritePDIDByName(std::string_view name, const CPDIDValue& value) override {
    return WritePDID(CParameter::NumberFromName(name), value, {});
  }
  bool ReadFullDescription(int pdid, CPDIDDescription& description) override {
    description = CParameter::DescribeFromTable(static_cast<uint32_t>(pdid));
    return true;
  }
  // Every string read returns motorName whatever the number, and the upload test expects it as the
  // motor model.
  bool ReadString(int, std::string& text) override {
    text = motorName;
    return true;
  }
  bool ReadStringByName(std::string_view, std::string& text) override { return ReadString(0, text); }
  bool WriteString(int, std::string_view) override { return true; }
  bool WriteStringByName(std::string_view, std::string_view) override { return true; }
  bool DisableDrive() override { return true; }
  bool EnableDrive() override { return true; }
  bool EraseAllMotionTasks(uint32_t&) override { return true; }
  // A number never stored reads as the empty task of that number; a number in unreadableTasks
  // fails.
  bool GetMotionTask(int number, CMotionTask& task) override {
    if (unreadableTasks.count(number)) return false;
    const auto found = tasks.find(number);
    task = found != tasks.end() ? found->second : CMotionTask::Empty(static_cast<uint16_t>(number));
    return true;
  }
  // A refused task write neither stores nor records the task; the wait callback is never called.
  bool SetMotionTask(const CMotionTask& task, WaitCallback, void*) override {
    if (failTaskWrites.count(task.number)) return false;
    tasks[task.number] = task;
    writtenTasks.push_back(task.number);
    return true;
  }
  void SetSingleAttempt() override {}
  bool CheckRange(std::string_view, const CPDIDValue&, std::string&) override { return true; }

  bool connects = true;
  bool online = true;
  std::string motorName = "RKX11B";
  std::map<int, CPDIDValue> values;
  std::map<int, CMotionTask> tasks;
  // Each set lists the PDIDs or task numbers whose call returns false.
  std::set<int> failReads, failWrites, failTaskWrites, unreadableTasks;
  std::vector<int> written, writtenTasks;
  int reads = 0;
};

// nextTask and dwell keep the CMotionTask defaults; acceleration and deceleration are nonzero.
CMotionTask Task(uint16_t number, int64_t position) {
  CMotionTask task;
  task.number = number;
  task.position = position;
  task.velocity = 100;
  task.acceleration = 10;
  task.deceleration = 20;
  task.controlWord = 0x2000;
  return task;
}

// Tests name parameters so they do not depend on table numbers.
int Pdid(std::string_view name) { return CParameter::NumberFromName(name); }

// Starts the task, waits with Join(false) and requires that the progress reached done. The
// stopped-upload test passes true instead and gets no file.
template <typename Task, typename... Args>
std::unique_ptr<Task> RunToEnd(Args&&... args) {
  auto task = StartTask<Task>(std::forward<Args>(args)...);
  task->Join(false);
  EXPECT_EQ(task->Progress(), CWorkerThread::kProgressDone);
  return task;
}

// Values are set in the order given, but that order does not decide the order of the download, as
// the first download test shows.
CCNSFile FileWith(std::initializer_list<std::pair<std::string_view, const char*>> values) {
  CCNSFile file;
  for (const auto& [name, text] : values) file.SetValue(Pdid(name), text);
  return file;
}

// GV and PBALMAX are never downloaded and Firmware.Version is read-only, so only three values are
// written. The written order VLIMP, KVP, DPoles is not the file order, so the task sets it. An
// empty status means no failure.
TEST(DownloadCNSTask, SkipsNeverWrittenAndReadOnlyAndKeepsOrder) {
  CMemoryDrive drive;
  auto file = FileWith({{"VLIMP", "2500"}, {"GV", "0.1"}, {"DPoles", "3"}, {"KVP", "0.07"}, {"PBALMAX", "5"}});
  const int readOnly = Pdid("Firmware.Version");
  // Confirms that the chosen number really is read-only before relying on it being skipped.
  ASSERT_NE(CParameter::Attribute(readOnly) & attr::kReadOnly, 0u);
  file.SetValue(readOnly, "99");
  file.AppendTask(Task(3, 77));
  auto task = RunToEnd<CDownloadCNSTask>(drive, file, CnsDownloadOptions{});
  EXPECT_EQ(task->GetStatusText(), "");
  EXPECT_EQ(drive.written, (std::vector<int>{Pdid("VLIMP"), Pdid("KVP"), Pdid("DPoles")}));
  // The float text reaches the drive and reads back as "0.07".
  EXPECT_EQ(drive.values[Pdid("KVP")].Text(), "0.07");
  EXPECT_EQ(drive.tasks[3].position, 77);
}

// ACC is written, VLIMP fails and DPoles is never tried. No task is written after the failed value
// phase, and the status counts the one failure.
TEST(DownloadCNSTask, FirstFailedWriteEndsIt) {
  CMemoryDrive drive;
  auto file = FileWith({{"ACC", "10"}, {"VLIMP", "2500"}, {"DPoles", "3"}});
  file.AppendTask(Task(3, 77));
  drive.failWrites = {Pdid("VLIMP")};
  auto task = RunToEnd<CDownloadCNSTask>(drive, file, CnsDownloadOptions{});
  EXPECT_EQ(task->GetStatusText(), "Drive has failed to respond 1 times.");
  EXPECT_EQ(task->Failed(), CDownloadCNSTask::FailedPhase::kPdids);
  EXPECT_EQ(drive.written, (std::vector<int>{Pdid("ACC")}));
  EXPECT_TRUE(drive.writtenTasks.empty());
}

// The callback sees only task 1. Task 2 cannot be read from the drive and is passed over, and task
// 3's failed write ends the phase before task 4.
TEST(DownloadCNSTask, TasksUnreadableAreSkippedAndAFailedWriteEndsThePhase) {
  CMemoryDrive drive;
  CCNSFile file;
  for (uint16_t n : {1, 2, 3, 4}) file.AppendTask(Task(n, n * 10));
  drive.unreadableTasks = {2};
  drive.failTaskWrites = {3};
  std::vector<int> snapshot;
  auto task = RunToEnd<CDownloadCNSTask>(drive, file, CnsDownloadOptions{},
                                         [&](const CMotionTask& t) { snapshot.push_back(t.number); });
  EXPECT_EQ(drive.writtenTasks, (std::vector<int>{1}));
  EXPECT_EQ(snapshot, (std::vector<int>{1}));
  EXPECT_EQ(task->Failed(), CDownloadCNSTask::FailedPhase::kMotionTasks);
  EXPECT_EQ(CDownloadCNSTask::FailedOperationName(task->Failed()), "CNS Download MTs to Drive");
  EXPECT_EQ(task->GetStatusText(), "Drive has failed to respond 1 times.");
}

// An empty extra selection leaves the candidate MICONT out. "x4" for DPoles is refused before
// writing and listed in Plan().refused, so only ACC and VLIMP are written.
TEST(DownloadCNSTask, SelectionAndTickedRowsAndBadValues) {
  CMemoryDrive drive;
  // MICONT is a candidate outside the standard list; 1999 is unknown to the table.
  auto file = FileWith({{"VLIMP", "2500"}, {"MICONT", "2"}, {"DPoles", "x4"}, {"ACC", "10"}});
  CnsDownloadOptions options;
  options.extraSelection = CExtraPdidSelection{};
  auto task = RunToEnd<CDownloadCNSTask>(drive, file, options);
  EXPECT_EQ(drive.written, (std::vector<int>{Pdid("ACC"), Pdid("VLIMP")}));
  ASSERT_EQ(task->Plan().refused.size(), 1u);
  EXPECT_EQ(RefusedValueText(task->Plan().refused[0]).rfind("PDID 1017 (DPoles): \"x4\" is not a whole number", 0), 0u);

  drive.written.clear();
  // Once MICONT is ticked and onlyPdids names just it and VLIMP, these two are the only values
  // written, MICONT first.
  options.extraSelection->Set(Pdid("MICONT"), true);
  options.onlyPdids = std::set<int>{Pdid("MICONT"), Pdid("VLIMP")};
  RunToEnd<CDownloadCNSTask>(drive, file, options);
  EXPECT_EQ(drive.written, (std::vector<int>{Pdid("MICONT"), Pdid("VLIMP")}));
}

// Each process gets its own temporary folder, which TearDown removes. ReadWholeFile,
// ReplaceFileAtomically and ReadFile return false on success, hence the EXPECT_FALSE and
// ASSERT_FALSE around them.
class UploadCNSTaskTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("cns_upload_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    target = folder / "good.cns";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Contents() {
    std::string text;
    EXPECT_FALSE(ReadWholeFile(target, text));
    return text;
  }
  std::filesystem::path folder, target;
  CMemoryDrive drive;
};

// The upload fills the file with the values and tasks it reads and writes it to the target only at
// the end. The motor model comes from the drive's string; the drive model text is derived from the
// Drive.Model number, which is also kept as a decimal value.
TEST_F(UploadCNSTaskTest, FillsTheFileAndWritesItAtTheEnd) {
  drive.values[Pdid("Drive.Model")] = CPDIDValue::Make(kTypeUnsignedInt32, 0x0101001F);
  drive.values[Pdid("KVP")] = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(1.2345678e-5f));
  drive.tasks[201] = Task(201, -4);
  auto task = RunToEnd<CUploadCNSTask>(drive, target);
  EXPECT_EQ(task->GetStatusText(), "");
  EXPECT_TRUE(task->Completed());
  CCNSFile back;
  ASSERT_FALSE(back.ReadFile(target));
  EXPECT_EQ(back.Messages(), "");
  EXPECT_EQ(back.MotorModel(), "RKX11B");
  EXPECT_EQ(back.DriveModel(), "Q50360-CNS");
  EXPECT_EQ(back.ValueOf(Pdid("Drive.Model")), std::to_string(0x0101001F));
  EXPECT_FALSE(back.HasValue(1200));  // a command
  EXPECT_EQ(back.TaskNumbers(), (std::vector<int>{201}));
  std::string reason;
  // The KVP text read back must restore the drive's exact float bits.
  EXPECT_EQ(CnsValueOf(Pdid("KVP"), back.ValueOf(Pdid("KVP")), reason)->Long(), drive.values[Pdid("KVP")].Long());
}

// Two failed reads make the upload fail: the old file stays as it was and no temporary file is
// left beside it. The upload's status text differs in wording from the download's.
TEST_F(UploadCNSTaskTest, FailedUploadLeavesTheOldFileAlone) {
  ASSERT_FALSE(ReplaceFileAtomically(target, "old contents\r\n"));
  drive.failReads = {Pdid("ACC"), Pdid("DPoles")};
  auto task = RunToEnd<CUploadCNSTask>(drive, target);
  EXPECT_EQ(task->GetStatusText(), "Drive failed to respond 2 times.");
  EXPECT_TRUE(task->ReadsFailed());
  EXPECT_FALSE(task->Completed());
  EXPECT_EQ(Contents(), "old contents\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left

  // After a single failed read the upload still completes and writes the file without that value.
  drive.failReads = {Pdid("ACC")};  // one failure is tolerated; the value is left out
  task = RunToEnd<CUploadCNSTask>(drive, target);
  EXPECT_TRUE(task->Completed());
  CCNSFile back;
  back.Read(Contents(), "good.cns");
  EXPECT_FALSE(back.HasValue(Pdid("ACC")));
  EXPECT_TRUE(back.HasValue(Pdid("VLIMP")));
}

// Joining with true right after the start stops the upload, and no file is created.
TEST_F(UploadCNSTaskTest, StoppedUploadWritesNothing) {
  auto task = StartTask<CUploadCNSTask>(drive, target);
  task->Join(true);
  EXPECT_FALSE(task->Completed());
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Uploading without a path still fills File(). Online, hidden, read-only and excluded names are
// kept; offline they are left out, while 113, 231 and 297 stay where the table knows them.
TEST_F(UploadCNSTaskTest, OfflineDriveLeavesOutHiddenReadOnlyAndExcludedNames) {
  const int hidden = Pdid("FILTMODE");
  ASSERT_NE(CParameter::Attribute(hidden) & attr::kHidden, 0u);
  const int readOnly = Pdid("Firmware.Version");
  const int excluded = Pdid("ZIT");
  const std::vector<int> checked{hidden, readOnly, excluded};
  auto online = RunToEnd<CUploadCNSTask>(drive);
  for (int pdid : checked) EXPECT_TRUE(online->File().HasValue(pdid)) << pdid;
  drive.online = false;
  auto offline = RunToEnd<CUploadCNSTask>(drive);
  for (int pdid : checked) EXPECT_FALSE(offline->File().HasValue(pdid)) << pdid;
  for (int kept : {113, 231, 297})
    if (CParameter::IsKnownNumber(kept)) {
      EXPECT_TRUE(offline->File().HasValue(kept)) << kept;
    }
}

// A folder that does not exist is refused, with a reason naming the path; a file in the temp
// folder is accepted.
TEST(CanWriteFileAt, RefusesAMissingFolder) {
  std::string reason;
  EXPECT_FALSE(CanWriteFileAt("/nonexistent-folder/x.cns", reason));
  EXPECT_NE(reason.find("Unable to open CNS file /nonexistent-folder/x.cns"), std::string::npos);
  EXPECT_TRUE(CanWriteFileAt(std::filesystem::temp_directory_path() / "x.cns", reason));
}

}  // namespace

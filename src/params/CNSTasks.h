#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/WorkerThread.h"
#include "params/CNSFile.h"
#include "params/CNSTransfer.h"

class CDriveBase;
class CMotionTask;

// Downloads a CNS file into a drive on a worker thread: the PDIDs of the plan in ascending
// order, then the file's motion tasks, all under the drive's lock. The first failed write
// ends the download with "Drive has failed to respond 1 times."; what was written before stays.
class CDownloadCNSTask : public CWorkerTask {
 public:
  enum class FailedPhase { kNone, kPdids, kMotionTasks };
  // Called on the worker thread after each motion task the drive took (the main window's
  // snapshot keeps its table in step).
  using TaskWritten = std::function<void(const CMotionTask&)>;

  CDownloadCNSTask(CDriveBase& drive, CCNSFile file, CnsDownloadOptions options, TaskWritten onTaskWritten = {});

  // Valid once progress is 1000.
  FailedPhase Failed() const { return m_failed.load(); }
  int FailureCount() const { return m_failures.load(); }
  int WrittenPdids() const { return m_writtenPdids.load(); }
  int WrittenTasks() const { return m_writtenTasks.load(); }
  bool Stopped() const { return m_stopped.load(); }

  // The operation name the main view is told of when a phase failed.
  static std::string_view FailedOperationName(FailedPhase phase);
  // What the download writes and the values it refuses, fixed when the task is made.
  const CnsDownloadPlan& Plan() const { return m_plan; }

 protected:
  void Run() override;

 private:
  void DownloadPdids();
  void DownloadTasks();
  void Fail(FailedPhase phase);

  CDriveBase& m_drive;
  const CCNSFile m_file;
  const CnsDownloadOptions m_options;
  const TaskWritten m_onTaskWritten;
  const CnsDownloadPlan m_plan;
  std::atomic<FailedPhase> m_failed{FailedPhase::kNone};
  std::atomic<int> m_failures{0};
  std::atomic<int> m_writtenPdids{0};
  std::atomic<int> m_writtenTasks{0};
  std::atomic<bool> m_stopped{false};
};

// Reads a drive's configuration PDIDs and motion tasks into a CNS file on a worker thread.
// An offline drive leaves out hidden and read-only PDIDs (except 113, 231, 297) and the names
// of the offline exclusion list. The second failed read ends it with "Drive failed to respond
// 2 times.". With a target path the file is written there only when the upload completed:
// it goes to a temporary file that replaces the target at the end, so a failed or stopped
// upload leaves an existing file as it was.
class CUploadCNSTask : public CWorkerTask {
 public:
  CUploadCNSTask(CDriveBase& drive, std::optional<std::filesystem::path> target = std::nullopt);

  // The work of Run, for a caller that runs it on a thread of its own choosing.
  void Transfer();

  // True once the upload read everything (and wrote the target, when one was given).
  bool Completed() const { return m_completed.load(); }
  // True when the upload ended on failed reads (the main view is told of "CNS Upload to Computer").
  bool ReadsFailed() const { return m_readsFailed.load(); }
  // The file read; only while the task is not running.
  const CCNSFile& File() const { return m_file; }

  static constexpr std::string_view kOperationName = "CNS Upload to Computer";

 protected:
  void Run() override;

 private:
  bool ReadDrive();
  bool ShouldUpload(int pdid, bool online);
  bool ReadValue(int pdid, int firmwarePdid, int modelPdid, int& failures);
  void ReadTasks();
  void WriteTarget();

  CDriveBase& m_drive;
  const std::optional<std::filesystem::path> m_target;
  CCNSFile m_file;
  std::atomic<bool> m_completed{false};
  std::atomic<bool> m_readsFailed{false};
};

// Whether a file can be made beside `target` (its folder exists and is writable): checked
// before an upload starts, so a long upload is not wasted on a path it cannot write.
bool CanWriteFileAt(const std::filesystem::path& target, std::string& reason);

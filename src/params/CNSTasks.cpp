/*
 * Runs CNS transfers on a worker thread. The download writes the plan that PlanCnsDownload fixed
 * at construction, then the file's motion tasks, all under one drive lock. It stops at the first
 * failed write or at a stop request. The upload connects under the lock, then, under a second
 * lock, reads eligible PDIDs and readable task slots into a cleared CCNSFile. Only after that does
 * it write the target file, whose folder CanWriteFileAt can check beforehand.
 */
#include "params/CNSTasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/LongOperation.h"
#include "params/DriveBase.h"
#include "params/MotionTask.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "params/TransferLists.h"

namespace {

// Relative progress weights: the whole PDID phase counts as 3, and each motion task as 0.4.
constexpr double kPdidWeight = 3.0;
constexpr double kTaskWeight = 0.4;
// Failed reads are counted over the whole upload; reaching this many ends it.
constexpr int kUploadFailureLimit = 2;
constexpr int kUploadPdidPercent = 70;
constexpr int kOfflineKeptNumbers[] = {113, 231, 297};

// The format must take one int; a result longer than 95 characters is cut by snprintf.
std::string FailureText(std::string_view format, int count) {
  char text[96];
  std::snprintf(text, sizeof text, format.data(), count);
  return text;
}

// Every task slot of a drive, EEPROM first.
std::vector<int> AllTaskNumbers() {
  std::vector<int> numbers;
  for (int n = 1; n <= 300; ++n)
    if (CMotionTask::IsValidNumber(n)) numbers.push_back(n);
  return numbers;
}

// Passed to SetMotionTask as its wait callback; it answers false on every call.
bool NeverWait(int, int, void*) { return false; }

}  // namespace

CDownloadCNSTask::CDownloadCNSTask(CDriveBase& drive, CCNSFile file, CnsDownloadOptions options,
                                   TaskWritten onTaskWritten)
    : m_drive(drive), m_file(std::move(file)), m_options(std::move(options)), m_onTaskWritten(std::move(onTaskWritten)),
      m_plan(PlanCnsDownload(m_file, m_options)) {}

std::string_view CDownloadCNSTask::FailedOperationName(FailedPhase phase) {
  switch (phase) {
    case FailedPhase::kPdids: return "CNS Download to Drive";
    case FailedPhase::kMotionTasks: return "CNS Download MTs to Drive";
    case FailedPhase::kNone: break;
  }
  return {};
}

void CDownloadCNSTask::Run() {
  // Example: with PDIDs and 10 tasks, the weights are 3 and 4, the total is 7, and the PDID phase
  // gets 3*100/7 = 42. Without PDIDs no range is set here.
  const double pdidWeight = m_options.pdids ? kPdidWeight : 0.0;
  const int taskCount = m_file.EepromTaskCount() + m_file.RamTaskCount();
  const double taskWeight = m_options.motionTasks ? kTaskWeight * taskCount : 0.0;
  const double total = pdidWeight + taskWeight;
  if (total > 0 && pdidWeight > 0) SetProgressRange(static_cast<int>(pdidWeight * 100 / total));

  CDriveLock lock(m_drive);
  // Each Fail adds one and ends its phase, and tasks only run after a PDID phase without failure,
  // so the count in the status text is at most 1.
  m_failures = 0;
  if (m_options.pdids) DownloadPdids();
  if (m_options.motionTasks && m_failures < 1 && !m_stopped) {
    SetProgressRange(0);
    DownloadTasks();
  }
  if (m_failed != FailedPhase::kNone) SetStatusText(FailureText("Drive has failed to respond %d times.", m_failures));
  MarkChanged();
}

void CDownloadCNSTask::DownloadPdids() {
  const size_t count = m_plan.writes.size();
  for (size_t i = 0; i < count; ++i) {
    // Progress is set before each write, so the last write shows (count-1)/count.
    SetProgressFraction(static_cast<double>(i) / static_cast<double>(count));
    if (IsStopRequested()) {
      m_stopped = true;
      return;
    }
    const CnsPlannedWrite& write = m_plan.writes[i];
    // What was written before a failure stays in the drive.
    if (!m_drive.WritePDID(write.pdid, write.value)) {
      Fail(FailedPhase::kPdids);
      return;
    }
    SetMessage("Download PDID " + std::to_string(write.pdid));
    ++m_writtenPdids;
    MarkChanged();
  }
}

void CDownloadCNSTask::DownloadTasks() {
  // Only the last task of each number in the file is written, in list order.
  const std::vector<int> numbers = m_file.TaskNumbers();
  for (size_t i = 0; i < numbers.size(); ++i) {
    SetProgressFraction(static_cast<double>(i) / static_cast<double>(numbers.size()));
    if (IsStopRequested()) {
      m_stopped = true;
      return;
    }
    CMotionTask task;
    // A slot the drive cannot read is left alone rather than counted against the drive.
    if (!m_drive.GetMotionTask(numbers[i], task)) continue;
    task = m_file.TaskOf(numbers[i]);
    SetMessage("Download Motion Task " + std::to_string(numbers[i]));
    if (!m_drive.SetMotionTask(task, NeverWait, nullptr)) {
      Fail(FailedPhase::kMotionTasks);
      return;
    }
    ++m_writtenTasks;
    // Runs on the worker thread, after the drive took the task.
    if (m_onTaskWritten) m_onTaskWritten(task);
  }
}

void CDownloadCNSTask::Fail(FailedPhase phase) {
  ++m_failures;
  m_failed = phase;
}

CUploadCNSTask::CUploadCNSTask(CDriveBase& drive, std::optional<std::filesystem::path> target)
    : m_drive(drive), m_target(std::move(target)) {}

void CUploadCNSTask::Run() { Transfer(); }

void CUploadCNSTask::Transfer() {
  {
    // The lock covers only Connect; it is released and taken again for reading.
    CDriveLock lock(m_drive);
    if (!m_drive.Connect()) {
      SetStatusText("Unable to connect to the drive; the CNS file was not written.");
      return;
    }
  }
  const CLongOperationScope longOperation;
  bool uploaded = false;
  {
    CDriveLock lock(m_drive);
    uploaded = ReadDrive();
  }
  MarkChanged();
  // A failed or stopped read leaves the target untouched and Completed false.
  if (!uploaded) return;
  if (m_target)
    WriteTarget();
  else
    m_completed = true;
}

bool CUploadCNSTask::ReadDrive() {
  m_file.Clear();
  // These PDIDs also fill the firmware and drive model headers.
  const int firmwarePdid = CParameter::NumberFromName("Firmware.Version");
  const int modelPdid = CParameter::NumberFromName("Drive.Model");
  SetProgressRange(kUploadPdidPercent);
  std::string motorName;
  // A motor name the drive cannot give leaves that header empty and is not counted as a failure.
  if (m_drive.ReadStringByName("Motor.Name", motorName)) m_file.SetMotorModel(motorName);
  // Read once, so the online state applies to every PDID.
  const bool online = m_drive.IsOnline();
  int failures = 0;
  for (int pdid = 1; pdid <= kPdidTableSize; ++pdid) {
    // The fraction is pdid/2000, so PDID 1000 reports 0.5.
    SetProgressFraction(pdid * 0.0005);
    if (IsStopRequested()) return false;
    if (!ShouldUpload(pdid, online)) continue;
    if (!ReadValue(pdid, firmwarePdid, modelPdid, failures)) {
      m_readsFailed = true;
      SetStatusText(FailureText("Drive failed to respond %d times.", failures));
      return false;
    }
  }
  SetProgressRange(0);
  ReadTasks();
  // A stop during task reading also leaves the upload incomplete, though the tasks read so far
  // stay in m_file.
  return !IsStopRequested();
}

bool CUploadCNSTask::ShouldUpload(int pdid, bool online) {
  const auto number = static_cast<uint32_t>(pdid);
  if (!CParameter::IsKnownNumber(number) || IsCnsCommandPdid(pdid)) return false;
  if (online) return true;
  if (std::find(std::begin(kOfflineKeptNumbers), std::end(kOfflineKeptNumbers), pdid) == std::end(kOfflineKeptNumbers)) {
    CPDIDDescription description;
    // When the description cannot be read, its attributes do not exclude the PDID.
    if (m_drive.ReadFullDescription(pdid, description) &&
        (description.attribute & (attr::kHidden | attr::kReadOnly)) != 0)
      return false;
  }
  // The name exclusion applies offline even to the kept numbers.
  return !IsOfflineExclusionName(CParameter::NameFromNumber(number));
}

// False once the failures reached the limit.
bool CUploadCNSTask::ReadValue(int pdid, int firmwarePdid, int modelPdid, int& failures) {
  CPDIDValue value;
  // Failures count over the whole upload, not in a row: the first failed read skips that PDID and
  // the upload goes on, while the second ends it.
  if (!m_drive.ReadPDID(pdid, value)) return ++failures < kUploadFailureLimit;
  MarkChanged();
  const std::string text = CnsTextOf(value);
  m_file.SetValue(pdid, text);
  if (pdid == firmwarePdid) m_file.SetFirmwareVersion(text);
  // The drive model header is the model name of the value's integer, not its text.
  if (pdid == modelPdid) m_file.SetDriveModel(CParameter::ModelName(value.Long()));
  return true;
}

void CUploadCNSTask::ReadTasks() {
  const std::vector<int> numbers = AllTaskNumbers();
  for (size_t i = 0; i < numbers.size(); ++i) {
    SetProgressFraction(static_cast<double>(i) / static_cast<double>(numbers.size()));
    if (IsStopRequested()) return;
    CMotionTask task;
    // Readable slots are appended in ascending order, one per number; unreadable ones are left
    // out.
    if (m_drive.GetMotionTask(numbers[i], task)) m_file.AppendTask(task);
  }
}

void CUploadCNSTask::WriteTarget() {
  if (const auto ec = ReplaceFileAtomically(*m_target, m_file.WriteText())) {
    SetStatusText("Unable to write CNS file " + m_target->string() + ": " + ec.message());
    return;
  }
  m_completed = true;
}

bool CanWriteFileAt(const std::filesystem::path& target, std::string& reason) {
  const auto probe = TemporarySiblingPath(target);
  // O_EXCL makes the open fail if the probe path already exists, and O_NOFOLLOW if it is a
  // symbolic link, so the check never opens an existing file.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    reason = "Unable to open CNS file " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

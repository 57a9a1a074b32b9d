/*
 * Finds the differences between two parameter files, or between the drive and a file. DiffCnsFiles
 * compares two files over every PDID and every valid task number up to 300. CCNSDiffTask reads
 * from the drive, under its lock, the PDIDs a download would write, then the file's tasks, filling
 * m_diff. One failure count runs through both phases, and m_completed is set only when neither
 * phase ended early.
 */
#include "params/CNSDiff.h"

#include <cstdio>

#include "params/DriveBase.h"
#include "params/Parameter.h"

namespace {

// The count is shared by PDID and task reads, so one failure in each phase also ends the
// comparison.
constexpr int kFailureLimit = 2;

CnsDiffRow RowOf(int pdid, std::string driveValue, std::string fileValue) {
  const auto number = static_cast<uint32_t>(pdid);
  return {pdid, std::string(CParameter::NameFromNumber(number)), std::move(driveValue), std::move(fileValue),
          std::string(CParameter::UnitName(number))};
}

// Identical texts are equal at once. Otherwise both must parse for the PDID, so "4" and "04"
// match, while two different unparsable texts count as different.
bool SameValue(int pdid, const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::string reason;
  const auto first = CnsValueOf(pdid, a, reason);
  const auto second = CnsValueOf(pdid, b, reason);
  return first && second && CPDIDValue::Equal(*first, *second);
}

// Two undefined tasks are equal and one undefined task differs; only two defined tasks are
// compared field by field.
bool SameTask(const CMotionTask& a, const CMotionTask& b) {
  if (!a.IsDefined() || !b.IsDefined()) return a.IsDefined() == b.IsDefined();
  return a.ToFields() == b.ToFields();
}

std::string FailureText(int count) {
  return "Drive failed to respond " + std::to_string(count) + " times.";
}

}  // namespace

CnsDiff DiffCnsFiles(const CCNSFile& first, const CCNSFile& second) {
  CnsDiff diff;
  for (int pdid = 1; pdid <= kPdidTableSize; ++pdid) {
    const std::string& a = first.ValueOf(pdid);
    const std::string& b = second.ValueOf(pdid);
    if (!SameValue(pdid, a, b)) diff.pdids.push_back(RowOf(pdid, a, b));
  }
  for (int number = 1; number <= 300; ++number) {
    if (!CMotionTask::IsValidNumber(number)) continue;
    const CMotionTask a = first.TaskOf(number);
    const CMotionTask b = second.TaskOf(number);
    if (!SameTask(a, b)) diff.tasks.push_back({number, a, b});
  }
  return diff;
}

std::string TaskDiffText(const CMotionTask& task) {
  if (!task.IsDefined()) return "empty";
  char text[200];
  std::snprintf(text, sizeof text, "position %lld, velocity %u, accel %u, decel %u, control %u, next %u, dwell %u",
                static_cast<long long>(task.position), task.velocity, task.acceleration, task.deceleration,
                task.controlWord, task.nextTask, task.dwell);
  return text;
}

CCNSDiffTask::CCNSDiffTask(CDriveBase& drive, CCNSFile file, CnsDownloadOptions options)
    : m_drive(drive), m_file(std::move(file)), m_options(std::move(options)) {}

void CCNSDiffTask::Run() { Compare(); }

// With both phases the PDID reads run under SetProgressRange(80), and the tasks under
// SetProgressRange(0). An early return leaves m_completed false.
void CCNSDiffTask::Compare() {
  const CDriveLock lock(m_drive);
  int failures = 0;
  const bool tasks = m_options.motionTasks && !m_file.TaskNumbers().empty();
  if (tasks && m_options.pdids) SetProgressRange(80);
  if (!ComparePdids(failures)) return;
  SetProgressRange(0);
  if (tasks && !CompareTasks(failures)) return;
  m_completed = !IsStopRequested();
}

bool CCNSDiffTask::ComparePdids(int& failures) {
  if (!m_options.pdids) return true;
  // The download plan decides which PDIDs are read, and what they are compared with, so the diff
  // covers exactly what a download would change.
  const CnsDownloadPlan plan = PlanCnsDownload(m_file, m_options);
  for (size_t i = 0; i < plan.writes.size(); ++i) {
    SetProgressFraction(static_cast<double>(i) / static_cast<double>(plan.writes.size()));
    if (IsStopRequested()) return false;
    const auto& write = plan.writes[i];
    SetMessage("Reading PDID " + std::to_string(write.pdid));
    CPDIDValue value;
    if (!m_drive.ReadPDID(write.pdid, value)) {
      if (++failures >= kFailureLimit) {
        SetStatusText(FailureText(failures));
        return false;
      }
      // Below the failure limit an unread PDID is still listed, with "?" as its drive value, and
      // the comparison goes on.
      m_diff.pdids.push_back(RowOf(write.pdid, "?", m_file.ValueOf(write.pdid)));
      continue;
    }
    // The comparison is by value, not by text, so formatting differences do not appear.
    if (!CPDIDValue::Equal(value, write.value))
      m_diff.pdids.push_back(RowOf(write.pdid, CnsTextOf(value), m_file.ValueOf(write.pdid)));
  }
  return true;
}

// Only the file's task numbers are read, so tasks defined only in the drive are not compared. A
// failed read below the limit is skipped without a row.
bool CCNSDiffTask::CompareTasks(int& failures) {
  const std::vector<int> numbers = m_file.TaskNumbers();
  for (size_t i = 0; i < numbers.size(); ++i) {
    SetProgressFraction(static_cast<double>(i) / static_cast<double>(numbers.size()));
    if (IsStopRequested()) return false;
    CMotionTask task;
    if (!m_drive.GetMotionTask(numbers[i], task)) {
      if (++failures >= kFailureLimit) {
        SetStatusText(FailureText(failures));
        return false;
      }
      continue;
    }
    const CMotionTask fileTask = m_file.TaskOf(numbers[i]);
    if (!SameTask(task, fileTask)) m_diff.tasks.push_back({numbers[i], task, fileTask});
  }
  return true;
}

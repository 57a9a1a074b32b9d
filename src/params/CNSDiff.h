#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/WorkerThread.h"
#include "params/CNSFile.h"
#include "params/CNSTransfer.h"
#include "params/MotionTask.h"

class CDriveBase;

// One PDID whose value differs: in the drive against a file, or in two files (the first file
// standing where the drive would). An empty text: that side holds no value.
struct CnsDiffRow {
  int pdid = 0;
  std::string name;
  std::string driveValue;
  std::string fileValue;
  std::string unit;
};

// One motion task that differs; an undefined task stands for an empty slot.
struct CnsTaskDiffRow {
  int number = 0;
  CMotionTask drive;
  CMotionTask file;
};

struct CnsDiff {
  std::vector<CnsDiffRow> pdids;
  std::vector<CnsTaskDiffRow> tasks;
  bool Empty() const { return pdids.empty() && tasks.empty(); }
};

// Two files compared value by value: numbers that read as the same value of the PDID's type
// are equal whatever their text ("4" and "04"); other texts are compared as they stand.
CnsDiff DiffCnsFiles(const CCNSFile& first, const CCNSFile& second);

// "position 10, velocity 100, ..." or "empty".
std::string TaskDiffText(const CMotionTask& task);

// Reads from the drive exactly what a download with these options would write and lists what
// differs, under the drive's lock. The second failed read ends it with "Drive failed to
// respond 2 times.".
class CCNSDiffTask : public CWorkerTask {
 public:
  CCNSDiffTask(CDriveBase& drive, CCNSFile file, CnsDownloadOptions options);

  // The work of Run, for a caller that runs it on a thread of its own choosing.
  void Compare();

  // Only once progress is 1000.
  const CnsDiff& Diff() const { return m_diff; }
  bool Completed() const { return m_completed.load(); }

 protected:
  void Run() override;

 private:
  bool ComparePdids(int& failures);
  bool CompareTasks(int& failures);

  CDriveBase& m_drive;
  const CCNSFile m_file;
  const CnsDownloadOptions m_options;
  CnsDiff m_diff;
  std::atomic<bool> m_completed{false};
};

#pragma once

#include <atomic>
#include <string>

#include "base/WorkerThread.h"

class CDriveApi;
class CDriveSettings;

// The settings upload of a newly connected drive, on a worker: brings the motor data PDIDs in
// line with the motor the drive reports, finds the PDIDs the drive has ("Read List Indices"),
// fetches their descriptions (from the built-in table with the fast flag, where it knows the
// number) and all 280 motion tasks into the snapshot. The drive's lock is released between
// the three phases so waiting pollers get a turn. Ten failed reads end it with "Unable to
// communicate with drive - quit after 10 failures"; the snapshot keeps what it got.
class CUploadDriveSettingsTask : public CWorkerTask {
 public:
  CUploadDriveSettingsTask(CDriveApi& drive, CDriveSettings& snapshot, bool fast);

  int FailureCount() const { return m_failures.load(); }
  int DescriptionsReadFromDrive() const { return m_driveDescriptions.load(); }

  static constexpr int kFailureLimit = 10;

 protected:
  void Run() override;

 private:
  bool Discover();
  bool Describe();
  bool ReadTasks();
  // False once the failures reached the limit (the status text then says so).
  bool CountFailure();

  CDriveApi& m_drive;
  CDriveSettings& m_snapshot;
  const bool m_fast;
  std::atomic<int> m_failures{0};
  std::atomic<int> m_driveDescriptions{0};
};

// The motor check that starts the settings upload, on the locked drive (see the .cpp for the
// rules). Public for tests.
void CheckMotorData(CDriveApi& drive);

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/WorkerThread.h"
#include "config/ConfigValues.h"

class CDriveBase;

// One value a page writes: checked with the drive's range check first; a refused value stops
// the writes that follow and is reported under the title (the drive interface's own message
// when the title is empty).
struct ConfigWrite {
  std::string pdid;
  CPDIDValue value;   // numeric PDIDs
  std::string text;   // string PDIDs
  std::string refusalTitle;
};

// What a page asks its worker to do: writes, the analog input's auto-zero, then reads.
struct ConfigPlan {
  std::vector<ConfigWrite> writes;
  bool autoZero = false;
  std::chrono::milliseconds autoZeroSettle{1000};
  std::vector<std::string> reads;
};

// How it went. Refusals are the user's to correct (the field gets the focus back); failures
// are the drive's or the line's.
struct ConfigOutcome {
  CPageValues values;
  std::string refusedPdid;
  std::string refusal;
  std::string refusalTitle;
  std::string failure;
};

// Runs a plan on its own thread, taking the drive's lock once per exchange (the range check
// and its write share one hold), so the window never waits on the line and pollers keep
// their turn. The outcome is complete once IsDone; onDone, when given, is called on the
// worker's thread right then, so a window can take it without waiting for its next tick.
class CConfigPageTask : public CWorkerTask {
 public:
  CConfigPageTask(CDriveBase& drive, ConfigPlan plan, std::function<void()> onDone = {})
      : m_drive(drive), m_plan(std::move(plan)), m_onDone(std::move(onDone)) {}

  bool IsDone() const { return m_done.load(std::memory_order_acquire); }
  ConfigOutcome Outcome() const;

 protected:
  void Run() override;

 private:
  CDriveBase& m_drive;
  const ConfigPlan m_plan;
  const std::function<void()> m_onDone;
  std::atomic<bool> m_done{false};
  ConfigOutcome m_outcome;  // under WorkerLock()
};

// The same plan run on the calling thread (z520ctl, tests).
ConfigOutcome RunConfigPlan(CDriveBase& drive, const ConfigPlan& plan);

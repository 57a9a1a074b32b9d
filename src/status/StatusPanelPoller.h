#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/WorkerThread.h"
#include "status/FaultText.h"

class CDriveApi;

// Whether the port to the drive is usable: a closed port is tried again at every poll, so
// a device that comes back (an adapter plugged in again) is found without the operator.
enum class PortCondition { kOpen, kNoSuchDevice, kCannotOpen };

// What the status panel shows, as its poller last found it.
struct StatusPanelState {
  static constexpr int kPhaseConnecting = 0;
  static constexpr int kPhasePolling = 2;

  int phase = kPhaseConnecting;
  int hardwareState = 0;  // EnableState values
  int softwareState = 0;
  bool coldStartRequired = false;
  FaultSummary summary = FaultSummary::kCommDown;
  std::string faultText;
  PortCondition port = PortCondition::kOpen;
  std::string devicePath;
  std::string portProblem;  // what to do about a port that cannot be opened; empty while open
};

// The status bar's word for the connection: "drive detected", "no answer" (the port is open,
// nothing answers), "no such device" or "port not available".
std::string_view ConnectionText(const StatusPanelState& state);

// Hardware and software enable states from the drive's STATUS word: a set bit 0 (hardware)
// or bit 1 (software) means disabled.
std::pair<int, int> EnableStatesFromStatusWord(uint32_t status);

// The panel's poller: every interval it reads STATUS and, once both enable states are known,
// the status variables, and keeps what it found for the panel's timer and for the windows
// that show the enable states. It leaves the drive alone while a long operation runs and
// before the application is up (or once it is closing down).
class CStatusPanelPoller : public CWorkerTask {
 public:
  struct Options {
    std::chrono::milliseconds interval{100};
    bool applicationRunning = true;
  };

  CStatusPanelPoller(CDriveApi& drive, Options options);

  StatusPanelState Snapshot() const;
  int GetHardwareState() const;
  int GetSoftwareState() const;

  // The main window calls this once it is shown, and again with false when it starts to close.
  void SetApplicationRunning(bool running) { m_applicationRunning.store(running); }

 protected:
  void Run() override;

 private:
  bool EnsurePortOpen(StatusPanelState& found);
  void Connect();
  void Poll();
  void Store(const StatusPanelState& found);

  CDriveApi& m_drive;
  const Options m_options;
  std::atomic<bool> m_applicationRunning;
  int m_phase = StatusPanelState::kPhaseConnecting;  // the thread's own
  StatusPanelState m_state;                           // under WorkerLock()
};

// The panel's buttons. Each runs on a thread of its own, since the drive may be busy with
// another user's exchange; the window polls for progress 1000 and shows the status text
// when it is not empty.
enum class PanelCommand { kSoftwareEnable, kSoftwareDisable, kStop, kDriveReset };

class CPanelCommandTask : public CWorkerTask {
 public:
  CPanelCommandTask(CDriveApi& drive, PanelCommand command) : m_drive(drive), m_command(command) {}
  PanelCommand Command() const { return m_command; }

 protected:
  void Run() override;

 private:
  CDriveApi& m_drive;
  const PanelCommand m_command;
};

// "Reset Faults And Warnings", then up to 30 "Get Command Status" until the drive reports
// that it is done, all under the drive's lock. The sleeps end early on the worker's stop
// request. False when the reset itself was refused; running out of queries is not reported.
struct DriveResetTiming {
  std::chrono::milliseconds settle{1000};
  std::chrono::milliseconds queryPause{100};
  int queries = 30;
};
bool RunDriveReset(CDriveApi& drive, CWorkerThread& worker, DriveResetTiming timing = {});

// ---- What the panel's timer shows ----

std::string_view CommandName(PanelCommand command);
// What the panel says after a command went through, e.g. "STOP sent".
std::string_view CommandDoneText(PanelCommand command);

std::string_view HardwareIndicatorText(int state);
std::string_view SoftwareIndicatorText(int state);
struct SoftwareButton {
  std::string_view text;
  bool enabled;
  PanelCommand command;
};
SoftwareButton SoftwareButtonFor(int softwareState);

// A drive counts as present while either state is known; the navigation tree is rebuilt
// when that changes.
bool IsDrivePresent(int hardwareState, int softwareState);
inline constexpr std::string_view kAxisName = "Z520 OC-Axis 1";
std::string NavigationPortText(int portNumber);

// The fault area grows one step per tick while there is something to show, else shrinks.
inline constexpr int kFaultAreaSteps = 10;
int NextFaultAreaStep(int step, FaultSummary summary);

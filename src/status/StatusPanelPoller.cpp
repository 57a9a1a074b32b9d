/*
 * Runs the status panel. A worker loop opens the port, waits for a drive in the connecting phase
 * and then polls its status word and status variables into a StatusPanelState. Readers copy that
 * state out under WorkerLock through Snapshot or the state getters. A one-shot task runs one panel
 * command (software enable or disable, STOP or reset) and reports a failure as status text. Table
 * lookups turn states and commands into the panel's texts, and each lookup falls back to its first
 * entry for an unknown value.
 */
#include "status/StatusPanelPoller.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <tuple>

#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "base/LongOperation.h"
#include "base/PollingStatus.h"
#include "params/PdidTypes.h"

namespace {

// A set bit means disabled: bit 0 for the hardware enable, bit 1 for the software enable.
constexpr uint32_t kHardwareDisabledBit = 1;
constexpr uint32_t kSoftwareDisabledBit = 2;

// Indexed by state number; TextOfState uses entry 0 for any number outside the table.
constexpr std::array<std::string_view, 3> kHardwareTexts{"No drive detected", "Hardware enabled",
                                                         "Hardware disabled"};
constexpr std::array<std::string_view, 3> kSoftwareTexts{"No drive detected", "Software enabled",
                                                         "Software disabled"};
// One button per software state; entry 0 is inactive and is also the fallback.
constexpr std::array kSoftwareButtons{
    SoftwareButton{"Not Available", false, PanelCommand::kSoftwareEnable},
    SoftwareButton{"Software Disable Drive", true, PanelCommand::kSoftwareDisable},
    SoftwareButton{"Software Enable Drive", true, PanelCommand::kSoftwareEnable},
};

std::string_view TextOfState(std::span<const std::string_view> texts, int state) {
  const bool known = state >= 0 && static_cast<size_t>(state) < texts.size();
  return texts[known ? static_cast<size_t>(state) : 0];
}

bool WriteStop(CDriveApi& drive) {
  CDriveLock lock(drive);
  // STOP is written as a signed byte 1 under its own lock.
  return drive.WritePDIDByName("STOP", CPDIDValue::Make(kTypeSignedByte, 1));
}

bool SetSoftwareEnable(CDriveApi& drive, bool enable) {
  CDriveLock lock(drive);
  return enable ? drive.EnableDrive() : drive.DisableDrive();
}

}  // namespace

// Example: status 0x2 gives hardware enabled and software disabled. This function never yields
// kUnknown.
std::pair<int, int> EnableStatesFromStatusWord(uint32_t status) {
  const auto state = [status](uint32_t disabledBit) {
    return (status & disabledBit) != 0 ? EnableState::kDisabled : EnableState::kEnabled;
  };
  return {state(kHardwareDisabledBit), state(kSoftwareDisabledBit)};
}

CStatusPanelPoller::CStatusPanelPoller(CDriveApi& drive, Options options)
    : m_drive(drive), m_options(options), m_applicationRunning(options.applicationRunning) {}

StatusPanelState CStatusPanelPoller::Snapshot() const {
  CMutexLock lock(WorkerLock());
  return m_state;
}

int CStatusPanelPoller::GetHardwareState() const {
  CMutexLock lock(WorkerLock());
  return m_state.hardwareState;
}

int CStatusPanelPoller::GetSoftwareState() const {
  CMutexLock lock(WorkerLock());
  return m_state.softwareState;
}

void CStatusPanelPoller::Run() {
  const CPollingThreadMark polling(m_drive);
  do {
    // In a do-while, continue jumps to the condition, so a skipped cycle still sleeps for the
    // interval and checks for stop.
    if (!m_applicationRunning.load() || IsLongOperationActive()) continue;
    StatusPanelState closed;
    if (!EnsurePortOpen(closed)) {
      // Falling back to connecting makes a reopened port look for the drive again before polling.
      m_phase = StatusPanelState::kPhaseConnecting;
      closed.phase = m_phase;
      Store(closed);
      continue;
    }
    if (m_phase == StatusPanelState::kPhaseConnecting)
      Connect();
    else
      Poll();
  } while (!SleepUnlessStopped(m_options.interval));
}

// A port whose device went away is closed and reopened once the device is back. While it
// cannot be opened the panel says why (no such device, in use, no permission).
bool CStatusPanelPoller::EnsurePortOpen(StatusPanelState& found) {
  CDriveLock lock(m_drive);
  if (m_drive.IsPortOpen()) return true;
  if (m_drive.OpenPort()) {
    // A freshly opened port starts with the cached drive state cleared.
    m_drive.ForgetDriveState();
    return true;
  }
  found.port = m_drive.IsDeviceMissing() ? PortCondition::kNoSuchDevice : PortCondition::kCannotOpen;
  found.devicePath = m_drive.DevicePath();
  found.portProblem = m_drive.OpenErrorAdvice();
  return false;
}

// A drive with a slave address other than 0 goes straight to polling. Address 0 is one the
// settings allow too, so there the port is opened and the drive pinged, and polling starts
// once it answers (otherwise a drive at address 0 would never be polled).
void CStatusPanelPoller::Connect() {
  // A nonzero slave address counts as answered without any exchange.
  bool answered = m_drive.SlaveAddress() != 0;
  if (!answered) {
    CDriveLock lock(m_drive);
    CPDIDValue ping;
    answered = m_drive.Connect() && m_drive.ReadPDIDByName("Ping", ping);
    // Without an answer the phase stays connecting, and the ping is retried after the next
    // interval.
    if (!answered) m_drive.ForgetDriveState();
  }
  if (!answered) return;
  m_phase = StatusPanelState::kPhasePolling;
  // Only the phase changes here; the other fields keep their last values, and MarkChanged is not
  // called.
  CMutexLock lock(WorkerLock());
  m_state.phase = m_phase;
}

void CStatusPanelPoller::Poll() {
  StatusPanelState found;
  found.phase = m_phase;
  StatusVariables variables;
  bool haveVariables = false;
  {
    CDriveLock lock(m_drive);
    CPDIDValue status;
    if (m_drive.ReadPDIDByName("STATUS", status)) {
      // The enable states come from the status word alone, so they are filled even when the status
      // variables fail.
      std::tie(found.hardwareState, found.softwareState) = EnableStatesFromStatusWord(status.Long());
      m_drive.SetSingleAttempt();
      haveVariables = m_drive.GetStatusVariables(variables);
    } else if (m_drive.CloseIfDeviceGone()) {
      m_drive.ForgetDriveState();
      found.port = PortCondition::kNoSuchDevice;
      found.devicePath = m_drive.DevicePath();
      found.portProblem = m_drive.OpenErrorAdvice();
    }
  }
  if (haveVariables) {
    found.coldStartRequired = IsColdStartRequired(variables);
    found.summary = SummaryOf(variables);
    found.faultText = ComposeFaultText(variables);
  }
  // Every cycle replaces the whole state, so a failed read clears values from earlier cycles.
  Store(found);
}

void CStatusPanelPoller::Store(const StatusPanelState& found) {
  {
    CMutexLock lock(WorkerLock());
    m_state = found;
  }
  MarkChanged();
}

void CPanelCommandTask::Run() {
  bool done = false;
  switch (m_command) {
    case PanelCommand::kSoftwareEnable:
      done = SetSoftwareEnable(m_drive, true);
      break;
    case PanelCommand::kSoftwareDisable:
      done = SetSoftwareEnable(m_drive, false);
      break;
    case PanelCommand::kStop:
      done = WriteStop(m_drive);
      break;
    case PanelCommand::kDriveReset:
      done = RunDriveReset(m_drive, *this);
      break;
  }
  if (!done) {
    const int status = m_drive.LastStatus();
    // The full error text is preferred; the short name is used when it is empty.
    const std::string_view reason = ErrorText(status).empty() ? ErrorShortName(status) : ErrorText(status);
    SetStatusText(std::string(CommandName(m_command)) + " failed: " + std::string(reason) + " (status " +
                  std::to_string(status) + ")");
  }
  // Called after both success and failure.
  MarkChanged();
}

bool RunDriveReset(CDriveApi& drive, CWorkerThread& worker, DriveResetTiming timing) {
  // The lock is held through the settle time and the status queries, so no other exchange can come
  // in between.
  CDriveLock lock(drive);
  if (!drive.ResetFaultsAndWarnings()) return false;
  // A stop during the settle time still returns true, because the reset was already sent.
  if (worker.SleepUnlessStopped(timing.settle)) return true;
  for (int query = 0; query < timing.queries; ++query) {
    // Starting at 1 keeps a failed query from counting as finished. The loop ends at status 0, on
    // a stop, or after timing.queries queries.
    uint16_t commandStatus = 1;
    if (drive.GetCommandStatus(commandStatus) && commandStatus == 0) break;
    if (worker.SleepUnlessStopped(timing.queryPause)) break;
  }
  return true;
}

namespace {

struct CommandTexts {
  PanelCommand command;
  std::string_view name;
  std::string_view done;
};
constexpr std::array kCommandTexts{
    CommandTexts{PanelCommand::kSoftwareEnable, "Software Enable Drive", "Software enable sent"},
    CommandTexts{PanelCommand::kSoftwareDisable, "Software Disable Drive", "Software disable sent"},
    CommandTexts{PanelCommand::kStop, "STOP", "STOP sent"},
    CommandTexts{PanelCommand::kDriveReset, "Drive Reset", "Drive reset done"},
};

const CommandTexts& TextsOf(PanelCommand command) {
  for (const auto& texts : kCommandTexts)
    if (texts.command == command) return texts;
  // An unlisted command falls back to the first entry's texts.
  return kCommandTexts.front();
}

}  // namespace

std::string_view CommandName(PanelCommand command) { return TextsOf(command).name; }
std::string_view CommandDoneText(PanelCommand command) { return TextsOf(command).done; }

std::string_view HardwareIndicatorText(int state) { return TextOfState(kHardwareTexts, state); }
std::string_view SoftwareIndicatorText(int state) { return TextOfState(kSoftwareTexts, state); }

SoftwareButton SoftwareButtonFor(int softwareState) {
  const bool known = softwareState >= 0 && static_cast<size_t>(softwareState) < kSoftwareButtons.size();
  // Any state outside the table gets entry 0, the inactive "Not Available" button.
  return kSoftwareButtons[known ? static_cast<size_t>(softwareState) : 0];
}

bool IsDrivePresent(int hardwareState, int softwareState) {
  // One known state is enough to count the drive as present.
  return hardwareState != EnableState::kUnknown || softwareState != EnableState::kUnknown;
}

std::string_view ConnectionText(const StatusPanelState& state) {
  switch (state.port) {
    case PortCondition::kNoSuchDevice:
      return "no such device";
    case PortCondition::kCannotOpen:
      return "port not available";
    case PortCondition::kOpen:
      break;
  }
  // With the port open, the text depends only on whether any enable state is known.
  return IsDrivePresent(state.hardwareState, state.softwareState) ? "drive detected" : "no answer";
}

std::string NavigationPortText(int portNumber) { return "COM" + std::to_string(portNumber); }

int NextFaultAreaStep(int step, FaultSummary summary) {
  // Each call moves one step toward kFaultAreaSteps while a warning or fault needs attention, and
  // one step toward 0 otherwise. Example: step 2 with a warning gives 3.
  return std::clamp(step + (SummaryNeedsAttention(summary) ? 1 : -1), 0, kFaultAreaSteps);
}

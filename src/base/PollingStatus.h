#pragma once

#include <optional>

// The drive's enable states as the status panel keeps them.
namespace EnableState {
inline constexpr int kUnknown = 0;  // also: no drive detected
inline constexpr int kEnabled = 1;
inline constexpr int kDisabled = 2;
}  // namespace EnableState

enum class EnableIndicator { Hardware, Software };
enum class EnableIcon { Enabled, Disabled, Unknown };

// The icon for a state; none for a value outside the known three, which leaves the
// indicator as it is.
std::optional<EnableIcon> IconForEnableState(int state);

// The hardware and software enable indicators of the long-operation dialogs. The dialog's
// timer feeds in the states the status panel keeps; each indicator whose state differs from
// the one it remembers shows its new icon and then runs its hook, hardware before software.
// The window derives from it and draws the icons.
class CPollingStatus {
 public:
  CPollingStatus() = default;
  virtual ~CPollingStatus() = default;
  CPollingStatus(const CPollingStatus&) = delete;
  CPollingStatus& operator=(const CPollingStatus&) = delete;

  void UpdatePollingStatus(int hardwareState, int softwareState);

  int HardwareState() const { return m_hardwareState; }
  int SoftwareState() const { return m_softwareState; }
  // A long operation may start only with the drive disabled, in hardware or in software.
  bool IsDriveDisabled() const;
  // Only a software enable can be switched off from the tool.
  bool CanSoftwareDisable() const { return m_softwareState == EnableState::kEnabled; }

 protected:
  virtual void ShowIcon(EnableIndicator /*indicator*/, EnableIcon /*icon*/) {}
  virtual void OnHardwareStateChanged() {}
  virtual void OnSoftwareStateChanged() {}

 private:
  void UpdateIndicator(EnableIndicator indicator, int state);

  int m_hardwareState = EnableState::kUnknown;
  int m_softwareState = EnableState::kUnknown;
};

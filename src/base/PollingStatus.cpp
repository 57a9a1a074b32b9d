/*
 * Remembers the last hardware and software enable states, shows an icon when one of them changes
 * and calls the matching change handler. IsDriveDisabled reads only the remembered states.
 */
#include "base/PollingStatus.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<int, EnableIcon>, 3> kIconByState{{
    {EnableState::kUnknown, EnableIcon::Unknown},
    {EnableState::kEnabled, EnableIcon::Enabled},
    {EnableState::kDisabled, EnableIcon::Disabled},
}};

}  // namespace

std::optional<EnableIcon> IconForEnableState(int state) {
  // A state outside the table gives no icon.
  const auto found = std::ranges::find(kIconByState, state, &std::pair<int, EnableIcon>::first);
  if (found == kIconByState.end()) return std::nullopt;
  return found->second;
}

void CPollingStatus::UpdatePollingStatus(int hardwareState, int softwareState) {
  UpdateIndicator(EnableIndicator::Hardware, hardwareState);
  UpdateIndicator(EnableIndicator::Software, softwareState);
}

bool CPollingStatus::IsDriveDisabled() const {
  return m_hardwareState == EnableState::kDisabled || m_softwareState == EnableState::kDisabled;
}

void CPollingStatus::UpdateIndicator(EnableIndicator indicator, int state) {
  const bool hardware = indicator == EnableIndicator::Hardware;
  int& remembered = hardware ? m_hardwareState : m_softwareState;
  // An unchanged state does nothing. A changed state outside the table shows no icon but is still
  // remembered and reported. The handler runs after the new state is stored, so it sees that
  // state.
  if (state == remembered) return;
  if (const auto icon = IconForEnableState(state)) ShowIcon(indicator, *icon);
  remembered = state;
  if (hardware) {
    OnHardwareStateChanged();
  } else {
    OnSoftwareStateChanged();
  }
}

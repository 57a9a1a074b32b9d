/*
 * Checks how CPollingStatus turns polled hardware and software enable states into indicator calls
 * and button rules. A subclass records each ShowIcon and state-change callback as a string.
 * Parameterized cases compare the exact sequence after a run of UpdatePollingStatus calls, and
 * separate cases read IsDriveDisabled and CanSoftwareDisable after a single update.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/PollingStatus.h"

namespace {

using States = std::pair<int, int>;  // hardware, software

// Records what a dialog's indicators would be told, in order.
class RecordingIndicators : public CPollingStatus {
 public:
  // Grows in call order; the cases compare it whole, so both order and repeats matter.
  std::vector<std::string> events;

 protected:
  void ShowIcon(EnableIndicator indicator, EnableIcon icon) override {
    events.push_back(std::string(indicator == EnableIndicator::Hardware ? "hw" : "sw") + " icon " +
                     IconName(icon));
  }
  void OnHardwareStateChanged() override {
    // Reads the state back through HardwareState, so the string shows the value remembered at
    // callback time.
    events.push_back("hw changed " + std::to_string(HardwareState()));
  }
  void OnSoftwareStateChanged() override {
    events.push_back("sw changed " + std::to_string(SoftwareState()));
  }

 private:
  static std::string IconName(EnableIcon icon) {
    switch (icon) {
      case EnableIcon::Enabled: return "enabled";
      case EnableIcon::Disabled: return "disabled";
      case EnableIcon::Unknown: return "unknown";
    }
    return "?";
  }
};

struct IndicatorCase {
  const char* name;
  std::vector<States> updates;
  std::vector<std::string> events;
};

void PrintTo(const IndicatorCase& c, std::ostream* os) { *os << c.name; }

// An unchanged pair emits nothing, and when both states change, hardware's icon and callback come
// before software's. Hardware state 5 shows no icon yet still fires the change callback. Going
// from 5 back to 1 shows the enabled icon again, even though 1 was shown before.
const IndicatorCase kIndicatorCases[] = {
    {"UnchangedStatesDoNothing", {{0, 0}, {0, 0}}, {}},
    {"BothChangedHardwareFirst",
     {{1, 1}},
     {"hw icon enabled", "hw changed 1", "sw icon enabled", "sw changed 1"}},
    {"OnlyTheChangedIndicator",
     {{1, 1}, {1, 2}, {1, 2}},
     {"hw icon enabled", "hw changed 1", "sw icon enabled", "sw changed 1",  //
      "sw icon disabled", "sw changed 2"}},
    {"BackToUnknown",
     {{2, 1}, {0, 1}},
     {"hw icon disabled", "hw changed 2", "sw icon enabled", "sw changed 1",  //
      "hw icon unknown", "hw changed 0"}},
    {"OtherValueKeepsTheIconButIsRemembered",
     {{1, 0}, {5, 0}, {5, 0}, {1, 0}},
     {"hw icon enabled", "hw changed 1", "hw changed 5", "hw icon enabled", "hw changed 1"}},
};

class PollingStatusIndicatorTest : public ::testing::TestWithParam<IndicatorCase> {};

TEST_P(PollingStatusIndicatorTest, EventsInOrder) {
  RecordingIndicators indicators;
  for (const auto& [hardware, software] : GetParam().updates) {
    indicators.UpdatePollingStatus(hardware, software);
  }
  EXPECT_EQ(indicators.events, GetParam().events);
}

// Names each instance after its case, so a failure reads by name.
INSTANTIATE_TEST_SUITE_P(Cases, PollingStatusIndicatorTest, ::testing::ValuesIn(kIndicatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ButtonCase {
  States states;
  bool driveDisabled;       // Start may be offered
  bool canSoftwareDisable;  // "Software Disable" may be offered
};

class PollingStatusButtonTest : public ::testing::TestWithParam<ButtonCase> {};

std::string StateName(int state) {
  constexpr std::string_view kNames[] = {"Unknown", "Enabled", "Disabled"};
  // Out-of-range states print as, for example, Other5, so each instance still gets a distinct
  // name.
  return state >= 0 && state < 3 ? std::string(kNames[state]) : "Other" + std::to_string(state);
}

TEST_P(PollingStatusButtonTest, FollowTheRememberedStates) {
  CPollingStatus status;
  const auto [hardware, software] = GetParam().states;
  status.UpdatePollingStatus(hardware, software);
  EXPECT_EQ(status.IsDriveDisabled(), GetParam().driveDisabled);
  EXPECT_EQ(status.CanSoftwareDisable(), GetParam().canSoftwareDisable);
}

// Together these rows require that the drive counts as disabled whenever either state is 2, and
// that software disable is offered only when the software state is 1. Hardware state 5 behaves
// like an enabled one here.
INSTANTIATE_TEST_SUITE_P(States, PollingStatusButtonTest,
                         ::testing::Values(ButtonCase{{0, 0}, false, false},  //
                                           ButtonCase{{1, 1}, false, true},   //
                                           ButtonCase{{2, 1}, true, true},    //
                                           ButtonCase{{1, 2}, true, false},   //
                                           ButtonCase{{2, 2}, true, false},   //
                                           ButtonCase{{0, 2}, true, false},   //
                                           ButtonCase{{5, 1}, false, true}),
                         [](const auto& info) {
                           return "Hardware" + StateName(info.param.states.first) + "_Software" +
                                  StateName(info.param.states.second);
                         });

// Uses the named EnableState constants instead of raw numbers. Switching software from enabled to
// disabled, with the hardware still enabled, is what makes Start possible.
TEST(PollingStatusTest, StartBecomesPossibleAfterSoftwareDisable) {
  CPollingStatus status;
  status.UpdatePollingStatus(EnableState::kEnabled, EnableState::kEnabled);
  EXPECT_FALSE(status.IsDriveDisabled());
  status.UpdatePollingStatus(EnableState::kEnabled, EnableState::kDisabled);
  EXPECT_TRUE(status.IsDriveDisabled());
}

}  // namespace

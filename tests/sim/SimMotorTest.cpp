// The simulated drive's motor: its loops, limits and mechanics against the parameter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/SimFakeDriveState.h"
#include "sim/SimMotor.h"

namespace {

// The number of motor periods per millisecond. Every loop runs ms * kPerMs calls to Step.
constexpr int kPerMs = CSimMotor::kPeriodsPerMs;
// Positions are in counts. At this scale, 1000 RPM for 0.2 s is 1000 / 60 * 0.2 * 65536 ≈ 218453
// counts.
constexpr double kCountsPerRev = 65536.0;  // PRBASE 16

struct Response {
  int risePeriods = -1;  // first period at 90 % of the step
  double overshootPercent = 0.0;
  double final = 0.0;
};

// Takes the rise as the index of the first sample at 90 % of the target, and the overshoot from
// the peak relative to the target. For example, a peak of 1080 against 1000 gives 8 %. The peak
// starts at 0, so this suits positive targets, and the trace must not be empty.
Response StepResponse(const std::vector<SimMotorSignals>& trace, double target) {
  Response r;
  double peak = 0.0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const double v = trace[i].velocity;
    if (r.risePeriods < 0 && v >= 0.9 * target) r.risePeriods = static_cast<int>(i);
    peak = std::max(peak, v);
  }
  r.overshootPercent = (peak - target) / target * 100.0;
  r.final = trace.back().velocity;
  return r;
}

// Only velocity, velocity command and bus voltage are checked here. Currents and positions are
// left to other tests.
bool AllFinite(const SimMotorSignals& s) {
  return std::isfinite(s.velocity) && std::isfinite(s.velocityCommand) && std::isfinite(s.busVoltage);
}

class SimMotorTest : public testing::Test {
 protected:
  // Runs the motor for the given time and returns its signals after every period.
  std::vector<SimMotorSignals> Run(int ms) {
    // Reloaded at every run, so parameters Set on the state between runs take effect at the start
    // of the next one.
    motor.LoadParameters();
    std::vector<SimMotorSignals> trace;
    for (int i = 0; i < ms * kPerMs; ++i) {
      motor.Step();
      trace.push_back(motor.Signals());
    }
    return trace;
  }
  std::vector<SimMotorSignals> StepOf(double rpm, int ms) {
    // Only the forward half of the step is recorded, because Run lasts just that half's duration.
    motor.StartStep(rpm, ms, -rpm, ms);
    return Run(ms);
  }

  CFakeDriveState state;
  CSimMotor motor{state};
};

TEST_F(SimMotorTest, FollowsTheReversingStepAndShowsItInTheMeasuredPdids) {
  motor.StartStep(1000.0, 200, -1000.0, 200);
  const auto forward = Run(200);
  EXPECT_NEAR(forward.back().velocity, 1000.0, 10.0);
  EXPECT_FLOAT_EQ(forward.back().velocityCommand, 1000.0f);
  // 200 ms at 1000 RPM less the few milliseconds of the rise.
  EXPECT_NEAR(forward.back().positionFeedback, 1000.0 / 60.0 * 0.2 * kCountsPerRev, 0.03 * 218453.0);
  for (const auto& s : forward) {
    EXPECT_EQ(s.positionError, 0) << "no position loop in velocity mode";
    EXPECT_EQ(s.positionCommand, s.positionFeedback);
  }

  // The reverse half starts straight after the forward one, so the position falls back while still
  // staying above it.
  const auto back = Run(200);
  EXPECT_NEAR(back.back().velocity, -1000.0, 10.0);
  EXPECT_LT(back.back().positionFeedback, forward.back().positionFeedback);

  // Once both halves have run out, the timed setpoint is dropped and the command returns to 0.
  const auto after = Run(300);
  EXPECT_FALSE(motor.HasTimedSetpoint());
  EXPECT_FLOAT_EQ(after.back().velocityCommand, 0.0f);
  EXPECT_NEAR(after.back().velocity, 0.0, 1.0);

  // The measured values are written into the shared state. Current is kept in milliamps in the
  // signals but published in amperes.
  motor.PublishMeasured();
  const SimMotorSignals now = motor.Signals();
  EXPECT_DOUBLE_EQ(state.Get("V"), now.velocity);
  EXPECT_DOUBLE_EQ(state.Get("PFB"), now.positionFeedback);
  EXPECT_DOUBLE_EQ(state.Get("I"), now.current / 1000.0);
  EXPECT_DOUBLE_EQ(state.Get("ICMD"), now.currentCommand);
  EXPECT_DOUBLE_EQ(state.Get("VBUS"), now.busVoltage);
  EXPECT_NEAR(state.Get("VBus(BU)"), 325.0, 2.0);
}

TEST_F(SimMotorTest, DefaultGainsGiveAStableDampedStep) {
  const Response r = StepResponse(StepOf(1000.0, 300), 1000.0);
  EXPECT_GT(r.risePeriods, 0);
  // The speed must reach 900 RPM within the first 3 ms.
  EXPECT_LT(r.risePeriods, 3 * kPerMs);
  EXPECT_GT(r.overshootPercent, 0.0);
  EXPECT_LT(r.overshootPercent, 50.0);
  EXPECT_NEAR(r.final, 1000.0, 5.0);
}

struct GainCase {
  std::string_view parameter;
  double value;
  // Compares the default-gain response with the changed one. It returns true when the change moved
  // rise or overshoot in the expected direction.
  bool (*expected)(const Response& base, const Response& changed);
  const char* what;
};

const GainCase kGainCases[] = {
    {"KVP", 0.005, [](const Response& b, const Response& c) { return c.risePeriods >= 4 * b.risePeriods; },
     "a low KVP rises at least four times slower"},
    {"KVP", 0.0183,
     [](const Response& b, const Response& c) {
       return c.risePeriods > b.risePeriods && c.overshootPercent < b.overshootPercent - 10.0;
     },
     "the medium preset's KVP rises slower with less overshoot"},
    {"KVI", 100.0, [](const Response& b, const Response& c) { return c.overshootPercent > b.overshootPercent + 10.0; },
     "a high KVI overshoots more"},
    {"ARLPF", 0.0, [](const Response& b, const Response& c) { return c.overshootPercent < b.overshootPercent - 15.0; },
     "without the low-pass the loop overshoots less"},
};

TEST_F(SimMotorTest, GainsShapeTheStepResponse) {
  const Response base = StepResponse(StepOf(1000.0, 300), 1000.0);
  for (const auto& c : kGainCases) {
    // A fresh state and motor for each case means only the one parameter differs from the defaults
    // used for the base response.
    CFakeDriveState changedState;
    changedState.Set(c.parameter, c.value);
    CSimMotor changedMotor(changedState);
    changedMotor.StartStep(1000.0, 300, -1000.0, 300);
    changedMotor.LoadParameters();
    std::vector<SimMotorSignals> trace;
    for (int i = 0; i < 300 * kPerMs; ++i) {
      changedMotor.Step();
      trace.push_back(changedMotor.Signals());
    }
    const Response changed = StepResponse(trace, 1000.0);
    EXPECT_TRUE(c.expected(base, changed))
        << c.what << ": " << c.parameter << " " << c.value << " rise " << base.risePeriods << " -> "
        << changed.risePeriods << ", overshoot " << base.overshootPercent << " -> " << changed.overshootPercent;
    // Every gain still has to settle within 10 RPM, so a slower or more oscillating loop still
    // reaches the setpoint.
    EXPECT_NEAR(changed.final, 1000.0, 10.0) << c.parameter << " " << c.value;
  }
}

TEST_F(SimMotorTest, DisabledMotorCoastsToAStandstillAndStaysThere) {
  motor.StartStep(1000.0, 5000, -1000.0, 5000);
  Run(100);
  // The gains are reloaded by the next Run, but the enable is read from the state as it now
  // stands.
  state.enabled = false;
  const auto coast = Run(5000);
  // The current drops to zero in the first period after disabling, with no ramp.
  EXPECT_EQ(coast.front().current, 0);
  EXPECT_EQ(coast.front().currentCommand, 0);
  // Friction alone must never speed the motor up, so velocity may not rise from one period to the
  // next.
  for (size_t i = 1; i < coast.size(); ++i) ASSERT_LE(coast[i].velocity, coast[i - 1].velocity) << i;
  EXPECT_GT(coast[100 * kPerMs].velocity, 500.0) << "friction alone stops it slowly";
  EXPECT_EQ(coast.back().velocity, 0.0f);
  EXPECT_FALSE(motor.Step()) << "a stopped motor is at rest";

  // The dropped step does not come back with the enable.
  state.enabled = true;
  const auto enabled = Run(100);
  EXPECT_EQ(enabled.back().velocity, 0.0f);
  EXPECT_FALSE(motor.Step());
}

struct LimitCase {
  std::vector<std::pair<std::string_view, double>> parameters;
  // The bounds are in milliamps and cover both measured and commanded current.
  int maxMilliamps;
  int minMilliamps;
};

TEST_F(SimMotorTest, CurrentStaysWithinTheLimits) {
  // With the defaults the limit is ±5500 mA. ILmtPlus 50 halves the positive side to 2750. DIPEAK
  // 3 gives ±3000. IPEAKN 2 with ILmtMinus 50 gives -1000. ILmtMinus 0 allows no negative current
  // at all.
  const LimitCase cases[] = {
      {{}, 5500, -5500},
      {{{"ILmtPlus", 50.0}}, 2750, -5500},
      {{{"DIPEAK", 3.0}}, 3000, -3000},
      {{{"IPEAKN", 2.0}, {"ILmtMinus", 50.0}}, 5500, -1000},
      {{{"ILmtMinus", 0.0}}, 5500, 0},
  };
  for (const auto& c : cases) {
    CFakeDriveState limited;
    for (const auto& [name, value] : c.parameters) limited.Set(name, value);
    CSimMotor m(limited);
    m.StartStep(1000.0, 100, -1000.0, 100);
    m.LoadParameters();
    int highest = 0, lowest = 0;
    float slowest = 0.0f;
    for (int i = 0; i < 200 * kPerMs; ++i) {
      m.Step();
      const SimMotorSignals s = m.Signals();
      highest = std::max({highest, int{s.current}, int{s.currentCommand}});
      lowest = std::min({lowest, int{s.current}, int{s.currentCommand}});
      slowest = std::min(slowest, s.velocity);
    }
    const auto label = testing::Message() << "limits " << c.maxMilliamps << "/" << c.minMilliamps;
    EXPECT_LE(highest, c.maxMilliamps) << label;
    EXPECT_GE(lowest, c.minMilliamps) << label;
    // Within 5 mA of the bound shows the limit is actually reached, not just respected.
    EXPECT_GE(highest, c.maxMilliamps - 5) << label << ": the step uses the whole limit";
    if (c.minMilliamps == 0) {
      EXPECT_GE(slowest, 0.0f) << "without negative current the motor cannot reverse";
    } else {
      EXPECT_LE(lowest, c.minMilliamps + 5) << label;
    }
  }
}

TEST_F(SimMotorTest, PositionLoopFollowsTheJogAndHolds) {
  // Mode 8 runs the position loop, where the jog velocity drives the position command.
  state.mode = 8;
  motor.SetJogVelocity(600.0);
  const auto jog = Run(500);
  const SimMotorSignals end = jog.back();
  EXPECT_NEAR(end.velocity, 600.0, 6.0);
  // 600 / 60 * 0.5 * 65536 = 327680 counts in 500 ms.
  const double commanded = 600.0 / 60.0 * 0.5 * kCountsPerRev;
  EXPECT_NEAR(end.positionCommand, commanded, 1.0);
  EXPECT_EQ(end.positionError, end.positionCommand - end.positionFeedback);
  // 0.05 revolutions is about 3277 counts.
  EXPECT_LT(std::abs(end.positionError), 0.05 * kCountsPerRev) << "feed-forward keeps the error small";

  motor.SetJogVelocity(0.0);
  // After the jog stops, the position command freezes and the loop pulls the error back to within
  // 50 counts.
  const auto hold = Run(1000);
  EXPECT_EQ(hold.back().positionCommand, end.positionCommand) << "the command stops with the jog";
  EXPECT_NEAR(hold.back().positionError, 0.0, 50.0);
  EXPECT_NEAR(hold.back().velocity, 0.0, 1.0);
}

TEST_F(SimMotorTest, ModesWithoutAVelocitySetpointGiveNoTorque) {
  // In these modes both the step and the jog are ignored, and the step is dropped instead of held.
  for (int mode : {2, 3}) {
    CFakeDriveState currentMode;
    currentMode.mode = mode;
    CSimMotor m(currentMode);
    m.StartStep(1000.0, 100, -1000.0, 100);
    m.SetJogVelocity(500.0);
    m.LoadParameters();
    for (int i = 0; i < 100 * kPerMs; ++i) m.Step();
    EXPECT_EQ(m.Signals().velocity, 0.0f) << "mode " << mode;
    EXPECT_EQ(m.Signals().current, 0) << "mode " << mode;
    EXPECT_FALSE(m.HasTimedSetpoint()) << "a step needs a velocity mode";
  }
}

TEST_F(SimMotorTest, BusSagsUnderLoadAndRecoversAtRest) {
  state.Set("JRATIO", 30.0);  // a load that takes tens of milliseconds to accelerate
  const auto rest = Run(50);
  for (const auto& s : rest) EXPECT_NEAR(s.busVoltage, 325.0, 0.5);
  // StepOf records only the 100 ms forward half, which is where the bus sags while the load
  // accelerates.
  const auto accelerate = StepOf(1000.0, 100);
  const auto lowest = std::min_element(accelerate.begin(), accelerate.end(),
                                       [](const auto& a, const auto& b) { return a.busVoltage < b.busVoltage; });
  EXPECT_LT(lowest->busVoltage, 320.0) << "at least 5 V of sag";
  // Between 5 and 40 V of sag against the 325 V rest value.
  EXPECT_GT(lowest->busVoltage, 285.0);
  Run(1000);
  EXPECT_NEAR(motor.Signals().busVoltage, 325.0, 0.5);
}

// Extreme or broken parameter values must not produce NaN, infinities or runaway values.
TEST_F(SimMotorTest, ExtremeParametersStayFiniteAndBounded) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The cases cover very high gains with tiny or zero inertia, very low gains with huge inertia,
  // NaN, infinite and negative values, and a finer position base with high speed limits.
  const std::vector<std::vector<std::pair<std::string_view, double>>> cases = {
      {{"KVP", 443.077}, {"KVI", 1000.0}},
      {{"KVP", 443.077},
       {"KVI", 1000.0},
       {"Motor.Jm", 0.0},
       {"Motor.Kt", 100.0},
       {"IPEAK", 96.0},
       {"DIPEAK", 96.0},
       {"IPEAKP", 96.0},
       {"IPEAKN", 96.0}},
      {{"KVP", 0.001}, {"KVI", 0.0}, {"Motor.Jm", 1000.0}, {"JRATIO", 100.0}},
      {{"KVP", kNaN}, {"KVI", kInf}, {"Motor.Kt", kNaN}, {"Motor.Jm", -kInf}, {"IPEAK", kNaN}, {"ARLPF", -5.0}},
      {{"PRBASE", 20.0},
       {"VLIM", 20000.0},
       {"VLIMP", 20000.0},
       {"VLIMN", 20000.0},
       {"Motor.Jm", 0.001},
       {"KVP", 443.077}},
  };
  for (int mode : {0, 8}) {
    for (size_t k = 0; k < cases.size(); ++k) {
      CFakeDriveState extreme;
      extreme.mode = mode;
      for (const auto& [name, value] : cases[k]) extreme.Set(name, value);
      CSimMotor m(extreme);
      // Mode 0 takes a ±3000 RPM step and mode 8 takes a 20000 RPM jog. 1200 ms covers both 500 ms
      // halves and 200 ms after them.
      if (mode == 0)
        m.StartStep(3000.0, 500, -3000.0, 500);
      else
        m.SetJogVelocity(20000.0);
      m.LoadParameters();
      for (int i = 0; i < 1200 * kPerMs; ++i) {
        m.Step();
        const SimMotorSignals s = m.Signals();
        // ASSERT stops the test at the first bad period, so the message names the case, mode and
        // period where it first went wrong.
        ASSERT_TRUE(AllFinite(s)) << "case " << k << " mode " << mode << " period " << i;
        ASSERT_LE(std::abs(s.velocity), 100000.0f) << "case " << k << " mode " << mode;
        ASSERT_GE(s.busVoltage, 0.0f);
        ASSERT_LE(s.busVoltage, 1000.0f);
      }
    }
  }
}

}  // namespace

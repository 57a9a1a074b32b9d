#include "sim/SimMotor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string_view>

#include "params/Parameter.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRpmPerRadPerSecond = 60.0 / kTwoPi;

// Mechanics and current loop run in sub-steps so the 1.5 kHz current loop is resolved.
constexpr int kSubsteps = 5;
constexpr double kSubstep = CSimMotor::kPeriodSeconds / kSubsteps;
constexpr double kCurrentLoopHz = 1500.0;
// At or above the Nyquist frequency of the control period the low-pass does nothing.
constexpr double kLowPassBypassHz = 2000.0;

constexpr double kViscousFriction = 2e-5;  // N·m per rad/s
constexpr double kCoulombFriction = 0.01;  // N·m; also the breakaway torque
constexpr double kMaxOmega = 100000.0 / kRpmPerRadPerSecond;

constexpr double kBusNominal = 325.0;         // V, rectified 230 V mains
constexpr double kBusSourceResistance = 2.0;  // Ω seen by the DC link
constexpr double kBusTimeConstant = 0.005;    // s, DC-link capacitor
constexpr double kRippleAtRest = 0.4;         // V; the integer VBUS stays steady at rest
constexpr double kRipplePerAmp = 0.8;         // V per A of motor current
constexpr int kRipplePeriods = 40;            // 100 Hz at 250 µs

// Fallbacks when the table has no usable value (a motor must have Kt and inertia).
constexpr double kDefaultTorqueConstant = 0.85;  // N·m/A
constexpr double kDefaultInertiaKgCm2 = 0.33;
constexpr double kDefaultPeakCurrent = 5.5;       // A
constexpr double kDefaultVelocityLimit = 3000.0;  // RPM
constexpr double kKgCm2 = 1e-4;                   // kg·m² per kg·cm²

// Values closer than this to their target are snapped onto it, so a settled loop reaches an
// exact fixed point instead of creeping through denormals.
constexpr double kSnap = 1e-12;

enum Param : size_t {
  kKvp,
  kKvi,
  kKpp,
  kKvff,
  kArlpf,
  kIpeak,
  kDipeak,
  kIpeakP,
  kIpeakN,
  kILmtPlus,
  kILmtMinus,
  kVlim,
  kVlimP,
  kVlimN,
  kMotorConfigured,
  kCommutationMode,
  kMdbKt,
  kMdbInertia,
  kMotorKt,
  kMotorJm,
  kJratio,
  kPrbase,
  kMotorR,
  kParamCount
};

constexpr std::array<std::string_view, kParamCount> kParamNames{
    "KVP",    "KVI",         "KPP",       "KVFF",     "ARLPF",  "IPEAK",  "DIPEAK",           "IPEAKP",
    "IPEAKN", "ILmtPlus",    "ILmtMinus", "VLIM",     "VLIMP",  "VLIMN",  "Motor.Configured", "Commutation.Mode",
    "MDB.Kt", "MDB.Inertia", "Motor.Kt",  "Motor.Jm", "JRATIO", "PRBASE", "Motor.R"};

// Measured values written after every advance; ICMD carries mArms like the recorded signal.
struct MeasuredPdid {
  std::string_view name;
  double (*value)(const SimMotorSignals&);
};

constexpr std::array kMeasured{
    MeasuredPdid{"V", [](const SimMotorSignals& s) { return static_cast<double>(s.velocity); }},
    MeasuredPdid{"VCMD", [](const SimMotorSignals& s) { return static_cast<double>(s.velocityCommand); }},
    MeasuredPdid{"PFB", [](const SimMotorSignals& s) { return static_cast<double>(s.positionFeedback); }},
    MeasuredPdid{"PE", [](const SimMotorSignals& s) { return static_cast<double>(s.positionError); }},
    MeasuredPdid{"I", [](const SimMotorSignals& s) { return s.current / 1000.0; }},
    MeasuredPdid{"ICMD", [](const SimMotorSignals& s) { return static_cast<double>(s.currentCommand); }},
    MeasuredPdid{"VBUS", [](const SimMotorSignals& s) { return static_cast<double>(s.busVoltage); }},
    MeasuredPdid{"VBus(BU)", [](const SimMotorSignals& s) { return static_cast<double>(s.busVoltage); }},
};

template <size_t N>
std::array<int32_t, N> NumbersOf(const std::array<std::string_view, N>& names) {
  std::array<int32_t, N> numbers{};
  std::transform(names.begin(), names.end(), numbers.begin(), CParameter::NumberFromName);
  return numbers;
}

const std::array<int32_t, kParamCount>& ParamNumbers() {
  static const auto numbers = NumbersOf(kParamNames);
  return numbers;
}

const std::array<int32_t, kMeasured.size()>& MeasuredNumbers() {
  static const auto numbers = [] {
    std::array<std::string_view, kMeasured.size()> names{};
    std::transform(kMeasured.begin(), kMeasured.end(), names.begin(), [](const MeasuredPdid& m) { return m.name; });
    return NumbersOf(names);
  }();
  return numbers;
}

// Wraps a count into the signed 32-bit range, as the drive's position counters do.
double WrapCounts(double counts) {
  constexpr double kHalf = 2147483648.0;
  constexpr double kFull = 2.0 * kHalf;
  if (!std::isfinite(counts)) return 0.0;
  if (counts >= -kHalf && counts < kHalf) return counts;
  double wrapped = std::fmod(counts + kHalf, kFull);
  if (wrapped < 0.0) wrapped += kFull;
  return wrapped - kHalf;
}

int32_t ToCounts(double counts) { return static_cast<int32_t>(std::floor(WrapCounts(counts))); }

int16_t ToMilliamps(double amps) {
  return static_cast<int16_t>(std::clamp(std::round(amps * 1000.0), -32768.0, 32767.0));
}

void Approach(double& value, double target, double factor) {
  value += factor * (target - value);
  if (std::abs(target - value) <= kSnap * std::max(1.0, std::abs(target))) value = target;
}

double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

bool IsVelocityMode(int mode) { return mode == 0 || mode == 1; }
bool IsCurrentMode(int mode) { return mode == 2 || mode == 3; }

// Reads the parameters through their table names; unknown names and non-finite values give
// nothing, so the caller's fallback applies.
class CParamReader {
 public:
  explicit CParamReader(const ISimDriveState& state) : m_state(state) {}

  std::optional<double> Value(Param p) const {
    const int32_t number = ParamNumbers()[p];
    if (number < 0) return std::nullopt;
    const double v = m_state.Parameter(number);
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  double Bounded(Param p, double fallback, double lo, double hi) const {
    return std::clamp(Value(p).value_or(fallback), lo, hi);
  }
  // The smallest of the present values (each clamped), or the fallback when none is present.
  double SmallestOf(std::initializer_list<Param> params, double fallback, double lo, double hi) const {
    std::optional<double> smallest;
    for (Param p : params) {
      if (const auto v = Value(p)) smallest = std::min(smallest.value_or(hi), std::clamp(*v, lo, hi));
    }
    return smallest.value_or(fallback);
  }
  // A positive value, or the fallback when it is missing or not positive.
  double Positive(Param p, double fallback, double hi) const {
    const double v = Value(p).value_or(0.0);
    return v > 0.0 ? std::min(v, hi) : fallback;
  }

 private:
  const ISimDriveState& m_state;
};

}  // namespace

CSimMotor::CSimMotor(ISimDriveState& state) : m_state(state) {}

void CSimMotor::LoadParameters() {
  const CParamReader read(m_state);
  Parameters p;
  p.enabled = m_state.IsEnabled();
  p.mode = m_state.OperatingMode();
  p.kvp = read.Bounded(kKvp, 0.0, 0.0, 1000.0);
  p.kviHz = read.Bounded(kKvi, 0.0, 0.0, 10000.0);
  p.kpp = read.Bounded(kKpp, 0.0, 0.0, 10000.0);
  p.kvff = read.Bounded(kKvff, 0.0, 0.0, 10.0);
  const double lowPassHz = read.Bounded(kArlpf, 0.0, 0.0, 1e6);
  p.lowPassFactor =
      lowPassHz > 0.0 && lowPassHz < kLowPassBypassHz ? 1.0 - std::exp(-kTwoPi * lowPassHz * kPeriodSeconds) : 1.0;

  p.currentLimitPositive = read.SmallestOf({kIpeak, kDipeak, kIpeakP}, kDefaultPeakCurrent, 0.0, 1000.0) *
                           read.Bounded(kILmtPlus, 100.0, 0.0, 100.0) / 100.0;
  p.currentLimitNegative = read.SmallestOf({kIpeak, kDipeak, kIpeakN}, kDefaultPeakCurrent, 0.0, 1000.0) *
                           read.Bounded(kILmtMinus, 100.0, 0.0, 100.0) / 100.0;
  const double maxRpm = kMaxOmega * kRpmPerRadPerSecond;
  p.velocityLimitPositive = read.SmallestOf({kVlim, kVlimP}, kDefaultVelocityLimit, 0.0, maxRpm);
  p.velocityLimitNegative = read.SmallestOf({kVlim, kVlimN}, kDefaultVelocityLimit, 0.0, maxRpm);

  const bool fromDatabase = read.Value(kMotorConfigured) == 1.0 && read.Value(kCommutationMode) == 1.0;
  p.torqueConstant = read.Positive(fromDatabase ? kMdbKt : kMotorKt, kDefaultTorqueConstant, 100.0);
  const double inertiaKgCm2 =
      std::max(read.Positive(fromDatabase ? kMdbInertia : kMotorJm, kDefaultInertiaKgCm2, 1e6), 1e-3);
  p.inertia = inertiaKgCm2 * kKgCm2 * (1.0 + read.Bounded(kJratio, 0.0, 0.0, 1000.0));
  p.countsPerRevolution = std::ldexp(1.0, static_cast<int>(read.Bounded(kPrbase, 16.0, 8.0, 24.0)));
  p.windingResistance = read.Bounded(kMotorR, 0.0, 0.0, 1000.0);
  m_params = p;
}

bool CSimMotor::Step() {
  const State before = m_s;
  FollowEnableAndMode();
  const double command = VelocityCommand();
  m_s.currentCommand = CurrentCommand(command);
  RunCurrentAndMechanics();
  if (!HasPositionLoop()) m_s.positionCommand = m_s.position;
  UpdateBus();
  ++m_tick;
  if (m_profile.active && m_tick >= m_profile.end2) m_profile.active = false;
  return !(m_s == before);
}

void CSimMotor::Skip(int64_t periods) {
  if (periods <= 0) return;
  m_tick += periods;
  if (m_profile.active && m_tick >= m_profile.end2) m_profile.active = false;
}

// Enabling starts the loops afresh at the present position; disabling cuts the power stage
// and drops the setpoints, so a later enable cannot set the motor off on an old command.
void CSimMotor::FollowEnableAndMode() {
  const bool enabled = m_params.enabled;
  const int mode = m_params.mode;
  if (enabled == m_s.wasEnabled && mode == m_s.mode) return;
  if (!enabled) {
    m_profile.active = false;
    m_jogRpm = 0.0;
  }
  if (!IsVelocityMode(mode)) m_profile.active = false;
  m_s.integral = 0.0;
  m_s.filteredCommand = 0.0;
  m_s.positionCommand = m_s.position;
  m_s.wasEnabled = enabled;
  m_s.mode = mode;
}

double CSimMotor::SetpointRpm() const {
  if (m_profile.active) return m_tick < m_profile.end1 ? m_profile.rpm1 : m_profile.rpm2;
  return m_jogRpm;
}

// Velocity modes follow the setpoint; position modes move the position command by the jog
// setpoint and close the position loop around it (feed-forward plus KPP on the error).
bool CSimMotor::HasPositionLoop() const {
  return m_params.enabled && !IsVelocityMode(m_params.mode) && !IsCurrentMode(m_params.mode);
}

// Without a position loop the position command follows the feedback, so the error is 0.
double CSimMotor::VelocityCommand() {
  if (!m_params.enabled || IsCurrentMode(m_params.mode)) {
    m_s.velocityCommand = 0.0;
    return 0.0;
  }
  const double setpoint = SetpointRpm() / kRpmPerRadPerSecond;
  if (!HasPositionLoop()) {
    m_s.velocityCommand = ClampVelocity(setpoint);
    return m_s.velocityCommand;
  }
  // The error is taken at the start of the period; the command then moves on to its end,
  // where the feedback will be when both are sampled.
  const double countsPerRadian = m_params.countsPerRevolution / kTwoPi;
  const double error = WrapCounts(m_s.positionCommand - m_s.position) / countsPerRadian;
  m_s.positionCommand = WrapCounts(m_s.positionCommand + setpoint * kPeriodSeconds * countsPerRadian);
  m_s.velocityCommand = ClampVelocity(m_params.kvff * setpoint + m_params.kpp * error);
  return m_s.velocityCommand;
}

double CSimMotor::ClampVelocity(double radPerSecond) const {
  return std::clamp(radPerSecond, -m_params.velocityLimitNegative / kRpmPerRadPerSecond,
                    m_params.velocityLimitPositive / kRpmPerRadPerSecond);
}

// PI with conditional integration: the integrator holds while the output sits at a limit
// and the error would push it further, so a saturated step does not wind it up.
double CSimMotor::CurrentCommand(double velocityCommand) {
  if (!m_params.enabled || IsCurrentMode(m_params.mode)) {
    m_s.integral = 0.0;
    return 0.0;
  }
  const double lo = -m_params.currentLimitNegative;
  const double hi = m_params.currentLimitPositive;
  const double error = velocityCommand - m_s.omega;
  const double proportional = m_params.kvp * error;
  const double candidate = m_s.integral + m_params.kvp * kTwoPi * m_params.kviHz * error * kPeriodSeconds;
  const double unlimited = proportional + candidate;
  const bool pushesLimit = (unlimited > hi && error > 0.0) || (unlimited < lo && error < 0.0);
  if (!pushesLimit) m_s.integral = candidate;
  m_s.integral = std::clamp(m_s.integral, lo, hi);
  return std::clamp(proportional + m_s.integral, lo, hi);
}

void CSimMotor::RunCurrentAndMechanics() {
  if (m_params.enabled) {
    Approach(m_s.filteredCommand, m_s.currentCommand, m_params.lowPassFactor);
  } else {
    m_s.filteredCommand = 0.0;
  }
  static const double currentFactor = 1.0 - std::exp(-kTwoPi * kCurrentLoopHz * kSubstep);
  const double countsPerRadian = m_params.countsPerRevolution / kTwoPi;
  for (int i = 0; i < kSubsteps; ++i) {
    if (m_params.enabled) {
      Approach(m_s.current, m_s.filteredCommand, currentFactor);
    } else {
      m_s.current = 0.0;
    }
    const double drive = m_params.torqueConstant * m_s.current;
    const double omega = m_s.omega;
    double next = 0.0;
    if (omega == 0.0) {
      // Stuck until the drive torque breaks friction away.
      if (std::abs(drive) > kCoulombFriction)
        next = (drive - Sign(drive) * kCoulombFriction) / m_params.inertia * kSubstep;
    } else {
      const double net = drive - kViscousFriction * omega - Sign(omega) * kCoulombFriction;
      next = omega + net / m_params.inertia * kSubstep;
      // Crossing zero against a torque that cannot break friction away means it sticks.
      if (next * omega < 0.0 && std::abs(drive) <= kCoulombFriction) next = 0.0;
    }
    m_s.omega = std::isfinite(next) ? std::clamp(next, -kMaxOmega, kMaxOmega) : 0.0;
    m_s.position = WrapCounts(m_s.position + m_s.omega * kSubstep * countsPerRadian);
  }
}

// The DC link sags with the power drawn (motor power plus copper loss) and rises when the
// motor brakes; its capacitor smooths the change.
void CSimMotor::UpdateBus() {
  const double power =
      m_params.torqueConstant * m_s.current * m_s.omega + 1.5 * m_params.windingResistance * m_s.current * m_s.current;
  const double sag = std::clamp(kBusSourceResistance * power / kBusNominal, -kBusNominal, kBusNominal);
  static const double busFactor = 1.0 - std::exp(-kPeriodSeconds / kBusTimeConstant);
  Approach(m_s.busSag, sag, busFactor);
}

double CSimMotor::Ripple() const {
  const double phase = kTwoPi * static_cast<double>(m_tick % kRipplePeriods) / kRipplePeriods;
  return (kRippleAtRest + kRipplePerAmp * std::abs(m_s.current)) * std::sin(phase);
}

void CSimMotor::StartStep(double rpm1, int ms1, double rpm2, int ms2) {
  m_profile.active = true;
  m_profile.rpm1 = rpm1;
  m_profile.rpm2 = rpm2;
  m_profile.end1 = m_tick + int64_t{ms1} * kPeriodsPerMs;
  m_profile.end2 = m_profile.end1 + int64_t{ms2} * kPeriodsPerMs;
}

void CSimMotor::StartMove(double rpm, int ms) {
  LoadParameters();
  FollowEnableAndMode();
  StartStep(rpm, ms, 0.0, 1);
}

void CSimMotor::SetJogVelocity(double rpm) { m_jogRpm = std::isfinite(rpm) ? rpm : 0.0; }

void CSimMotor::Stop() {
  m_profile.active = false;
  m_jogRpm = 0.0;
}

bool CSimMotor::HasTimedSetpoint() const { return m_profile.active; }

SimMotorSignals CSimMotor::Signals() const {
  SimMotorSignals s;
  s.positionCommand = ToCounts(m_s.positionCommand);
  s.positionFeedback = ToCounts(m_s.position);
  s.positionError =
      static_cast<int32_t>(static_cast<uint32_t>(s.positionCommand) - static_cast<uint32_t>(s.positionFeedback));
  s.velocityCommand = static_cast<float>(m_s.velocityCommand * kRpmPerRadPerSecond);
  s.velocity = static_cast<float>(m_s.omega * kRpmPerRadPerSecond);
  s.currentCommand = ToMilliamps(m_s.currentCommand);
  s.current = ToMilliamps(m_s.current);
  s.busVoltage = static_cast<float>(std::clamp(kBusNominal - m_s.busSag + Ripple(), 0.0, 1000.0));
  return s;
}

void CSimMotor::PublishMeasured() const {
  const SimMotorSignals signals = Signals();
  const auto& numbers = MeasuredNumbers();
  for (size_t i = 0; i < kMeasured.size(); ++i) {
    if (numbers[i] >= 0) m_state.SetMeasured(numbers[i], kMeasured[i].value(signals));
  }
}

void CSimMotor::Reset() {
  m_s = State{};
  m_profile = StepProfile{};
  m_jogRpm = 0.0;
}

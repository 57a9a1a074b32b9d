#pragma once

#include <cstdint>

#include "sim/SimDriveState.h"

// The signals the recorder can sample, in the units it records them in.
struct SimMotorSignals {
  int32_t positionCommand = 0;   // S_SET, counts
  int32_t positionFeedback = 0;  // PFB, counts
  int32_t positionError = 0;     // PE, counts
  float velocityCommand = 0.0f;  // VCMD, RPM
  float velocity = 0.0f;         // V, RPM
  int16_t currentCommand = 0;    // ICMDVAL, mArms
  int16_t current = 0;           // I, mArms
  float busVoltage = 0.0f;       // VBUS, volts
};

// A servo motor on a rigid load behind the drive's loops, advanced in control periods of
// 250 µs: a position loop (KPP, KVFF) in the position modes, a PI velocity loop (KVP in
// A/(rad/s), KVI in Hz) in the velocity and position modes, the anti-resonance low-pass
// (ARLPF) and a 1.5 kHz current loop, current limits, torque constant, inertia with load
// ratio, viscous and Coulomb friction, and a DC bus that sags under load and carries mains
// ripple. Motor data follow the rule the tuning uses for its KVP: the motor database values
// for a configured Quadhall motor, the Motor.* values otherwise. Positions count 2^PRBASE per
// revolution and wrap like a 32-bit counter.
class CSimMotor {
 public:
  static constexpr int kPeriodsPerMs = 4;
  static constexpr double kPeriodSeconds = 250e-6;

  explicit CSimMotor(ISimDriveState& state);

  // Reads gains, limits, motor data, enable state and operating mode. The drive changes
  // them only between two advances, so one read serves a whole catch-up.
  void LoadParameters();
  // Runs one control period. False when the period changed nothing, so that further periods
  // will not either while parameters and setpoints stay as they are.
  bool Step();
  // Moves the motor's clock on without running the model (idle stretches, dropped time).
  void Skip(int64_t periods);

  // A reversing step: velocity 1 (RPM) for time 1 (ms), velocity 2 for time 2, then 0.
  // Velocity modes only; it ends on disable, on a change to another mode and on Stop().
  void StartStep(double rpm1, int ms1, double rpm2, int ms2);
  // A started motion task: rpm for ms, then rest, in any mode. The enable state and mode in
  // force are taken first, so a change just before the start cannot cancel it.
  void StartMove(double rpm, int ms);
  // The jog setpoint in RPM; 0 ends the jog. Ends on disable and on Stop().
  void SetJogVelocity(double rpm);
  void Stop();
  // True while the setpoint changes with time, so the model cannot be at rest.
  bool HasTimedSetpoint() const;

  // The velocity limits (RPM, both positive) in force for commands of each direction.
  double PositiveVelocityLimit() const { return m_params.velocityLimitPositive; }
  double NegativeVelocityLimit() const { return m_params.velocityLimitNegative; }

  SimMotorSignals Signals() const;
  // Writes the measured PDIDs (V, VCMD, PFB, PE, I, ICMD, VBUS, VBus(BU)) of this moment.
  void PublishMeasured() const;

  // At rest at position 0, no setpoint, parameters kept.
  void Reset();

 private:
  struct Parameters {
    bool enabled = false;
    int mode = 0;
    double kvp = 0.0;
    double kviHz = 0.0;
    double kpp = 0.0;
    double kvff = 0.0;
    double lowPassFactor = 1.0;  // per period; 1 passes the command through
    double currentLimitPositive = 0.0;
    double currentLimitNegative = 0.0;
    double velocityLimitPositive = 0.0;
    double velocityLimitNegative = 0.0;
    double torqueConstant = 0.0;  // N·m/A
    double inertia = 0.0;         // kg·m², load included
    double countsPerRevolution = 65536.0;
    double windingResistance = 0.0;  // ohms, line to line
  };

  // Everything that evolves; two equal states one period apart mean the motor is at rest.
  struct State {
    double omega = 0.0;            // rad/s
    double position = 0.0;         // counts
    double positionCommand = 0.0;  // counts
    double velocityCommand = 0.0;  // rad/s
    double integral = 0.0;         // A
    double currentCommand = 0.0;   // A
    double filteredCommand = 0.0;  // A
    double current = 0.0;          // A
    double busSag = 0.0;           // V
    bool wasEnabled = false;
    int mode = -1;
    bool operator==(const State&) const = default;
  };

  struct StepProfile {
    bool active = false;
    int64_t end1 = 0;
    int64_t end2 = 0;
    double rpm1 = 0.0;
    double rpm2 = 0.0;
  };

  void FollowEnableAndMode();
  double SetpointRpm() const;
  bool HasPositionLoop() const;
  double VelocityCommand();
  double ClampVelocity(double radPerSecond) const;
  double CurrentCommand(double velocityCommand);
  void RunCurrentAndMechanics();
  void UpdateBus();
  double Ripple() const;

  ISimDriveState& m_state;
  Parameters m_params;
  State m_s;
  StepProfile m_profile;
  double m_jogRpm = 0.0;
  int64_t m_tick = 0;
};

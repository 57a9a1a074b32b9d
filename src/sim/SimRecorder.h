#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/SimDriveState.h"

class CSimMotor;
class CSimRecording;

// The drive's signal recorder and the motor it watches: "Scope config", "Scope trigger",
// "Scope get record status", the first and next data packages, and "Step function".
// Runs on simulated time that the drive advances to the wall clock before every request.
class CSimRecorder {
 public:
  explicit CSimRecorder(ISimDriveState& state);
  ~CSimRecorder();
  CSimRecorder(const CSimRecorder&) = delete;
  CSimRecorder& operator=(const CSimRecorder&) = delete;

  // True for the "Execute Command" sub-commands this class answers (16, 18, 20, 21, 22, 24).
  static bool Handles(uint8_t subCommand);
  // The answer to one of them (request and answer without CRC); an exception answer when the
  // drive refuses.
  std::vector<uint8_t> Handle(std::span<const uint8_t> request);
  // Runs the motor model and any recording up to this moment.
  void AdvanceTo(SimClock::time_point now);
  // After a cold start: motor at rest, recorder idle.
  void Reset();

  // STOP written: ends a running step function or jog; the loops bring the motor to rest.
  void Stop();
  // The jog setpoint in RPM for the drive's jog; 0 ends the jog. Dropped on disable.
  void SetJogVelocity(double rpm);
  // A started motion task: rpm for ms, then rest.
  void StartMove(double rpm, int ms);

 private:
  using Answer = std::vector<uint8_t>;
  struct SubCommand;
  static const SubCommand* FindSubCommand(uint8_t subCommand);

  Answer ScopeConfig(std::span<const uint8_t> request);
  Answer ScopeTrigger(std::span<const uint8_t> request);
  Answer RecordStatus(std::span<const uint8_t> request);
  Answer FirstDataPackage(std::span<const uint8_t> request);
  Answer NextDataPackage(std::span<const uint8_t> request);
  Answer StepFunction(std::span<const uint8_t> request);
  void RunUntil(int64_t targetTick);
  void SkipTo(int64_t tick);

  ISimDriveState& m_state;
  std::unique_ptr<CSimMotor> m_motor;
  std::unique_ptr<CSimRecording> m_recording;
  SimClock::time_point m_origin{};
  bool m_clockStarted = false;
  int64_t m_tick = 0;  // control periods since the first advance
};

// The recorder's choices where the protocol leaves room:
// - Memory: 2048 samples shared by the active channels; a channel gets
//   min(requested, 2048 / active) samples. Sample time 1..400 units of 250 µs.
// - Trigger: the trigger signal is sampled on the recording's own grid; a level trigger fires
//   when two successive samples cross the level in the chosen direction (slope 0 falling,
//   any other value rising); "IMM" fires on the first sample. Arming takes 1 ms ("Trigger
//   initialization").
// - Trigger location: signed milliseconds. Positive: the record starts that long after the
//   trigger. Negative: the record holds up to that much history before the trigger (as much
//   as was sampled since arming, at most all but one sample), then continues until full.
// - Data packages: whole sample sets, at most 240 bytes. A request beyond the last package
//   answers "Invalid Package Number" until the first package is asked for again.
// - Step function: refused with "Illegal Function" while the drive is disabled (the drive is
//   in the wrong state for the request); steps last 1..10000 ms each.
#include "sim/SimRecorder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>

#include "sim/SimFrames.h"
#include "sim/SimMotor.h"

namespace {

using Answer = std::vector<uint8_t>;

enum class RecordStatus : uint16_t {
  kValid = 0,
  kInvalid = 1,
  kNotActive = 2,
  kTriggerInit = 3,
  kWaitForTrigger = 4,
  kTracing = 5,
  kWaitForTriggerConfig = 6,
};

enum class Encoding : uint8_t { kInt32, kFloat, kInt16 };

struct SignalInfo {
  std::string_view name;
  Encoding encoding;
  double (*value)(const SimMotorSignals&);
};

constexpr std::array kSignals{
    SignalInfo{"S_SET", Encoding::kInt32,
               [](const SimMotorSignals& s) { return static_cast<double>(s.positionCommand); }},
    SignalInfo{"PFB", Encoding::kInt32,
               [](const SimMotorSignals& s) { return static_cast<double>(s.positionFeedback); }},
    SignalInfo{"PE", Encoding::kInt32, [](const SimMotorSignals& s) { return static_cast<double>(s.positionError); }},
    SignalInfo{"VCMD", Encoding::kFloat,
               [](const SimMotorSignals& s) { return static_cast<double>(s.velocityCommand); }},
    SignalInfo{"V", Encoding::kFloat, [](const SimMotorSignals& s) { return static_cast<double>(s.velocity); }},
    SignalInfo{"ICMDVAL", Encoding::kInt16,
               [](const SimMotorSignals& s) { return static_cast<double>(s.currentCommand); }},
    SignalInfo{"I", Encoding::kInt16, [](const SimMotorSignals& s) { return static_cast<double>(s.current); }},
    SignalInfo{"VBUS", Encoding::kFloat, [](const SimMotorSignals& s) { return static_cast<double>(s.busVoltage); }},
};
constexpr std::string_view kImmediateName = "IMM";

constexpr int kChannelOff = -1;
constexpr int kImmediate = -2;
constexpr size_t kChannels = 4;
constexpr size_t kNameLength = 20;

constexpr size_t kMemorySamples = 2048;
constexpr uint16_t kMaxSampleUnits = 400;
constexpr int64_t kTriggerInitPeriods = CSimMotor::kPeriodsPerMs;
constexpr size_t kPackageLimit = 240;
constexpr uint16_t kFirstPackageLength = 90;
constexpr uint16_t kConfigPayload = 84;
constexpr uint16_t kTriggerPayload = 28;
constexpr uint8_t kStepPayload = 12;
constexpr uint16_t kMaxStepMs = 10000;

// Periods run per advance before the rest of a long gap is dropped, as if the drive had been
// paused: 20 s of motion. A motor at rest costs nothing, it jumps to the next recorder event.
constexpr int64_t kMaxCatchUpIterations = 80000;

int8_t BytesPerSample(Encoding encoding) { return encoding == Encoding::kInt16 ? 2 : 4; }

std::optional<int> SignalIndex(std::string_view name) {
  const auto it = std::find_if(kSignals.begin(), kSignals.end(), [&](const SignalInfo& s) { return s.name == name; });
  if (it == kSignals.end()) return std::nullopt;
  return static_cast<int>(it - kSignals.begin());
}

// The characters of a zero-padded name field up to its first zero.
std::string_view NameAt(std::span<const uint8_t> request, size_t at) {
  const auto field = request.subspan(at, kNameLength);
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return {reinterpret_cast<const char*>(field.data()), static_cast<size_t>(end - field.begin())};
}

void PutName(Answer& out, std::string_view name) {
  for (size_t i = 0; i < kNameLength; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t{0});
}

void PutSample(Answer& out, const SignalInfo& signal, const SimMotorSignals& s) {
  const double value = signal.value(s);
  switch (signal.encoding) {
    case Encoding::kInt32:
      simframe::PutBE32(out, static_cast<uint32_t>(static_cast<int32_t>(value)));
      break;
    case Encoding::kFloat:
      simframe::PutBE32(out, std::bit_cast<uint32_t>(static_cast<float>(value)));
      break;
    case Encoding::kInt16:
      simframe::PutBE16(out, static_cast<uint16_t>(static_cast<int16_t>(value)));
      break;
  }
}

Answer Echo(std::span<const uint8_t> request) { return {request[0], request[1], request[2]}; }

}  // namespace

// The recording memory and its state machine, on the clock of control periods.
class CSimRecording {
 public:
  struct Trigger {
    int signal = kImmediate;
    double level = 0.0;
    int delayMs = 0;
    bool rising = true;
  };

  RecordStatus Status() const { return m_status; }
  bool IsConfigured() const { return m_setBytes > 0; }

  void Invalidate() {
    *this = CSimRecording{};
    m_status = RecordStatus::kInvalid;
  }

  void Configure(const std::array<int, kChannels>& channels, uint16_t sampleUnits, uint16_t requested) {
    const auto active =
        static_cast<size_t>(std::count_if(channels.begin(), channels.end(), [](int c) { return c != kChannelOff; }));
    m_channels = channels;
    m_sampleUnits = sampleUnits;
    m_samples = std::min<size_t>(requested, kMemorySamples / active);
    m_setBytes = 0;
    for (int c : channels) {
      if (c != kChannelOff)
        m_setBytes += static_cast<size_t>(BytesPerSample(kSignals[static_cast<size_t>(c)].encoding));
    }
    ClearRecord();
    m_status = RecordStatus::kWaitForTriggerConfig;
  }

  void Arm(const Trigger& trigger, int64_t tick) {
    m_trigger = trigger;
    ClearRecord();
    const int64_t historyPeriods = trigger.delayMs < 0 ? int64_t{-trigger.delayMs} * CSimMotor::kPeriodsPerMs : 0;
    const auto historySamples = static_cast<size_t>((historyPeriods + m_sampleUnits - 1) / m_sampleUnits);
    m_historyCapacity = std::min(historySamples, m_samples - 1);
    m_nextSample = tick + kTriggerInitPeriods;
    m_status = RecordStatus::kTriggerInit;
  }

  int64_t NextEventTick() const {
    const bool pending = m_status == RecordStatus::kTriggerInit || m_status == RecordStatus::kWaitForTrigger ||
                         m_status == RecordStatus::kTracing;
    return pending ? m_nextSample : std::numeric_limits<int64_t>::max();
  }

  void OnPeriod(int64_t tick, const CSimMotor& motor) {
    if (m_status == RecordStatus::kTriggerInit && tick >= m_nextSample) m_status = RecordStatus::kWaitForTrigger;
    if (m_status != RecordStatus::kWaitForTrigger && m_status != RecordStatus::kTracing) return;
    if (tick < m_nextSample) return;
    m_nextSample = tick + m_sampleUnits;
    const SimMotorSignals signals = motor.Signals();
    if (m_status == RecordStatus::kTracing) {
      Record(signals);
    } else {
      WaitForTrigger(tick, signals);
    }
  }

  // The 90 payload bytes of the first package; rewinds the upload.
  void StartUpload(Answer& out) {
    simframe::PutLE16(out, static_cast<uint16_t>(m_data.size()));
    simframe::PutLE16(out, static_cast<uint16_t>(m_sets));
    simframe::PutLE16(out, m_sampleUnits);
    for (int c : m_channels)
      PutName(out, c == kChannelOff ? std::string_view{} : kSignals[static_cast<size_t>(c)].name);
    for (int c : m_channels) {
      const int8_t bytes = c == kChannelOff ? int8_t{0} : BytesPerSample(kSignals[static_cast<size_t>(c)].encoding);
      out.push_back(static_cast<uint8_t>(bytes));
    }
    m_uploadOffset = 0;
    m_nextPackage = 1;
  }

  // Appends the next package (number, length, data); otherwise the exception code.
  std::optional<uint8_t> NextPackage(Answer& out) {
    if (m_status != RecordStatus::kValid || m_nextPackage == 0) return simframe::kScopeInvalidRecordData;
    if (m_uploadOffset >= m_data.size()) return simframe::kInvalidPackageNumber;
    const size_t length = std::min(kPackageLimit / m_setBytes * m_setBytes, m_data.size() - m_uploadOffset);
    simframe::PutBE16(out, m_nextPackage++);
    out.push_back(static_cast<uint8_t>(length));
    const auto first = m_data.begin() + static_cast<std::ptrdiff_t>(m_uploadOffset);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(length));
    m_uploadOffset += length;
    return std::nullopt;
  }

 private:
  void ClearRecord() {
    m_data.clear();
    m_sets = 0;
    m_history.clear();
    m_previous.reset();
    m_uploadOffset = 0;
    m_nextPackage = 0;
  }

  void WaitForTrigger(int64_t tick, const SimMotorSignals& signals) {
    if (!Triggered(signals)) {
      KeepHistory(signals);
      return;
    }
    m_status = RecordStatus::kTracing;
    if (m_trigger.delayMs > 0) {
      m_nextSample = tick + int64_t{m_trigger.delayMs} * CSimMotor::kPeriodsPerMs;
      return;
    }
    for (const auto& past : m_history) Record(past);
    m_history.clear();
    Record(signals);
  }

  bool Triggered(const SimMotorSignals& signals) {
    if (m_trigger.signal == kImmediate) return true;
    const double value = kSignals[static_cast<size_t>(m_trigger.signal)].value(signals);
    const double level = m_trigger.level;
    const bool crossed = m_previous && (m_trigger.rising ? (*m_previous < level && value >= level)
                                                         : (*m_previous > level && value <= level));
    m_previous = value;
    return crossed;
  }

  void KeepHistory(const SimMotorSignals& signals) {
    if (m_historyCapacity == 0) return;
    if (m_history.size() == m_historyCapacity) m_history.pop_front();
    m_history.push_back(signals);
  }

  void Record(const SimMotorSignals& signals) {
    for (int c : m_channels) {
      if (c != kChannelOff) PutSample(m_data, kSignals[static_cast<size_t>(c)], signals);
    }
    if (++m_sets >= m_samples) m_status = RecordStatus::kValid;
  }

  RecordStatus m_status = RecordStatus::kNotActive;
  std::array<int, kChannels> m_channels{kChannelOff, kChannelOff, kChannelOff, kChannelOff};
  uint16_t m_sampleUnits = 1;
  size_t m_samples = 0;
  size_t m_setBytes = 0;
  Trigger m_trigger;
  int64_t m_nextSample = 0;  // arming's end while initialising, then the next sample's period
  std::optional<double> m_previous;
  std::deque<SimMotorSignals> m_history;
  size_t m_historyCapacity = 0;
  Answer m_data;  // sample sets as sent
  size_t m_sets = 0;
  size_t m_uploadOffset = 0;
  uint16_t m_nextPackage = 0;  // 0 until the first package was asked for
};

struct CSimRecorder::SubCommand {
  uint8_t sub;
  size_t requestLength;
  Answer (CSimRecorder::*handler)(std::span<const uint8_t>);
};

const CSimRecorder::SubCommand* CSimRecorder::FindSubCommand(uint8_t subCommand) {
  static constexpr std::array<SubCommand, 6> kTable{{
      {16, 5 + kConfigPayload, &CSimRecorder::ScopeConfig},
      {18, 5 + kTriggerPayload, &CSimRecorder::ScopeTrigger},
      {20, 3, &CSimRecorder::RecordStatus},
      {21, 3, &CSimRecorder::FirstDataPackage},
      {22, 3, &CSimRecorder::NextDataPackage},
      {24, 4 + kStepPayload, &CSimRecorder::StepFunction},
  }};
  const auto it = std::find_if(kTable.begin(), kTable.end(), [&](const SubCommand& c) { return c.sub == subCommand; });
  return it == kTable.end() ? nullptr : &*it;
}

CSimRecorder::CSimRecorder(ISimDriveState& state)
    : m_state(state), m_motor(std::make_unique<CSimMotor>(state)), m_recording(std::make_unique<CSimRecording>()) {}

CSimRecorder::~CSimRecorder() = default;

bool CSimRecorder::Handles(uint8_t subCommand) { return FindSubCommand(subCommand) != nullptr; }

std::vector<uint8_t> CSimRecorder::Handle(std::span<const uint8_t> request) {
  // Shorter than address and function there is nothing to answer to.
  if (request.size() < 3)
    return request.size() < 2 ? Answer{} : simframe::Exception(request, simframe::kIllegalDataValue);
  const SubCommand* command = FindSubCommand(request[2]);
  if (command == nullptr) return simframe::Exception(request, simframe::kUnknownCommandId);
  if (request.size() != command->requestLength) return simframe::Exception(request, simframe::kIllegalDataValue);
  return (this->*command->handler)(request);
}

CSimRecorder::Answer CSimRecorder::ScopeConfig(std::span<const uint8_t> request) {
  if (simframe::GetBE16(request, 3) != kConfigPayload) return simframe::Exception(request, simframe::kIllegalDataValue);
  const uint16_t sampleUnits = simframe::GetLE16(request, 5);
  const uint16_t requested = simframe::GetLE16(request, 7);
  std::array<int, kChannels> channels{};
  for (size_t i = 0; i < kChannels; ++i) {
    const std::string_view name = NameAt(request, 9 + i * kNameLength);
    const auto index = name.empty() ? std::optional<int>(kChannelOff) : SignalIndex(name);
    if (!index) return simframe::Exception(request, simframe::kScopeInvalidSignalName);
    channels[i] = *index;
  }
  if (sampleUnits == 0 || sampleUnits > kMaxSampleUnits)
    return simframe::Exception(request, simframe::kIllegalDataValue);
  const bool anyActive = std::any_of(channels.begin(), channels.end(), [](int c) { return c != kChannelOff; });
  if (requested == 0 || !anyActive) return simframe::Exception(request, simframe::kScopeInvalidSignalSize);
  m_recording->Configure(channels, sampleUnits, requested);
  return Echo(request);
}

CSimRecorder::Answer CSimRecorder::ScopeTrigger(std::span<const uint8_t> request) {
  if (simframe::GetBE16(request, 3) != kTriggerPayload)
    return simframe::Exception(request, simframe::kIllegalDataValue);
  if (!m_recording->IsConfigured()) return simframe::Exception(request, simframe::kScopeInvalidRecordData);
  CSimRecording::Trigger trigger;
  const std::string_view name = NameAt(request, 5);
  if (name != kImmediateName) {
    const auto index = SignalIndex(name);
    if (!index) return simframe::Exception(request, simframe::kScopeInvalidSignalName);
    trigger.signal = *index;
  }
  const float level = simframe::GetLEFloat(request, 25);
  if (!std::isfinite(level)) return simframe::Exception(request, simframe::kIllegalDataValue);
  trigger.level = level;
  trigger.delayMs = static_cast<int16_t>(simframe::GetLE16(request, 29));
  trigger.rising = simframe::GetLE16(request, 31) != 0;
  m_recording->Arm(trigger, m_tick);
  return Echo(request);
}

CSimRecorder::Answer CSimRecorder::RecordStatus(std::span<const uint8_t> request) {
  Answer answer = Echo(request);
  simframe::PutBE16(answer, static_cast<uint16_t>(m_recording->Status()));
  return answer;
}

CSimRecorder::Answer CSimRecorder::FirstDataPackage(std::span<const uint8_t> request) {
  if (m_recording->Status() != RecordStatus::kValid)
    return simframe::Exception(request, simframe::kScopeInvalidRecordData);
  Answer answer = Echo(request);
  simframe::PutBE16(answer, kFirstPackageLength);
  m_recording->StartUpload(answer);
  return answer;
}

CSimRecorder::Answer CSimRecorder::NextDataPackage(std::span<const uint8_t> request) {
  Answer answer = Echo(request);
  if (const auto refused = m_recording->NextPackage(answer)) return simframe::Exception(request, *refused);
  return answer;
}

CSimRecorder::Answer CSimRecorder::StepFunction(std::span<const uint8_t> request) {
  if (request[3] != kStepPayload) return simframe::Exception(request, simframe::kIllegalDataValue);
  if (!m_state.IsEnabled()) return simframe::Exception(request, simframe::kIllegalFunction);
  const int mode = m_state.OperatingMode();
  if (mode != 0 && mode != 1) return simframe::Exception(request, simframe::kStepVelocityModeRequired);
  const uint16_t ms1 = simframe::GetLE16(request, 4);
  const uint16_t ms2 = simframe::GetLE16(request, 10);
  const auto validTime = [](uint16_t ms) { return ms > 0 && ms <= kMaxStepMs; };
  if (!validTime(ms1) || !validTime(ms2)) return simframe::Exception(request, simframe::kInvalidStepLength);
  m_motor->LoadParameters();
  const auto withinLimits = [&](float rpm) {
    return std::isfinite(rpm) && rpm <= m_motor->PositiveVelocityLimit() && -rpm <= m_motor->NegativeVelocityLimit();
  };
  const float rpm1 = simframe::GetLEFloat(request, 6);
  const float rpm2 = simframe::GetLEFloat(request, 12);
  if (!withinLimits(rpm1)) return simframe::Exception(request, simframe::kStepVel1OutOfRange);
  if (!withinLimits(rpm2)) return simframe::Exception(request, simframe::kStepVel2OutOfRange);
  m_motor->StartStep(rpm1, ms1, rpm2, ms2);
  return Echo(request);
}

void CSimRecorder::AdvanceTo(SimClock::time_point now) {
  if (!m_clockStarted) {
    m_origin = now;
    m_clockStarted = true;
  }
  if (now > m_origin) {
    const int64_t target = (now - m_origin) / std::chrono::microseconds(250);
    if (target > m_tick) {
      m_motor->LoadParameters();
      RunUntil(target);
    }
  }
  m_motor->PublishMeasured();
}

// Steps the motor period by period. Once a period changes nothing and no timed setpoint runs,
// the motor is at rest: it jumps to the period before the recorder's next event. A gap longer
// than the budget keeps only its first part; the rest passes as if the drive had been paused.
void CSimRecorder::RunUntil(int64_t targetTick) {
  bool atRest = false;
  for (int64_t budget = kMaxCatchUpIterations; m_tick < targetTick; --budget) {
    if (budget == 0) {
      SkipTo(targetTick);
      return;
    }
    if (atRest && !m_motor->HasTimedSetpoint()) {
      const int64_t event = std::min(targetTick, m_recording->NextEventTick());
      SkipTo(std::max(m_tick, event - 1));
    }
    atRest = !m_motor->Step();
    ++m_tick;
    m_recording->OnPeriod(m_tick, *m_motor);
  }
}

void CSimRecorder::SkipTo(int64_t tick) {
  m_motor->Skip(tick - m_tick);
  m_tick = tick;
}

void CSimRecorder::Reset() {
  m_motor->Reset();
  m_recording->Invalidate();
}

void CSimRecorder::Stop() { m_motor->Stop(); }

void CSimRecorder::SetJogVelocity(double rpm) { m_motor->SetJogVelocity(rpm); }

void CSimRecorder::StartMove(double rpm, int ms) { m_motor->StartMove(rpm, ms); }

/*
 * Polls a drive's status into a DriveStatusSnapshot and turns a snapshot into labelled display
 * fields. PollDriveStatusOnce reads the status variables and then parameter groups in a fixed
 * order, publishing a partial copy after each group. The first failed read stores a failure text
 * and ends the cycle. CDriveStatusSnapshotPoller runs these cycles on its worker thread under the
 * drive lock, pauses while a long operation is active, and hands each snapshot to readers through
 * m_published under WorkerLock. FormatDriveStatus builds the input, general, motion and output
 * fields from a snapshot.
 */
#include "status/DriveStatusSnapshot.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "comm/DriveApi.h"
#include "base/LongOperation.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

// Fail puts this text before every failure message; the motor-name failure writes the same words
// itself.
constexpr std::string_view kCommFailure = "Unable to communicate with drive\r\n";
// Only these two opmodes set velocityCommand; in any other mode it keeps its value from an earlier
// cycle.
constexpr int32_t kAnalogVelocityMode = 1;
constexpr int32_t kMotionTaskMode = 8;
// The command is ANIN1 * VSCALE1 * 1.5564203e-4. For example, 1000 and 3000 give about 466.926.
constexpr double kAnalogVelocityScale = 1.5564203 * 0.0001;
// The fault lamp is on when bit 0x20 is set, and the run lamp when either bit of 0x18 is set.
constexpr uint32_t kFaultOutputBit = 0x20;   // DriveStatus(BU)
constexpr uint32_t kRunOutputBits = 0x18;    // StatusGroup(BU)
// Any commutation mode other than 1 counts as QPX, both for the feedback text and for the motor
// name.
constexpr int32_t kQuadHallCommutation = 1;

// The value as a number under its own type's width and signedness; floats are truncated.
int64_t IntegerOf(const CPDIDValue& value) {
  // Signed types are reinterpreted, so a signed byte 0xFF gives -1 while an unsigned byte 0xFF
  // gives 255. Non-finite floats and unknown types give 0.
  switch (value.Type()) {
    case kTypeUnsignedByte:
      return value.Byte();
    case kTypeSignedByte:
      return static_cast<int8_t>(value.Byte());
    case kTypeUnsignedInt16:
      return value.Word();
    case kTypeSignedInt16:
      return static_cast<int16_t>(value.Word());
    case kTypeUnsignedInt32:
      return value.Long();
    case kTypeSignedInt32:
      return static_cast<int32_t>(value.Long());
    case kTypeFloat:
      return std::isfinite(value.Float()) ? static_cast<int64_t>(value.Float()) : 0;
    default:
      return 0;
  }
}

double RealOf(const CPDIDValue& value) {
  // Floats keep their fraction (2.75 stays 2.75); every other type goes through IntegerOf.
  return value.Type() == kTypeFloat ? double{value.Float()} : static_cast<double>(IntegerOf(value));
}

// Reads in the snapshot's order; the first failure leaves its text and ends the cycle.
class CSnapshotReader {
 public:
  CSnapshotReader(CDriveApi& drive, DriveStatusSnapshot& snapshot) : m_drive(drive), m_snapshot(snapshot) {}

  bool Value(std::string_view name, std::string_view failure, CPDIDValue& value) {
    // Fail runs only when the read fails and always returns false, so the result is false exactly
    // when the read fails.
    return m_drive.ReadPDIDByName(name, value) || Fail(failure);
  }
  template <typename T>
  bool Integer(std::string_view name, std::string_view failure, T& target) {
    CPDIDValue value;
    if (!Value(name, failure, value)) return false;
    target = static_cast<T>(IntegerOf(value));
    return true;
  }
  bool Real(std::string_view name, std::string_view failure, double& target) {
    CPDIDValue value;
    if (!Value(name, failure, value)) return false;
    target = RealOf(value);
    return true;
  }
  bool String(std::string_view name, std::string_view failure, std::string& target) {
    // Strings go straight through ReadStringByName without any CPDIDValue conversion.
    return m_drive.ReadStringByName(name, target) || Fail(failure);
  }
  bool Fail(std::string_view failure) {
    // Overwrites any earlier text, so only the latest failure is kept.
    m_snapshot.failureText = std::string(kCommFailure) + std::string(failure);
    return false;
  }

 private:
  CDriveApi& m_drive;
  DriveStatusSnapshot& m_snapshot;
};

// Returns false only when an analog read fails. Opmode 8 copies the command from the status
// variables and needs no read.
bool ReadVelocityCommand(CSnapshotReader& reader, DriveStatusSnapshot& s) {
  if (s.opmode == kAnalogVelocityMode) {
    double anin1 = 0.0;
    double vscale1 = 0.0;
    if (!reader.Real("ANIN1", "Failed to read analog input", anin1)) return false;
    if (!reader.Real("VSCALE1", "Failed to read voltage scale", vscale1)) return false;
    s.velocityCommand = static_cast<float>(anin1 * vscale1 * kAnalogVelocityScale);
  } else if (s.opmode == kMotionTaskMode) {
    s.velocityCommand = s.variables.VelocityCommand();
  }
  return true;
}

bool ReadInputModes(CSnapshotReader& reader, DriveStatusSnapshot& s) {
  // Reads IN1MODE upward into inputModes[0] upward. A failure leaves the later entries with their
  // values from the previous cycle.
  for (int input = 1; input <= DriveStatusSnapshot::kInputCount; ++input) {
    const std::string name = "IN" + std::to_string(input) + "MODE";
    if (!reader.Integer(name, "Failed to read digital input", s.inputModes[static_cast<size_t>(input - 1)]))
      return false;
  }
  return true;
}

std::string Printed(const char* format, auto... values) {
  std::array<char, 64> buffer{};
  // Output longer than 63 characters is cut off by snprintf.
  std::snprintf(buffer.data(), buffer.size(), format, values...);
  return buffer.data();
}

// Scales counts by PGEARI/PGEARO and rounds to the nearest whole number; for example, 1000 counts
// with 3/4 give 750. When PGEARO is 0, the counts are returned unchanged.
int64_t InUserUnits(const DriveStatusSnapshot& s, int64_t counts) {
  if (s.pgearo == 0) return counts;
  return static_cast<int64_t>(std::llround(static_cast<double>(counts) * s.pgeari / s.pgearo));
}

Lamp LampOf(bool on) { return on ? Lamp::kOn : Lamp::kOff; }

std::string ConfiguredMotor(const DriveStatusSnapshot& s) {
  const bool qpx = s.commutationMode != kQuadHallCommutation;
  // Uses the QPX name unless the mode is quad hall or that name is empty; otherwise it uses
  // Motor.Name.
  return qpx && !s.qpxMotorName.empty() ? s.qpxMotorName : s.motorName;
}

}  // namespace

uint32_t DriveStatusSnapshot::InputBits() const {
  // Bit 0 is set when the hardware enable's low bit is 0. Bits 1..9 come from the input word. For
  // example, an enable of 0 and an input word of 0x06 give 0x07.
  const uint32_t hardwareEnable = (variables.HardwareEnableInput() & 1u) == 0 ? 1u : 0u;
  return hardwareEnable | (variables.InputWord() & 0x3FEu);
}

// The caller holds the drive lock. After a failure, the fields read so far are new and the rest
// keep their values from the previous cycle. The last group is not published here; the poller
// publishes it after this returns.
bool PollDriveStatusOnce(CDriveApi& drive, DriveStatusSnapshot& s,
                         const std::function<void(const DriveStatusSnapshot&)>& publish) {
  CSnapshotReader read(drive, s);
  drive.SetSingleAttempt();
  if (!drive.GetStatusVariables(s.variables)) return read.Fail("Failed to get status variables");
  // Never reset, so a later cycle that fails at the first step still reports the older variables
  // as present.
  s.haveVariables = true;
  publish(s);

  constexpr std::string_view kGearing = "Failed to read gearing";
  if (!read.Integer("PRBASE", kGearing, s.prbase) || !read.Integer("PGEARI", kGearing, s.pgeari) ||
      !read.Integer("PGEARO", kGearing, s.pgearo))
    return false;
  publish(s);

  double current = 0.0;
  if (!read.Real("I", "Failed to read current feedback", current)) return false;
  s.currentFeedback = static_cast<float>(current);
  if (!read.Integer("PE", "Failed to read position error", s.positionError)) return false;
  if (!read.Integer("Firmware.Version", "Failed to read firmware version", s.firmwareVersion) ||
      !read.Integer("Firmware.Revision", "Failed to read firmware revision", s.firmwareRevision) ||
      !read.Integer("VerLW(BU)", "Failed to read base unit version", s.baseUnitVersion))
    return false;
  publish(s);

  if (!read.Integer("Drive.Model", "Failed to read drive model", s.driveModel) ||
      !read.Integer("OPMODE", "Failed to read operation mode", s.opmode) || !ReadVelocityCommand(read, s))
    return false;
  // The motor name's failure text stands alone, without the usual first line.
  if (!drive.ReadStringByName("Motor.Name", s.motorName) || !drive.ReadStringByName("QPX.Motor.Name", s.qpxMotorName)) {
    // One text covers both names, so it does not say which read failed.
    s.failureText = "Unable to communicate with drive\r\nFailed to read motor name";
    return false;
  }
  if (!read.Integer("Commutation.Mode", "Failed to read commutation mode", s.commutationMode) ||
      !ReadInputModes(read, s))
    return false;
  publish(s);

  constexpr std::string_view kOutputs = "Failed to read base unit output";
  if (!read.Integer("DriveStatus(BU)", kOutputs, s.driveStatusBU) ||
      !read.Integer("StatusGroup(BU)", kOutputs, s.statusGroupBU) || !read.Integer("O3", kOutputs, s.o3) ||
      !read.Integer("O3MODE", "Failed to read output 3 mode", s.o3Mode))
    return false;
  // Cleared only when every read succeeded, and completeCycles counts only full cycles.
  s.failureText.clear();
  ++s.completeCycles;
  return true;
}

DriveStatusSnapshot CDriveStatusSnapshotPoller::Snapshot() const {
  // Readers get a copy taken under WorkerLock, never a half-written snapshot.
  CMutexLock lock(WorkerLock());
  return m_published;
}

void CDriveStatusSnapshotPoller::Publish(const DriveStatusSnapshot& snapshot) {
  {
    CMutexLock lock(WorkerLock());
    m_published = snapshot;
  }
  // MarkChanged is called after the lock has been released.
  MarkChanged();
}

// The polling mark is held for the whole loop. A true return from SleepUnlessStopped ends the
// loop, and the pause length depends on whether the last cycle succeeded.
void CDriveStatusSnapshotPoller::Run() {
  const CPollingThreadMark polling(m_drive);
  const auto publish = [this](const DriveStatusSnapshot& partial) { Publish(partial); };
  while (!IsStopRequested()) {
    if (IsLongOperationActive()) {
      if (SleepUnlessStopped(m_options.pauseWhileBusy)) break;
      continue;
    }
    bool good = false;
    {
      CDriveLock lock(m_drive);
      good = PollDriveStatusOnce(m_drive, m_working, publish);
    }
    // Once variables have been read, the summary and fault text are recomputed outside the drive
    // lock even after a failed cycle, using the last variables read.
    if (m_working.haveVariables) {
      m_working.summary = SummaryOf(m_working.variables);
      m_working.faultText = ComposeFaultText(m_working.variables);
    }
    // Also published on failure, so readers see failureText.
    Publish(m_working);
    if (SleepUnlessStopped(good ? m_options.pauseAfterSuccess : m_options.pauseAfterFailure)) break;
  }
}

// A port of 0 or below gives "None"; port 3 with address 1 gives "COM3 modbus 1".
std::string CommunicationText(int portNumber, int modbusAddress) {
  return portNumber <= 0 ? std::string("None") : Printed("COM%d modbus %d", portNumber, modbusAddress);
}

std::string FirmwareText(int32_t version, int32_t revision) {
  // Version 105 with revision 4 gives "1.05-4"; %02d pads the minor part.
  return Printed("%d.%02d-%d", version / 100, version % 100, revision);
}

std::string BaseUnitVersionText(uint32_t verLw) {
  // Bytes 2 and 1 are printed as numbers and byte 0 as a character, so 0x00010241 gives "1.2A".
  // The top byte is ignored.
  return Printed("%d.%d%c", static_cast<int>((verLw >> 16) & 0xFF), static_cast<int>((verLw >> 8) & 0xFF),
                 static_cast<char>(verLw & 0xFF));
}

std::string FeedbackTypeText(int32_t commutationMode) {
  return commutationMode == kQuadHallCommutation ? "QUADHALL" : "QPX";
}

std::string FixedText(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, 4);
  // Four decimals, so 466.92609 gives "466.9261". A conversion error gives "0.0000".
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string("0.0000");
}

// Fields come in order: each input, the input word, seven general rows, six motion rows, and four
// output rows, the last being a note with an empty label.
std::vector<StatusField> FormatDriveStatus(const DriveStatusSnapshot& s, int portNumber, int modbusAddress) {
  constexpr std::string_view kInputs = "Digital Inputs ";
  constexpr std::string_view kGeneral = "General Information ";
  constexpr std::string_view kMotion = "Position, Velocity, and Current ";
  constexpr std::string_view kOutputs = "Digital Outputs ";
  std::vector<StatusField> fields;
  const auto add = [&fields](std::string_view group, std::string_view label, std::string text,
                             std::string_view unit = {}, Lamp lamp = Lamp::kNone) {
    fields.push_back({std::string(group), std::string(label), std::move(text), std::string(unit), lamp});
  };

  const uint32_t inputs = s.InputBits();
  for (int input = 1; input <= DriveStatusSnapshot::kInputCount; ++input) {
    const std::string function =
        input == 1 ? std::string("Hardware Enable")
                   : std::string(CParameter::InputFunctionText(s.inputModes[static_cast<size_t>(input - 1)]));
    // The lamp for input n is bit n-1 of InputBits.
    add(kInputs, std::to_string(input), function, {}, LampOf((inputs >> (input - 1)) & 1u));
  }
  add(kInputs, "Input Word:", Printed("0x%02x", inputs));

  add(kGeneral, "Connected Drive", std::string(CParameter::ModelName(s.driveModel)));
  add(kGeneral, "Drive Firmware", FirmwareText(s.firmwareVersion, s.firmwareRevision));
  add(kGeneral, "Base Unit Version", BaseUnitVersionText(s.baseUnitVersion));
  add(kGeneral, "Mode of Operation", std::string(CParameter::OperatingModeText(s.opmode)));
  add(kGeneral, "Configured Motor", ConfiguredMotor(s));
  add(kGeneral, "Feedback Type", FeedbackTypeText(s.commutationMode));
  add(kGeneral, "Communication", CommunicationText(portNumber, modbusAddress));

  const auto& v = s.variables;
  // Both positions are narrowed to 32 bits and then scaled by the gearing; the position error is
  // shown unscaled.
  const auto positionCommand = static_cast<int32_t>(v.Variable(2));
  const auto positionFeedback = static_cast<int32_t>(v.PositionFeedback());
  add(kMotion, "Position Command", std::to_string(InUserUnits(s, positionCommand)));
  add(kMotion, "Position Feedback", std::to_string(InUserUnits(s, positionFeedback)));
  add(kMotion, "Position Error", std::to_string(s.positionError));
  add(kMotion, "Velocity Command", FixedText(s.velocityCommand), "RPM");
  // The velocity feedback's raw bits are reinterpreted as a float rather than converted.
  add(kMotion, "Velocity Feedback", FixedText(std::bit_cast<float>(v.VelocityFeedback())), "RPM");
  add(kMotion, "Current Feedback", FixedText(s.currentFeedback), "A");

  add(kOutputs, "Fault Output", {}, {}, LampOf((s.driveStatusBU & kFaultOutputBit) != 0));
  add(kOutputs, "Run Output", {}, {}, LampOf((s.statusGroupBU & kRunOutputBits) != 0));
  // The Output 3 lamp is on only when O3 is exactly 1.
  add(kOutputs, "Output 3", std::string(CParameter::OutputFunctionText(s.o3Mode)), {}, LampOf(s.o3 == 1));
  add(kOutputs, {}, std::string(kOutput3Note));
  return fields;
}

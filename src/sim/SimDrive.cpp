/*
 * Simulates a drive answering a request/response line: Handle takes a raw frame (address byte,
 * function byte, payload) and returns the answer frame, or nothing when the drive stays silent.
 * Each request first brings time-based state up to date, where Advance ends a timed operation such
 * as a save or fault reset once its deadline has passed. RouteOf then sends the frame to the
 * drive's function table, the firmware downloader or the recorder. Static tables map function
 * codes, execute-command sub-commands, PDIDs that act when written, and PDIDs whose value is
 * computed from state. One mutex guards all state; the recorder is called outside it because it
 * reads the drive back through accessors that take the lock themselves.
 */
#include "sim/SimDrive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "params/MotionTaskRecord.h"
#include "params/Parameter.h"
#include "sim/SimFrames.h"

using namespace std::chrono_literals;
using namespace simframe;

namespace {

using Bytes = std::vector<uint8_t>;

// Function codes.
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x10;
constexpr uint8_t kExecuteCommand = 0x41;
constexpr uint8_t kReadDescription = 0x42;
constexpr uint8_t kCommandStatus = 0x43;
constexpr uint8_t kListIndices = 0x45;
constexpr uint8_t kDownloadRequest = 0x47;
constexpr uint8_t kDownload = 0x48;
constexpr uint8_t kReadString = 0x64;
constexpr uint8_t kWriteString = 0x65;

// Exception code answered when the parameter store refuses a character of a written string
// (WriteResult::kBadCharacter).
constexpr uint8_t kInvalidStringCharacter = 36;

// Each PDID occupies two 16-bit registers, so register 2n addresses PDID n and every numeric value
// travels as 4 bytes.
constexpr uint16_t kRegistersPerPdid = 2;
constexpr uint8_t kBytesPerPdid = 4;
// 125 indices at 2 bytes each make 250 data bytes, which with address, function and byte count
// comes to 253 bytes.
constexpr size_t kMaxIndicesPerBatch = 125;  // the answer must fit a 256-byte frame
// Names are zero-padded to 24 bytes; PutName keeps at most 23 characters, so at least one zero
// always ends the name.
constexpr size_t kNameFieldSize = 24;
// Largest package payload; DownloadRequest also uses it to reject an image size that the announced
// package count cannot carry.
constexpr size_t kMaxFirmwarePackage = 249;
// Set in the command-status answer while an operation runs; the low byte then carries the
// operation's enum value.
constexpr uint16_t kBusyStatusFlag = 0x8000;
constexpr uint32_t kColdStartRequiredBit = 0x40;
constexpr uint32_t kHardwareDisabledBit = 0x01;
constexpr uint32_t kSoftwareDisabledBit = 0x02;
constexpr uint8_t kDownloadSwitchBit = 0x08;  // OC.setup.SW3 bit 3: S13-4 down

// PDIDs the drive reads or publishes.
constexpr int kPdidOpmode = 180;
constexpr int kPdidPositionFeedback = 200;
constexpr int kPdidTrajectoryStatus = 275;
constexpr int kPdidVelocity = 280;
constexpr int kPdidVelocityCommand = 286;
constexpr int kPdidDigitalInputs = 1404;
constexpr int kPdidPositionCommand = 1500;
constexpr int kPdidCurrentCommand = 1501;
constexpr int kPdidJogSetpoint = 1935;  // J
constexpr int kPdidJogVelocity = 289;   // VJOG
constexpr int kPdidDriveJog = 1504;     // Jog
// OPMODE value in which writing J starts a jog (see WriteDigitalJog).
constexpr int kOpmodeDigitalVelocity = 0;

// Default timings, kept short so tests run quickly; SimDriveOptions::realistic selects the longer
// set below, and any single field can still be overridden.
constexpr SimDriveDurations kShortDurations{.saveNv = 300ms,
                                            .loadNv = 200ms,
                                            .factoryDefaults = 200ms,
                                            .coldStart = 300ms,
                                            .eraseMotionTasks = 200ms,
                                            .resetFaults = 50ms,
                                            .firmwareRequest = 200ms,
                                            .firmwareRestart = 300ms};
constexpr SimDriveDurations kRealisticDurations{.saveNv = 10s,
                                                .loadNv = 3s,
                                                .factoryDefaults = 4s,
                                                .coldStart = 6s,
                                                .eraseMotionTasks = 8s,
                                                .resetFaults = 500ms,
                                                .firmwareRequest = 16s,
                                                .firmwareRestart = 6s};

// Only even registers start a PDID, so register 360 gives PDID 180 and register 361 gives nothing;
// PDID 0 and numbers at or beyond the table size are refused as well.
std::optional<int> PdidOfRegister(uint16_t reg) {
  if (reg % kRegistersPerPdid != 0) return std::nullopt;
  const int pdid = reg / kRegistersPerPdid;
  if (pdid < 1 || pdid >= kPdidTableSize) return std::nullopt;
  return pdid;
}

// Copies the first count bytes, which answers echo (address, function, and for commands the
// sub-command); callers check the request length before calling it.
Bytes Head(std::span<const uint8_t> request, size_t count) { return Bytes(request.begin(), request.begin() + count); }

void PutValue(Bytes& out, const CPDIDValue& value) { out.insert(out.end(), value.Data().begin(), value.Data().end()); }

// Writes a fixed 24-byte field: a 30-character name is cut to 23 bytes plus 1 zero, and a
// 5-character name gets 19 zeros.
void PutName(Bytes& out, std::string_view name) {
  const size_t length = std::min(name.size(), kNameFieldSize - 1);
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
  out.insert(out.end(), kNameFieldSize - length, 0);
}

// Status variables carry velocities and currents as float bit patterns; a value of any other type
// reports 0 rather than being reinterpreted.
uint32_t FloatBits(const CPDIDValue& value) { return value.Type() == kTypeFloat ? value.Long() : 0; }

bool IsFirmwareFunction(uint8_t function) { return function == kDownloadRequest || function == kDownload; }

}  // namespace

// Starts from the short or realistic table and replaces only the fields the options set; for
// example realistic with saveNv = 1s gives a 1 s save and keeps the 3 s load.
SimDriveDurations SimDriveOptions::Durations() const {
  auto d = realistic ? kRealisticDurations : kShortDurations;
  const auto apply = [](std::chrono::milliseconds& field, const std::optional<std::chrono::milliseconds>& given) {
    if (given) field = *given;
  };
  apply(d.saveNv, saveNv);
  apply(d.loadNv, loadNv);
  apply(d.factoryDefaults, factoryDefaults);
  apply(d.coldStart, coldStart);
  apply(d.eraseMotionTasks, eraseMotionTasks);
  apply(d.resetFaults, resetFaults);
  apply(d.firmwareRequest, firmwareRequest);
  apply(d.firmwareRestart, firmwareRestart);
  return d;
}

// The recorder gets a reference to this drive and reads parameters back through the locking
// accessors further down.
CSimDrive::CSimDrive(SimDriveOptions options)
    : m_address(options.address),
      m_durations(options.Durations()),
      m_clock(std::move(options.clock)),
      m_recorder(*this) {}

CSimDrive::~CSimDrive() = default;

// ---- tables -------------------------------------------------------------------------

std::span<const CSimDrive::FunctionEntry> CSimDrive::Functions() {
  // Searched linearly by Dispatch; a code not listed answers kIllegalFunction. The firmware codes
  // are absent because RouteOf sends them to DispatchFirmware.
  static constexpr FunctionEntry kTable[] = {
      {kRead, &CSimDrive::ReadRegisters},
      {kWrite, &CSimDrive::WriteRegisters},
      {kExecuteCommand, &CSimDrive::ExecuteCommand},
      {kReadDescription, &CSimDrive::ReadDescription},
      {kCommandStatus, &CSimDrive::ReportCommandStatus},
      {kListIndices, &CSimDrive::ListIndices},
      {kReadString, &CSimDrive::ReadString},
      {kWriteString, &CSimDrive::WriteString},
  };
  return kTable;
}

std::span<const CSimDrive::CommandEntry> CSimDrive::Commands() {
  // Each entry gives the sub-command byte, the exact request length and the handler. Length 3
  // means address, function and sub-command only; GetMotionTask needs 5 for its task number; 0
  // leaves the length check to the handler, as SetMotionTask does.
  static constexpr CommandEntry kTable[] = {
      {0, 3, &CSimDrive::SaveNv},
      {1, 3, &CSimDrive::LoadNv},
      {2, 3, &CSimDrive::FactoryDefaults},
      {6, 3, &CSimDrive::StatusVariables},
      {7, 0, &CSimDrive::SetMotionTask},
      {8, 5, &CSimDrive::GetMotionTask},
      {10, 3, &CSimDrive::ClearAllMotionTasks},
      {11, 3, &CSimDrive::EnableDrive},
      {12, 3, &CSimDrive::DisableDrive},
      {13, 3, &CSimDrive::ColdStart},
      {14, 3, &CSimDrive::ResetFaults},
  };
  return kTable;
}

// Function PDIDs act when written (after the usual checks of the value).
std::span<const CSimDrive::FunctionPdid> CSimDrive::FunctionPdids() {
  // WriteRegisters stores the value first and then calls the action of each entry whose PDID
  // matches, passing the value as stored.
  static constexpr FunctionPdid kTable[] = {
      {1200, &CSimDrive::WriteSaveParameter},  // Save.Parameter
      {1201, &CSimDrive::WriteFaultReset},     // Fault.Reset
      {24, &CSimDrive::WriteFaultReset},       // CLRFAULT
      {1202, &CSimDrive::WriteEnable},         // Enable
      {1204, &CSimDrive::WriteColdStart},      // Cold.Start
      {1214, &CSimDrive::WriteClearAllTasks},  // MT.Clear.All
      {1213, &CSimDrive::WriteClearTask},      // MT.Clear
      {254, &CSimDrive::WriteStop},            // STOP
      {1935, &CSimDrive::WriteDigitalJog},     // J
      {145, &CSimDrive::WriteStartJog},        // MJOG
      {1504, &CSimDrive::WriteJog},            // Jog
      {15, &CSimDrive::WriteAnalogZero},       // ANZERO1
      {322, &CSimDrive::WriteMove},            // MOVE
  };
  return kTable;
}

// PDIDs whose value is the drive's state rather than a stored number.
std::span<const CSimDrive::DerivedPdid> CSimDrive::DerivedPdids() {
  // CurrentValue checks this table before the store, so a listed PDID reads its computed value and
  // any stored number is ignored; the result is cast to int32 and made with the PDID's type from
  // the store.
  static constexpr DerivedPdid kTable[] = {
      {253, &CSimDrive::StatusWordLocked},       // STATUS
      {4, &CSimDrive::ActiveValue},              // ACTIVE
      {1202, &CSimDrive::SoftwareEnabledValue},  // Enable
      {1658, &CSimDrive::SoftwareEnabledValue},  // SWEnable(BU)
      {1200, &CSimDrive::SavingValue},           // Save.Parameter
      {1201, &CSimDrive::ResettingValue},        // Fault.Reset
      {1214, &CSimDrive::ErasingValue},          // MT.Clear.All
      {kPdidTrajectoryStatus, &CSimDrive::TrajectoryStatusValue},  // TRJSTAT
      {1502, &CSimDrive::FaultWordValue},        // Error.code
      {1503, &CSimDrive::PanicWordValue},        // Panic
      {1015, &CSimDrive::WarningWordValue},      // Warning.Code
      {1013, &CSimDrive::BaseUnitWordValue},     // BU.Error.code
      {1014, &CSimDrive::OptionCardWordValue},   // OC.Error.code
      {1203, &CSimDrive::InhibitsLocked},        // Enable.Error.Code
      {1661, &CSimDrive::InhibitsLocked},        // EnInhibits(BU)
      {1403, &CSimDrive::SwitchValue},           // OC.setup.SW3
      {1653, &CSimDrive::BaseUnitDriveStatusValue},  // DriveStatus(BU)
      {1626, &CSimDrive::BaseUnitStatusGroupValue},  // StatusGroup(BU)
  };
  return kTable;
}

// ---- the line -----------------------------------------------------------------------

std::optional<std::vector<uint8_t>> CSimDrive::Handle(std::span<const uint8_t> request) {
  // Without at least the address and function bytes there is no answer at all.
  if (request.size() < 2) return std::nullopt;
  // One time stamp serves the whole request, so the drive and the recorder see the same moment.
  const auto now = Now();
  // The recorder reads the drive back, so it runs with the drive's state brought up to date
  // but without the lock.
  bool resetRecorder = false;
  {
    std::lock_guard lock(m_mutex);
    Advance(now);
    // Restart only sets this flag under the lock; the recorder reset happens just below, outside
    // it, because the recorder calls back into the locking accessors.
    resetRecorder = std::exchange(m_recorderResetPending, false);
  }
  if (resetRecorder) m_recorder.Reset();
  m_recorder.AdvanceTo(now);

  Reply reply;
  Route route = Route::kSilent;
  {
    std::lock_guard lock(m_mutex);
    // Advanced again under the second lock, since another thread may have changed state while the
    // lock was released.
    Advance(now);
    route = RouteOf(request, now);
    // Handlers build the reply under the lock; motor effects are only recorded in reply.motor and
    // carried out after the lock is released.
    if (route == Route::kDrive) reply = Dispatch(request, now);
    if (route == Route::kFirmware) reply = DispatchFirmware(request, now);
  }
  // A silent drive gives the caller no answer at all, as a station on a bus that does not respond.
  if (route == Route::kSilent) return std::nullopt;
  // Recorder commands are answered by the recorder itself, outside the drive's lock.
  if (route == Route::kRecorder) return m_recorder.Handle(request);
  // The recorder runs the motor model, so stop, jog and move requests from function PDIDs are
  // forwarded to it here, with no lock held.
  if (reply.motor.kind == MotorCall::kStop) m_recorder.Stop();
  if (reply.motor.kind == MotorCall::kJog) m_recorder.SetJogVelocity(reply.motor.rpm);
  if (reply.motor.kind == MotorCall::kMove) m_recorder.StartMove(reply.motor.rpm, reply.motor.ms);
  // A reply with a delay, such as the firmware download request, is held back that long; if
  // Interrupt wakes the wait, the request gets no answer.
  if (reply.delay > SimClock::duration::zero()) {
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_for(lock, reply.delay, [this] { return m_interrupted; })) return std::nullopt;
  }
  return reply.frame;
}

// Order matters: silence after a restart beats everything, firmware frames to kFirmwareAddress are
// taken even in download mode, and in download mode the drive's own address stays silent.
CSimDrive::Route CSimDrive::RouteOf(Request request, SimClock::time_point now) const {
  if (SilentLocked(now)) return Route::kSilent;
  const uint8_t address = request[0];
  const uint8_t function = request[1];
  // Firmware always comes to its own address, whatever the drive's.
  if (address == kFirmwareAddress && IsFirmwareFunction(function)) return Route::kFirmware;
  if (address != m_address || m_downloadMode) return Route::kSilent;
  // Execute-command frames whose sub-command the recorder claims go to the recorder; every other
  // sub-command stays with the drive.
  if (function == kExecuteCommand && request.size() >= 3 && CSimRecorder::Handles(request[2])) return Route::kRecorder;
  return Route::kDrive;
}

// Linear search of Functions(); the handler runs with the lock held.
CSimDrive::Reply CSimDrive::Dispatch(Request request, SimClock::time_point now) {
  for (const auto& entry : Functions())
    if (entry.function == request[1]) return (this->*entry.handler)(request, now);
  return {Exception(request, kIllegalFunction)};
}

CSimDrive::Reply CSimDrive::DispatchFirmware(Request request, SimClock::time_point now) {
  // Only the two firmware codes reach here, so anything that is not a download request is treated
  // as a package.
  return request[1] == kDownloadRequest ? DownloadRequest(request, now) : DownloadPackage(request, now);
}

// ---- time ---------------------------------------------------------------------------

void CSimDrive::Advance(SimClock::time_point now) {
  // Called with the lock held at the start of every request and inspection. A drive that is no
  // longer enabled drops any running move's end time. The timed operation's effect lands at the
  // first Advance after its deadline, not at the deadline itself.
  m_lastAdvance = now;
  if (!EnabledLocked()) m_moveEnd = {};
  if (m_busy && now >= m_busy->until) {
    const auto operation = m_busy->operation;
    m_busy.reset();
    Complete(operation);
  }
}

void CSimDrive::Complete(Operation operation) {
  // A save commits the snapshot taken when it started, so values written while the save runs are
  // not part of it.
  switch (operation) {
    case Operation::kSaveNv: m_parameters.CommitToNonVolatile(m_saveSnapshot); break;
    case Operation::kLoadNv: m_parameters.LoadFromNonVolatile(); break;
    case Operation::kFactoryDefaults: m_parameters.RestoreFactoryDefaults(); break;
    case Operation::kEraseMotionTasks: m_tasks.ClearEeprom(); break;
    // A fault reset clears every fault word except panics, which survive it; only ClearFaults or a
    // restart clear panics.
    case Operation::kResetFaults: {
      const uint32_t panics = m_faults.panics;
      m_faults = {};
      m_faults.panics = panics;
      break;
    }
  }
}

// Only one timed operation at a time: returns false while another runs, which callers answer with
// kCommandInExecution. A save started at t = 0 with 300 ms keeps the drive busy until the first
// Advance at or after t = 300 ms.
bool CSimDrive::StartOperation(Operation operation, SimClock::duration duration, SimClock::time_point now) {
  if (m_busy) return false;
  m_busy = BusyOperation{operation, now + duration};
  return true;
}

// Models a boot: parameters go through Boot, RAM motion tasks are lost, faults and the software
// enable clear, and any running operation and firmware session are dropped. The drive answers
// nothing for the silence period and lands in download mode when asked.
void CSimDrive::Restart(SimClock::time_point now, SimClock::duration silence, bool intoDownloadMode) {
  m_parameters.Boot();
  m_tasks.ClearRam();
  m_faults = {};
  m_softwareEnabled = false;
  m_coldStartRequired = false;
  m_busy.reset();
  m_firmware.reset();
  m_downloadMode = intoDownloadMode;
  m_silentUntil = now + silence;
  // The recorder itself is reset by the next Handle, outside the lock.
  m_recorderResetPending = true;
}

bool CSimDrive::SilentLocked(SimClock::time_point now) const { return now < m_silentUntil; }

// Enabled needs the hardware and software enable, normal rather than download mode, and a drive
// that is no longer silent after a restart; it reads the clock itself rather than taking the
// request's time.
bool CSimDrive::EnabledLocked() const {
  return m_hardwareEnabled && m_softwareEnabled && !m_downloadMode && !SilentLocked(Now());
}

// Reasons an enable is refused: any nonzero fault, panic, base-unit or option-card word, or a
// running timed operation. Warnings do not inhibit.
uint32_t CSimDrive::InhibitsLocked() const {
  uint32_t reasons = 0;
  if (m_faults.faults != 0) reasons |= siminhibit::kFault;
  if (m_faults.panics != 0) reasons |= siminhibit::kPanic;
  if (m_faults.baseUnit != 0) reasons |= siminhibit::kBaseUnitFault;
  if (m_faults.optionCard != 0) reasons |= siminhibit::kOptionCardFault;
  if (m_busy) reasons |= siminhibit::kCommandInExecution;
  return reasons;
}

// Bits are set for what is missing: 0x01 hardware disabled, 0x02 software disabled, plus 0x40 when
// a changed parameter needs a save and restart; hardware on, software off and cold start needed
// give 0x42.
uint32_t CSimDrive::StatusWordLocked() const {
  return (m_hardwareEnabled ? 0 : kHardwareDisabledBit) | (m_softwareEnabled ? 0 : kSoftwareDisabledBit) |
         (m_coldStartRequired ? kColdStartRequiredBit : 0);
}

// Each reads 1 only while the matching operation runs, so a client can poll the function PDID
// until it drops back to 0.
uint32_t CSimDrive::SavingValue() const { return m_busy && m_busy->operation == Operation::kSaveNv ? 1 : 0; }
uint32_t CSimDrive::ResettingValue() const { return m_busy && m_busy->operation == Operation::kResetFaults ? 1 : 0; }
uint32_t CSimDrive::ErasingValue() const { return m_busy && m_busy->operation == Operation::kEraseMotionTasks ? 1 : 0; }
uint32_t CSimDrive::SwitchValue() const { return m_downloadSwitch ? kDownloadSwitchBit : 0; }

// Busy flag 0x8000 ORed with the running operation's enum value, or 0 when idle.
uint16_t CSimDrive::CommandStatusLocked() const {
  return m_busy ? static_cast<uint16_t>(kBusyStatusFlag | static_cast<uint8_t>(m_busy->operation)) : 0;
}

CPDIDValue CSimDrive::CurrentValue(int pdid) const {
  for (const auto& derived : DerivedPdids())
    if (derived.pdid == pdid)
      return CPDIDValue::Make(CSimParameterStore::Type(pdid), static_cast<int32_t>((this->*derived.value)()));
  return m_parameters.Value(pdid);
}

// ---- parameters ---------------------------------------------------------------------

CSimDrive::Reply CSimDrive::ReadRegisters(Request request, SimClock::time_point) {
  // A read is address, function, 2-byte register and 2-byte quantity, exactly 6 bytes; the
  // quantity must be 2 registers, so each read fetches one PDID.
  if (request.size() != 6) return {Exception(request, kIllegalDataValue)};
  const auto pdid = PdidOfRegister(GetBE16(request, 2));
  if (!pdid || !CSimParameterStore::IsNumeric(*pdid)) return {Exception(request, kIllegalDataAddress)};
  if (GetBE16(request, 4) != kRegistersPerPdid) return {Exception(request, kInvalidQuantity)};
  // Answer: echoed address and function, byte count 4, then the 4-byte value.
  Bytes answer = Head(request, 2);
  answer.push_back(kBytesPerPdid);
  PutValue(answer, CurrentValue(*pdid));
  return {answer};
}

CSimDrive::Reply CSimDrive::WriteRegisters(Request request, SimClock::time_point now) {
  // Byte 6 is the byte count and the frame must be exactly 7 header bytes plus that count, so one
  // PDID makes an 11-byte frame.
  if (request.size() < 7 || request.size() != 7 + size_t{request[6]}) return {Exception(request, kIllegalDataValue)};
  const auto pdid = PdidOfRegister(GetBE16(request, 2));
  if (!pdid || !CSimParameterStore::IsNumeric(*pdid)) return {Exception(request, kIllegalDataAddress)};
  if (GetBE16(request, 4) != kRegistersPerPdid || request[6] != kBytesPerPdid)
    return {Exception(request, kInvalidQuantity)};

  const auto bytes = request.subspan<7, 4>();
  // The previous value is kept to tell whether the write changed anything.
  const auto before = m_parameters.Value(*pdid);
  // The store validates the value: read-only answers kInvalidAddress and any other refusal
  // kIllegalDataValue, with nothing stored.
  switch (m_parameters.Write(*pdid, bytes)) {
    case CSimParameterStore::WriteResult::kDone: break;
    case CSimParameterStore::WriteResult::kReadOnly: return {Exception(request, kInvalidAddress)};
    default: return {Exception(request, kIllegalDataValue)};
  }
  const auto after = m_parameters.Value(*pdid);
  // Changing a parameter that needs a save and restart sets the cold-start-required status bit;
  // writing the same value again does not. Only a restart clears the bit.
  if ((CSimParameterStore::Attribute(*pdid) & attr::kSaveAndRestart) != 0 && after.Data() != before.Data())
    m_coldStartRequired = true;

  Reply reply;
  // An action that returns no frame leaves the normal write echo of the first 6 bytes, while its
  // delay and motor request are kept.
  for (const auto& entry : FunctionPdids())
    if (entry.pdid == *pdid) reply = (this->*entry.action)(request, after.Long(), now);
  if (!reply.frame) reply.frame = Head(request, 6);
  return reply;
}

CSimDrive::Reply CSimDrive::ReadDescription(Request request, SimClock::time_point) {
  if (request.size() != 4) return {Exception(request, kIllegalDataValue)};
  const auto pdid = PdidOfRegister(GetBE16(request, 2));
  // Existence is decided by the simulated store, while the description itself comes from the
  // shared parameter table.
  if (!pdid || CSimParameterStore::Type(*pdid) == kTypeUnknown) return {Exception(request, kIllegalDataAddress)};
  const auto description = CParameter::DescribeFromTable(static_cast<uint32_t>(*pdid));
  constexpr uint8_t kBytesFollowing = 67;  // up to the CRC
  // The 67 bytes are a 24-byte name, 1 type byte, three 4-byte values, a 4-byte attribute, a
  // 24-byte unit name and a 2-byte unit type.
  Bytes answer = Head(request, 2);
  answer.push_back(kBytesFollowing);
  PutName(answer, description.name);
  // The type is sent one below the table's type value.
  answer.push_back(static_cast<uint8_t>(description.type - 1));
  PutValue(answer, description.minimum);
  PutValue(answer, description.maximum);
  PutValue(answer, description.defaultValue);
  PutBE32(answer, description.attribute);
  PutName(answer, description.unitName);
  PutBE16(answer, static_cast<uint16_t>(description.unitType));
  return {answer};
}

// Lists known PDID numbers from the first one at or above the start, up to the requested count
// capped at 125; past the last known number the answer carries a count of 0.
CSimDrive::Reply CSimDrive::ListIndices(Request request, SimClock::time_point) {
  if (request.size() != 5) return {Exception(request, kIllegalDataValue)};
  const uint16_t first = GetBE16(request, 2);
  const size_t wanted = std::min<size_t>(request[4], kMaxIndicesPerBatch);
  const auto known = CSimParameterStore::KnownNumbers();
  // lower_bound requires KnownNumbers to be sorted ascending.
  const auto from = std::lower_bound(known.begin(), known.end(), first);
  const size_t count = std::min<size_t>(wanted, static_cast<size_t>(known.end() - from));
  Bytes answer = Head(request, 2);
  // Byte count is 2 per index, so at most 250.
  answer.push_back(static_cast<uint8_t>(count * 2));
  for (size_t i = 0; i < count; ++i) PutBE16(answer, from[static_cast<std::ptrdiff_t>(i)]);
  return {answer};
}

// String answer: a length byte and then the raw characters, with no terminator.
CSimDrive::Reply CSimDrive::ReadString(Request request, SimClock::time_point) {
  if (request.size() != 4) return {Exception(request, kIllegalDataValue)};
  const auto pdid = PdidOfRegister(GetBE16(request, 2));
  if (!pdid) return {Exception(request, kIllegalDataAddress)};
  // A numeric PDID gets its own exception, kNoStringParameter, rather than an address error.
  if (!CSimParameterStore::IsString(*pdid)) return {Exception(request, kNoStringParameter)};
  const auto text = m_parameters.String(*pdid);
  Bytes answer = Head(request, 2);
  answer.push_back(static_cast<uint8_t>(text.size()));
  answer.insert(answer.end(), text.begin(), text.end());
  return {answer};
}

CSimDrive::Reply CSimDrive::WriteString(Request request, SimClock::time_point) {
  // Byte 4 is the character count and the frame length must equal 5 plus it.
  if (request.size() < 5 || request.size() != 5 + size_t{request[4]}) return {Exception(request, kIllegalDataValue)};
  const auto pdid = PdidOfRegister(GetBE16(request, 2));
  if (!pdid) return {Exception(request, kIllegalDataAddress)};
  const auto characters = request.subspan(5);
  const std::string_view text(reinterpret_cast<const char*>(characters.data()), characters.size());
  switch (m_parameters.WriteString(*pdid, text)) {
    // Success echoes only address and function.
    case CSimParameterStore::WriteResult::kDone: return {Head(request, 2)};
    case CSimParameterStore::WriteResult::kReadOnly: return {Exception(request, kInvalidAddress)};
    case CSimParameterStore::WriteResult::kTooLong: return {Exception(request, kInvalidStringLength)};
    case CSimParameterStore::WriteResult::kBadCharacter: return {Exception(request, kInvalidStringCharacter)};
    // Any other store result, including a PDID that does not hold a string, answers
    // kNoStringParameter.
    default: return {Exception(request, kNoStringParameter)};
  }
}

CSimDrive::Reply CSimDrive::ReportCommandStatus(Request request, SimClock::time_point) {
  if (request.size() != 2) return {Exception(request, kIllegalDataValue)};
  Bytes answer = Head(request, 2);
  PutBE16(answer, CommandStatusLocked());
  return {answer};
}

// ---- commands -----------------------------------------------------------------------

CSimDrive::Reply CSimDrive::ExecuteCommand(Request request, SimClock::time_point now) {
  // The sub-command is in byte 2; an unknown one answers kUnknownCommandId, and a known one with
  // the wrong length answers kIllegalDataValue.
  if (request.size() < 3) return {Exception(request, kIllegalDataValue)};
  for (const auto& entry : Commands()) {
    if (entry.subCommand != request[2]) continue;
    if (entry.requestLength != 0 && request.size() != entry.requestLength)
      return {Exception(request, kIllegalDataValue)};
    return (this->*entry.handler)(request, now);
  }
  return {Exception(request, kUnknownCommandId)};
}

std::optional<uint8_t> CSimDrive::StartSave(SimClock::time_point now) {
  if (!StartOperation(Operation::kSaveNv, m_durations.saveNv, now)) return kCommandInExecution;
  // The snapshot is taken when the save starts, and Complete commits exactly this snapshot.
  m_saveSnapshot = m_parameters.Working();
  return std::nullopt;
}

std::optional<uint8_t> CSimDrive::StartResetFaults(SimClock::time_point now) {
  if (!StartOperation(Operation::kResetFaults, m_durations.resetFaults, now)) return kCommandInExecution;
  return std::nullopt;
}

std::optional<uint8_t> CSimDrive::StartEraseMotionTasks(SimClock::time_point now, int& erased) {
  // Refused while enabled. The count runs from task 1 upward while IsEeprom holds and reflects the
  // tasks present now; the tasks themselves are cleared only when the operation completes.
  if (EnabledLocked()) return kDriveDisableRequired;
  if (!StartOperation(Operation::kEraseMotionTasks, m_durations.eraseMotionTasks, now)) return kCommandInExecution;
  erased = 0;
  for (int number = 1; CSimMotionTasks::IsEeprom(number); ++number) erased += m_tasks.Has(number) ? 1 : 0;
  return std::nullopt;
}

// EEPROM tasks wait for the drive to be disabled and for an erase of the EEPROM to end.
std::optional<uint8_t> CSimDrive::EepromTaskRefusal(int number) const {
  // RAM tasks are never refused here.
  if (!CSimMotionTasks::IsEeprom(number)) return std::nullopt;
  if (EnabledLocked()) return kDriveDisableRequired;
  if (m_busy && m_busy->operation == Operation::kEraseMotionTasks) return kCommandInExecution;
  return std::nullopt;
}

// Clears at once rather than as a timed operation, after the number check and the EEPROM rules.
std::optional<uint8_t> CSimDrive::ClearTask(int number) {
  if (!CSimMotionTasks::IsValidNumber(number)) return kInvalidMotionTaskNumber;
  if (const auto refusal = EepromTaskRefusal(number)) return refusal;
  m_tasks.Clear(number);
  return std::nullopt;
}

// The refusal carries a data block: its length in bytes 3-4, then the inhibit reasons.
std::optional<std::vector<uint8_t>> CSimDrive::TryEnable(Request request) {
  // Only inhibits are checked, not the hardware input, so the software enable can be set with
  // hardware off while EnabledLocked still reports disabled.
  const uint32_t reasons = InhibitsLocked();
  if (reasons == 0) {
    m_softwareEnabled = true;
    return std::nullopt;
  }
  // Exception header, length 4, then the 32-bit reasons; a fault with a save running gives kFault
  // | kCommandInExecution.
  Bytes answer = Exception(request, kEnableDriveRejected);
  PutBE16(answer, 4);
  PutBE32(answer, reasons);
  return answer;
}

CSimDrive::Reply CSimDrive::SaveNv(Request request, SimClock::time_point now) {
  // Acknowledged as soon as the save starts; its end shows in the command status, or in
  // Save.Parameter reading 0 again.
  if (const auto refusal = StartSave(now)) return {Exception(request, *refusal)};
  return {Head(request, 3)};
}

CSimDrive::Reply CSimDrive::LoadNv(Request request, SimClock::time_point now) {
  if (!StartOperation(Operation::kLoadNv, m_durations.loadNv, now)) return {Exception(request, kCommandInExecution)};
  return {Head(request, 3)};
}

// The whole configuration changes under the motor: the drive disables first.
CSimDrive::Reply CSimDrive::FactoryDefaults(Request request, SimClock::time_point now) {
  if (!StartOperation(Operation::kFactoryDefaults, m_durations.factoryDefaults, now))
    return {Exception(request, kCommandInExecution)};
  // Disable runs only once the operation has been accepted; a refusal leaves the enable state
  // alone.
  Disable();
  return {Head(request, 3)};
}

CSimDrive::Reply CSimDrive::StatusVariables(Request request, SimClock::time_point) {
  // Fourteen 32-bit words in a fixed order; the answer is the 3-byte header, byte count 56, then
  // each word big-endian.
  const uint32_t variables[14] = {
      m_parameters.Value(kPdidPositionFeedback).Long(),
      m_parameters.Value(kPdidPositionCommand).Long(),
      FloatBits(m_parameters.Value(kPdidCurrentCommand)),
      FloatBits(m_parameters.Value(kPdidVelocityCommand)),
      FloatBits(m_parameters.Value(kPdidVelocity)),
      m_hardwareEnabled ? 0u : 1u,  // the hardware enable input reads low when present
      StatusWordLocked(),
      m_faults.panics,
      m_faults.faults,
      m_parameters.Value(kPdidDigitalInputs).Long(),
      m_parameters.Value(kPdidTrajectoryStatus).Long(),
      m_faults.baseUnit,
      m_faults.optionCard,
      m_faults.warnings,
  };
  Bytes answer = Head(request, 3);
  PutBE16(answer, static_cast<uint16_t>(sizeof variables));
  for (uint32_t v : variables) PutBE32(answer, v);
  return {answer};
}

CSimDrive::Reply CSimDrive::SetMotionTask(Request request, SimClock::time_point) {
  // Header is address, function, sub-command and a 2-byte record size that must equal kRecordSize;
  // the record follows it.
  constexpr size_t kHeader = 5;
  if (request.size() < kHeader) return {Exception(request, kIllegalDataValue)};
  if (GetBE16(request, 3) != CSimMotionTasks::kRecordSize) return {Exception(request, kInvalidQuantity)};
  if (request.size() != kHeader + CSimMotionTasks::kRecordSize) return {Exception(request, kIllegalDataValue)};
  const auto record = request.subspan<kHeader, CSimMotionTasks::kRecordSize>();
  const int number = CSimMotionTasks::NumberOf(record);
  if (!CSimMotionTasks::IsValidNumber(number)) return {Exception(request, kInvalidMotionTaskNumber)};
  const int next = CSimMotionTasks::NextTaskOf(record);
  // A next-task number is checked only for a defined record, and 0 means no next task.
  if (CSimMotionTasks::IsDefined(record) && next != 0 && !CSimMotionTasks::IsValidNumber(next))
    return {Exception(request, kInvalidNextMotionTaskNumber)};
  // The task number inside the record decides the EEPROM rules.
  if (const auto refusal = EepromTaskRefusal(number)) return {Exception(request, *refusal)};
  m_tasks.Set(record);
  return {Head(request, 3)};
}

CSimDrive::Reply CSimDrive::GetMotionTask(Request request, SimClock::time_point) {
  // Task number is in bytes 3-4; the table fixes the length at 5. Has is not checked, so a valid
  // number with no task still answers the record Get returns.
  const int number = GetBE16(request, 3);
  if (!CSimMotionTasks::IsValidNumber(number)) return {Exception(request, kInvalidMotionTaskNumber)};
  const auto record = m_tasks.Get(number);
  Bytes answer = Head(request, 3);
  PutBE16(answer, CSimMotionTasks::kRecordSize);
  answer.insert(answer.end(), record.begin(), record.end());
  return {answer};
}

// Answers with the number of EEPROM tasks that the erase removes.
CSimDrive::Reply CSimDrive::ClearAllMotionTasks(Request request, SimClock::time_point now) {
  int erased = 0;
  if (const auto refusal = StartEraseMotionTasks(now, erased)) return {Exception(request, *refusal)};
  Bytes answer = Head(request, 3);
  // Count of the EEPROM tasks present when the erase started.
  PutBE16(answer, static_cast<uint16_t>(erased));
  return {answer};
}

CSimDrive::Reply CSimDrive::EnableDrive(Request request, SimClock::time_point) {
  // A refusal carries the inhibit reasons; success echoes the 3-byte header.
  if (auto refusal = TryEnable(request)) return {std::move(*refusal)};
  return {Head(request, 3)};
}

CSimDrive::Reply CSimDrive::DisableDrive(Request request, SimClock::time_point) {
  // Always acknowledged, whatever the enable state was.
  Disable();
  return {Head(request, 3)};
}

// Answers first; the restart takes effect behind the answer, and the drive is silent
// until it is over.
CSimDrive::Reply CSimDrive::ColdStart(Request request, SimClock::time_point now) {
  // The download switch decides whether the restart lands in download mode.
  Restart(now, m_durations.coldStart, m_downloadSwitch);
  return {Head(request, 3)};
}

CSimDrive::Reply CSimDrive::ResetFaults(Request request, SimClock::time_point now) {
  if (const auto refusal = StartResetFaults(now)) return {Exception(request, *refusal)};
  return {Head(request, 3)};
}

// ---- function PDIDs: an empty reply means "answer the write as usual" ---------------

CSimDrive::Reply CSimDrive::WriteSaveParameter(Request request, uint32_t value, SimClock::time_point now) {
  // Writing 0 only stores the value; a nonzero value starts the save, and a refusal replaces the
  // write echo.
  if (value == 0) return {};
  if (const auto refusal = StartSave(now)) return {Exception(request, *refusal)};
  return {};
}

CSimDrive::Reply CSimDrive::WriteFaultReset(Request request, uint32_t value, SimClock::time_point now) {
  if (value == 0) return {};
  if (const auto refusal = StartResetFaults(now)) return {Exception(request, *refusal)};
  return {};
}

// Writing 0 disables; nonzero tries the enable and may answer with the inhibit-reason refusal
// instead of the echo.
CSimDrive::Reply CSimDrive::WriteEnable(Request request, uint32_t value, SimClock::time_point) {
  if (value == 0) {
    Disable();
    return {};
  }
  if (auto refusal = TryEnable(request)) return {std::move(*refusal)};
  return {};
}

CSimDrive::Reply CSimDrive::WriteColdStart(Request request, uint32_t value, SimClock::time_point now) {
  if (value == 0) return {};
  Restart(now, m_durations.coldStart, m_downloadSwitch);
  // The echo is built here; Restart silences only later requests, so this answer still goes out.
  return {Head(request, 6)};
}

CSimDrive::Reply CSimDrive::WriteClearAllTasks(Request request, uint32_t value, SimClock::time_point now) {
  if (value == 0) return {};
  int erased = 0;
  // The erased count is not returned through a PDID write; the plain echo is sent.
  if (const auto refusal = StartEraseMotionTasks(now, erased)) return {Exception(request, *refusal)};
  return {};
}

CSimDrive::Reply CSimDrive::WriteClearTask(Request request, uint32_t value, SimClock::time_point) {
  if (value == 0) return {};
  // The written value is the task number, and ClearTask's refusal becomes the exception.
  if (const auto refusal = ClearTask(static_cast<int>(value))) return {Exception(request, *refusal)};
  return {};
}

CSimDrive::Reply CSimDrive::WriteStop(Request, uint32_t value, SimClock::time_point) {
  if (value == 0) return {};
  // Drops the move's end time and asks the recorder to stop the motor after the lock is released.
  m_moveEnd = {};
  return {std::nullopt, {}, {MotorCall::kStop}};
}

// In digital velocity mode J is the jog setpoint itself.
CSimDrive::Reply CSimDrive::WriteDigitalJog(Request, uint32_t, SimClock::time_point) {
  // Outside digital velocity mode writing J has no motor effect; the jog speed is read back from
  // the store as just written.
  if (static_cast<int>(m_parameters.Number(kPdidOpmode)) != kOpmodeDigitalVelocity) return {};
  return {std::nullopt, {}, {MotorCall::kJog, m_parameters.Number(kPdidJogSetpoint)}};
}

// The other modes jog at VJOG once MJOG is set.
CSimDrive::Reply CSimDrive::WriteStartJog(Request, uint32_t value, SimClock::time_point) {
  if (value == 0) return {};
  return {std::nullopt, {}, {MotorCall::kJog, m_parameters.Number(kPdidJogVelocity)}};
}

// There is no zero check, so writing 0 sends a jog of 0 rpm.
CSimDrive::Reply CSimDrive::WriteJog(Request, uint32_t, SimClock::time_point) {
  return {std::nullopt, {}, {MotorCall::kJog, m_parameters.Number(kPdidDriveJog)}};
}

// MOVE starts a defined task in motion task mode on an enabled drive: the motor runs at the
// task's velocity for as long as the distance takes (user units per revolution PGEARI/PGEARO;
// an absolute task's distance is taken from the present position).
CSimDrive::Reply CSimDrive::WriteMove(Request request, uint32_t value, SimClock::time_point now) {
  constexpr int kMotionTaskMode = 8;
  constexpr double kLongestMoveMs = 3600.0 * 1000.0;
  // Only the low 16 bits of the written value name the task.
  const int number = static_cast<int>(value & 0xFFFF);
  if (!CSimMotionTasks::IsValidNumber(number)) return {Exception(request, kInvalidMotionTaskNumber)};
  // An undefined task is refused outright, before the enable and mode checks, which only skip the
  // move and answer the plain echo.
  if (!m_tasks.Has(number)) return {Exception(request, kIllegalDataValue)};
  if (!EnabledLocked() || static_cast<int>(m_parameters.Number(kPdidOpmode)) != kMotionTaskMode) return {};
  const auto task = MotionTaskRecord::Decode(m_tasks.Get(number))->Fields();
  const double gearIn = m_parameters.Number(CParameter::NumberFromName("PGEARI"));
  const double gearOut = m_parameters.Number(CParameter::NumberFromName("PGEARO"));
  // User units per revolution; if either gear value is not positive it falls back to 1.
  const double unitsPerRev = gearOut > 0.0 && gearIn > 0.0 ? gearIn / gearOut : 1.0;
  double distance = static_cast<double>(task.targetPosition);
  // When none of the masked control-word bits is set, the distance becomes the target minus the
  // present position converted into user units.
  if ((task.controlWord & 0x8007) == 0) {
    // Counts per revolution is 2 to the power PRBASE, so PRBASE 20 gives 1,048,576.
    const double countsPerRev = std::ldexp(1.0, static_cast<int>(m_parameters.Number(CParameter::NumberFromName("PRBASE"))));
    // Position feedback is read as a signed 32-bit count.
    const double present = static_cast<double>(static_cast<int32_t>(m_parameters.Value(kPdidPositionFeedback).Long()));
    distance -= present / countsPerRev * unitsPerRev;
  }
  const double rpm = static_cast<double>(task.velocity);
  // Zero or negative velocity, or zero distance, starts no move and answers the plain echo.
  if (rpm <= 0.0 || distance == 0.0) return {};
  // Milliseconds = |distance| / unitsPerRev revolutions / rpm × 60000, capped at one hour; 10
  // revolutions at 600 rpm give 1000 ms.
  const double ms = std::min(std::fabs(distance) / unitsPerRev / rpm * 60000.0, kLongestMoveMs);
  // At least 1 ms, so a very short move still runs.
  const int runMs = std::max(1, static_cast<int>(ms));
  m_moveEnd = now + std::chrono::milliseconds(runMs);
  // The direction travels as the sign of the rpm handed to the recorder.
  return {std::nullopt, {}, {MotorCall::kMove, distance < 0 ? -rpm : rpm, runMs}};
}

// Auto-zero: the offset takes up what the analog input reads, so it reads 0 afterwards.
CSimDrive::Reply CSimDrive::WriteAnalogZero(Request, uint32_t value, SimClock::time_point) {
  constexpr int kAnalogInput = 9;    // ANIN1
  constexpr int kAnalogOffset = 11;  // ANOFF1
  if (value == 0) return {};
  // An offset of 0.1 with the input reading 0.3 leaves an offset of -0.2 and an input of 0.
  m_parameters.StoreNumber(kAnalogOffset, m_parameters.Number(kAnalogOffset) - m_parameters.Number(kAnalogInput));
  m_parameters.StoreNumber(kAnalogInput, 0);
  return {};
}

// ---- firmware -----------------------------------------------------------------------

// The drive leaves normal operation, erases its flash and only then acknowledges.
CSimDrive::Reply CSimDrive::DownloadRequest(Request request, SimClock::time_point) {
  // 12-byte request: image size in bytes 2-5, package count in bytes 6-7; refused while enabled.
  if (request.size() != 12) return {Exception(request, kIllegalDataValue)};
  if (EnabledLocked()) return {Exception(request, kDriveDisableRequired)};
  const uint32_t size = GetBE32(request, 2);
  const uint16_t packages = GetBE16(request, 6);
  // The count must be at least 1, no more than the byte count, and able to carry the image at 249
  // bytes each; 1000 bytes need at least 5 packages, since 4 × 249 = 996.
  if (size == 0 || packages == 0 || packages > size || uint64_t{packages} * kMaxFirmwarePackage < size)
    return {Exception(request, kIllegalDataValue)};
  Disable();
  // Any running timed operation is dropped without its effect.
  m_busy.reset();
  m_downloadMode = true;
  m_firmware = FirmwareSession{size, packages, 1, {}, {}};
  // The acknowledgement is delayed by firmwareRequest, standing for the flash erase; Handle waits
  // that long before answering.
  return {Head(request, 2), m_durations.firmwareRequest};
}

// Packages must come in order; the last one's answer to a retry is the same answer. After
// the last package the new firmware starts, in normal operation.
CSimDrive::Reply CSimDrive::DownloadPackage(Request request, SimClock::time_point now) {
  // Package number in bytes 2-3, payload length in byte 4, and the frame must be exactly 5 bytes
  // plus that length.
  if (request.size() < 5 || request.size() != 5 + size_t{request[4]}) return {Exception(request, kIllegalDataValue)};
  // Packages without a download request are refused.
  if (!m_firmware) return {Exception(request, kInvalidPackageNumber)};
  auto& session = *m_firmware;
  const uint16_t number = GetBE16(request, 2);
  const auto data = request.subspan(5);
  // A retry of the package just accepted (number one below the next expected, same bytes) is
  // acknowledged again without being appended twice.
  const bool repeat = !session.lastPackage.empty() && number + 1 == session.nextPackage &&
                      std::equal(data.begin(), data.end(), session.lastPackage.begin(), session.lastPackage.end());
  if (repeat) return {Head(request, 4)};
  if (number != session.nextPackage) return {Exception(request, kInvalidPackageNumber)};
  // Set by RefuseFirmwarePackage; checked only once the package number is in order.
  if (number == m_refusedPackage) return {Exception(request, m_refusedPackageCode)};
  const size_t total = session.image.size() + data.size();
  const bool last = number == session.packages;
  // Each package holds 1 to 249 bytes, the running total may not exceed the announced size, and
  // the last package must end exactly at it.
  if (data.empty() || data.size() > kMaxFirmwarePackage || total > session.size || (last && total != session.size))
    return {Exception(request, kInvalidQuantity)};
  session.image.insert(session.image.end(), data.begin(), data.end());
  session.lastPackage.assign(data.begin(), data.end());
  ++session.nextPackage;
  if (last) {
    // The received image becomes the stored firmware image, and the drive restarts into normal
    // operation after firmwareRestart of silence.
    m_firmwareImage = std::move(session.image);
    Restart(now, m_durations.firmwareRestart, false);
  }
  return {Head(request, 4)};
}

// ---- what the recorder sees ---------------------------------------------------------

double CSimDrive::Parameter(int pdid) const {
  // Accessors for the recorder take the lock themselves, which is why Handle calls the recorder
  // without holding it.
  std::lock_guard lock(m_mutex);
  return CSimParameterStore::NumberOf(CurrentValue(pdid));
}

// Measured values go straight into the store, with no write checks and no function-PDID actions.
void CSimDrive::SetMeasured(int pdid, double value) {
  std::lock_guard lock(m_mutex);
  m_parameters.StoreNumber(pdid, value);
}

bool CSimDrive::IsEnabled() const {
  std::lock_guard lock(m_mutex);
  return EnabledLocked();
}

int CSimDrive::OperatingMode() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_parameters.Number(kPdidOpmode));
}

// ---- hooks --------------------------------------------------------------------------

void CSimDrive::RaiseDisabling(uint32_t SimFaultWords::*word, uint32_t bits) {
  // Adds bits to one fault word; nonzero bits also disable the drive, and the word then inhibits
  // enabling until faults are cleared.
  std::lock_guard lock(m_mutex);
  m_faults.*word |= bits;
  if (bits != 0) Disable();
}

void CSimDrive::RaiseFault(uint32_t bits) { RaiseDisabling(&SimFaultWords::faults, bits); }
void CSimDrive::RaisePanic(uint32_t bits) { RaiseDisabling(&SimFaultWords::panics, bits); }
void CSimDrive::RaiseBaseUnitFault(uint32_t bits) { RaiseDisabling(&SimFaultWords::baseUnit, bits); }
void CSimDrive::RaiseOptionCardFault(uint32_t bits) { RaiseDisabling(&SimFaultWords::optionCard, bits); }

// Warnings neither disable the drive nor inhibit enabling.
void CSimDrive::RaiseWarning(uint32_t bits) {
  std::lock_guard lock(m_mutex);
  m_faults.warnings |= bits;
}

// Clears every word at once, panics included, with no timed operation.
void CSimDrive::ClearFaults() {
  std::lock_guard lock(m_mutex);
  m_faults = {};
}

void CSimDrive::SetHardwareEnable(bool enabled) {
  std::lock_guard lock(m_mutex);
  m_hardwareEnabled = enabled;
}

void CSimDrive::SetDownloadSwitch(bool down) {
  std::lock_guard lock(m_mutex);
  m_downloadSwitch = down;
}

// The same restart as a cold start, including the download switch.
void CSimDrive::PowerCycle() {
  std::lock_guard lock(m_mutex);
  Restart(Now(), m_durations.coldStart, m_downloadSwitch);
}

// One package number at a time; a later call replaces the earlier one.
void CSimDrive::RefuseFirmwarePackage(uint16_t number, uint8_t exceptionCode) {
  std::lock_guard lock(m_mutex);
  m_refusedPackage = number;
  m_refusedPackageCode = exceptionCode;
}

// Sets the flag under the lock, then wakes any Handle waiting out a reply delay, which then
// returns no answer.
void CSimDrive::Interrupt() {
  {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
  }
  m_wake.notify_all();
}

// ---- inspection ---------------------------------------------------------------------

SimFaultWords CSimDrive::Faults() {
  // Each inspection method advances time first, so a finished operation's effect is already
  // visible.
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return m_faults;
}

uint32_t CSimDrive::StatusWord() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return StatusWordLocked();
}

uint32_t CSimDrive::EnableInhibits() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return InhibitsLocked();
}

bool CSimDrive::IsSoftwareEnabled() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return m_softwareEnabled;
}

bool CSimDrive::IsHardwareEnabled() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return m_hardwareEnabled;
}

bool CSimDrive::IsSilent() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return SilentLocked(Now());
}

bool CSimDrive::InDownloadMode() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return m_downloadMode;
}

uint16_t CSimDrive::CommandStatus() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return CommandStatusLocked();
}

CPDIDValue CSimDrive::Value(int pdid) {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return CurrentValue(pdid);
}

CPDIDValue CSimDrive::NonVolatileValue(int pdid) {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  // Non-numeric PDIDs give an empty value.
  return CSimParameterStore::IsNumeric(pdid) ? m_parameters.NonVolatile().values[static_cast<size_t>(pdid)]
                                             : CPDIDValue{};
}

std::string CSimDrive::String(int pdid) {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  return std::string(m_parameters.String(pdid));
}

std::optional<CSimMotionTasks::Record> CSimDrive::MotionTask(int number) {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  // A missing task gives nullopt here, unlike GetMotionTask, which answers a record for any valid
  // number.
  if (!m_tasks.Has(number)) return std::nullopt;
  return m_tasks.Get(number);
}

std::vector<uint8_t> CSimDrive::FirmwareImage() {
  std::lock_guard lock(m_mutex);
  Advance(Now());
  // Returns a copy of the image from the last completed download.
  return m_firmwareImage;
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "params/PDIDValue.h"
#include "sim/SimDriveState.h"
#include "sim/SimLine.h"
#include "sim/SimMotionTasks.h"
#include "sim/SimParameterStore.h"
#include "sim/SimRecorder.h"

// How long the drive stays busy with each long operation.
struct SimDriveDurations {
  std::chrono::milliseconds saveNv;
  std::chrono::milliseconds loadNv;
  std::chrono::milliseconds factoryDefaults;
  std::chrono::milliseconds coldStart;  // silent while it reboots
  std::chrono::milliseconds eraseMotionTasks;
  std::chrono::milliseconds resetFaults;
  std::chrono::milliseconds firmwareRequest;  // before "Download Request" is acknowledged
  std::chrono::milliseconds firmwareRestart;  // silent after the last firmware package
};

struct SimDriveOptions {
  uint8_t address = 1;
  // Short busy periods (tens to a few hundred ms) for tests; with realistic, the times a
  // real drive takes (save 10 s, load 3 s, factory defaults 4 s, cold start 6 s, erase
  // motion tasks 8 s, firmware request 16 s, restart after firmware 6 s).
  bool realistic = false;
  // Any of these given wins over the choice above.
  std::optional<std::chrono::milliseconds> saveNv;
  std::optional<std::chrono::milliseconds> loadNv;
  std::optional<std::chrono::milliseconds> factoryDefaults;
  std::optional<std::chrono::milliseconds> coldStart;
  std::optional<std::chrono::milliseconds> eraseMotionTasks;
  std::optional<std::chrono::milliseconds> resetFaults;
  std::optional<std::chrono::milliseconds> firmwareRequest;
  std::optional<std::chrono::milliseconds> firmwareRestart;
  // Where the drive reads the time; the steady clock when empty. Tests step it by hand.
  std::function<SimClock::time_point()> clock;

  SimDriveDurations Durations() const;
};

// The drive's five fault words, as "Get Status Variables" reports them.
struct SimFaultWords {
  uint32_t faults = 0;
  uint32_t panics = 0;
  uint32_t warnings = 0;
  uint32_t baseUnit = 0;
  uint32_t optionCard = 0;
};

// Why the drive refuses to enable: the data block of its "Enable drive rejected" answer
// (4 bytes, big-endian) and the value of Enable.Error.Code.
namespace siminhibit {
inline constexpr uint32_t kFault = 0x01;
inline constexpr uint32_t kPanic = 0x02;
inline constexpr uint32_t kBaseUnitFault = 0x04;
inline constexpr uint32_t kOptionCardFault = 0x08;
inline constexpr uint32_t kCommandInExecution = 0x10;
}  // namespace siminhibit

// The drive on the slave side of the line, decoding every request on its own.
//
// Refusals: an unknown function gets exception 1; a register that holds no parameter
// (odd, or a PDID the table lacks) 2; a request whose length does not fit its function's
// layout, or a value outside the PDID's limits, 3; a register count other than 2 (or a byte
// count other than 4), and firmware packages that overrun or fall short of the announced
// image, 10; a write to a read-only PDID 11; out-of-order firmware packages 12; a long
// operation while another runs, and EEPROM tasks during an erase, 13; an unknown
// sub-command 14; EEPROM motion tasks (1..180) changed while enabled, or firmware requested
// while enabled, 15; invalid task numbers 16 and next-task numbers 17; enabling while
// faulted or busy 18, with the inhibit reasons as its data block; string requests on other
// PDIDs 32; strings over 32 characters 35 and with characters outside printable ASCII 36.
//
// Busy operations show in "Command Status" as 0x8000 + the sub-command that started them
// (0 for a save), 0 when idle. Panics survive "Reset faults and warnings" and clear with a
// restart; a fault or panic disables the drive, and so does "Set factory defaults". Writing a
// save-and-restart PDID sets bit 6 ("cold start required") of the status word (STATUS and
// status variable 7, whose bits 0 and 1 are hardware and software disabled) until the next
// restart. Status variables 1-4 are PFB, Position.Command, Current.Command and VCMD, 5 is V
// (float bits), 6 the hardware enable input (1 when absent), 10 Digital.Inputs, 11 TRJSTAT.
//
// Thread-safe: Handle runs on the line's thread (one caller at a time) while the hooks and
// accessors may be called from any other. The recorder is called without the lock held,
// since it reads the drive back through ISimDriveState.
class CSimDrive : public ISimResponder, public ISimDriveState {
 public:
  static constexpr uint8_t kFirmwareAddress = 2;

  explicit CSimDrive(SimDriveOptions options = {});
  ~CSimDrive() override;
  CSimDrive(const CSimDrive&) = delete;
  CSimDrive& operator=(const CSimDrive&) = delete;

  std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> request) override;

  double Parameter(int pdid) const override;
  void SetMeasured(int pdid, double value) override;
  bool IsEnabled() const override;
  int OperatingMode() const override;

  // Conditions raised from outside (tests, demonstrations); bits are ORed into their word.
  void RaiseFault(uint32_t bits);
  void RaiseWarning(uint32_t bits);
  void RaisePanic(uint32_t bits);
  void RaiseBaseUnitFault(uint32_t bits);
  void RaiseOptionCardFault(uint32_t bits);
  void ClearFaults();  // every word, panics included
  void SetHardwareEnable(bool enabled);
  // Option card switch S13-4: when down, the drive starts into firmware download mode.
  void SetDownloadSwitch(bool down);
  // Off and on again: silent for the cold-start time, then a fresh start.
  void PowerCycle();
  // Refuses firmware package `number` with the exception code, as a drive whose flash fails
  // there would (0: accept every package again). The session stays open for a new request.
  void RefuseFirmwarePackage(uint16_t number, uint8_t exceptionCode);
  // Ends a wait in Handle at once (the line is shutting down); later waits do not happen.
  void Interrupt();

  uint8_t Address() const { return m_address; }
  const SimDriveDurations& Durations() const { return m_durations; }
  // These first finish any long operation whose time is up, as a request would.
  SimFaultWords Faults();
  uint32_t StatusWord();
  uint32_t EnableInhibits();
  bool IsSoftwareEnabled();
  bool IsHardwareEnabled();
  bool IsSilent();
  bool InDownloadMode();
  uint16_t CommandStatus();
  // The value as the drive would answer a read; type 0 for PDIDs that are not numeric.
  CPDIDValue Value(int pdid);
  CPDIDValue NonVolatileValue(int pdid);
  std::string String(int pdid);
  std::optional<CSimMotionTasks::Record> MotionTask(int number);
  // The image of the last firmware download that completed.
  std::vector<uint8_t> FirmwareImage();

 private:
  enum class Operation : uint8_t {
    kSaveNv = 0,
    kLoadNv = 1,
    kFactoryDefaults = 2,
    kEraseMotionTasks = 10,
    kResetFaults = 14,
  };
  struct BusyOperation {
    Operation operation;
    SimClock::time_point until;
  };
  struct FirmwareSession {
    uint32_t size = 0;
    uint16_t packages = 0;
    uint16_t nextPackage = 1;
    std::vector<uint8_t> image;
    std::vector<uint8_t> lastPackage;
  };
  // What a write asks of the motor, done once the lock is released.
  struct MotorCall {
    enum Kind : uint8_t { kNone, kStop, kJog, kMove } kind = kNone;
    double rpm = 0.0;
    int ms = 0;  // kMove: how long the move runs at rpm
  };
  // An answer, how long the drive works before giving it, and what it tells the motor.
  struct Reply {
    std::optional<std::vector<uint8_t>> frame;
    SimClock::duration delay{};
    MotorCall motor{};
  };
  enum class Route { kSilent, kDrive, kFirmware, kRecorder };

  using Request = std::span<const uint8_t>;
  using Handler = Reply (CSimDrive::*)(Request, SimClock::time_point);
  struct FunctionEntry {
    uint8_t function;
    Handler handler;
  };
  struct CommandEntry {
    uint8_t subCommand;
    size_t requestLength;  // 0: the handler checks it
    Handler handler;
  };
  using PdidAction = Reply (CSimDrive::*)(Request, uint32_t value, SimClock::time_point);
  struct FunctionPdid {
    int pdid;
    PdidAction action;
  };
  using DerivedValue = uint32_t (CSimDrive::*)() const;
  struct DerivedPdid {
    int pdid;
    DerivedValue value;
  };

  static std::span<const FunctionEntry> Functions();
  static std::span<const CommandEntry> Commands();
  static std::span<const FunctionPdid> FunctionPdids();
  static std::span<const DerivedPdid> DerivedPdids();

  // Everything below runs with m_mutex held.
  void Advance(SimClock::time_point now);
  void Complete(Operation operation);
  Route RouteOf(Request request, SimClock::time_point now) const;
  Reply Dispatch(Request request, SimClock::time_point now);
  Reply DispatchFirmware(Request request, SimClock::time_point now);
  bool StartOperation(Operation operation, SimClock::duration duration, SimClock::time_point now);
  void Restart(SimClock::time_point now, SimClock::duration silence, bool intoDownloadMode);
  void Disable() { m_softwareEnabled = false; }
  bool EnabledLocked() const;
  bool SilentLocked(SimClock::time_point now) const;
  uint32_t InhibitsLocked() const;
  CPDIDValue CurrentValue(int pdid) const;

  Reply ReadRegisters(Request request, SimClock::time_point now);
  Reply WriteRegisters(Request request, SimClock::time_point now);
  Reply ExecuteCommand(Request request, SimClock::time_point now);
  Reply ReadDescription(Request request, SimClock::time_point now);
  Reply ReportCommandStatus(Request request, SimClock::time_point now);
  Reply ListIndices(Request request, SimClock::time_point now);
  Reply ReadString(Request request, SimClock::time_point now);
  Reply WriteString(Request request, SimClock::time_point now);
  Reply DownloadRequest(Request request, SimClock::time_point now);
  Reply DownloadPackage(Request request, SimClock::time_point now);

  Reply SaveNv(Request request, SimClock::time_point now);
  Reply LoadNv(Request request, SimClock::time_point now);
  Reply FactoryDefaults(Request request, SimClock::time_point now);
  Reply StatusVariables(Request request, SimClock::time_point now);
  Reply SetMotionTask(Request request, SimClock::time_point now);
  Reply GetMotionTask(Request request, SimClock::time_point now);
  Reply ClearAllMotionTasks(Request request, SimClock::time_point now);
  Reply EnableDrive(Request request, SimClock::time_point now);
  Reply DisableDrive(Request request, SimClock::time_point now);
  Reply ColdStart(Request request, SimClock::time_point now);
  Reply ResetFaults(Request request, SimClock::time_point now);

  Reply WriteSaveParameter(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteFaultReset(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteEnable(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteColdStart(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteClearAllTasks(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteClearTask(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteStop(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteDigitalJog(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteStartJog(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteJog(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteAnalogZero(Request request, uint32_t value, SimClock::time_point now);
  Reply WriteMove(Request request, uint32_t value, SimClock::time_point now);

  // The parts shared by a command and its function PDID; nullopt when carried out.
  std::optional<uint8_t> StartSave(SimClock::time_point now);
  std::optional<uint8_t> StartResetFaults(SimClock::time_point now);
  std::optional<uint8_t> StartEraseMotionTasks(SimClock::time_point now, int& erased);
  std::optional<uint8_t> EepromTaskRefusal(int number) const;
  std::optional<uint8_t> ClearTask(int number);
  std::optional<std::vector<uint8_t>> TryEnable(Request request);

  uint32_t StatusWordLocked() const;
  uint32_t SoftwareEnabledValue() const { return m_softwareEnabled ? 1 : 0; }
  uint32_t ActiveValue() const { return EnabledLocked() ? 1 : 0; }
  // The base unit's outputs: its fault relay (bit 5) and its running state (bit 3).
  uint32_t BaseUnitDriveStatusValue() const {
    return (m_faults.faults | m_faults.panics | m_faults.baseUnit | m_faults.optionCard) != 0 ? 0x20 : 0;
  }
  uint32_t BaseUnitStatusGroupValue() const { return EnabledLocked() ? 0x08 : 0; }
  uint32_t SavingValue() const;
  uint32_t ResettingValue() const;
  uint32_t ErasingValue() const;
  uint32_t TrajectoryStatusValue() const { return m_lastAdvance < m_moveEnd ? 1 : 0; }
  uint32_t FaultWordValue() const { return m_faults.faults; }
  uint32_t PanicWordValue() const { return m_faults.panics; }
  uint32_t WarningWordValue() const { return m_faults.warnings; }
  uint32_t BaseUnitWordValue() const { return m_faults.baseUnit; }
  uint32_t OptionCardWordValue() const { return m_faults.optionCard; }
  uint32_t SwitchValue() const;
  uint16_t CommandStatusLocked() const;

  void RaiseDisabling(uint32_t SimFaultWords::*word, uint32_t bits);

  SimClock::time_point Now() const { return m_clock ? m_clock() : SimClock::now(); }

  const uint8_t m_address;
  const SimDriveDurations m_durations;
  const std::function<SimClock::time_point()> m_clock;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_interrupted = false;

  CSimParameterStore m_parameters;
  CSimParameterStore::ParameterSet m_saveSnapshot;
  CSimMotionTasks m_tasks;
  // A started motion task runs until then (TRJSTAT bit 0); STOP and disabling end it.
  SimClock::time_point m_moveEnd{};
  SimClock::time_point m_lastAdvance{};
  SimFaultWords m_faults;
  bool m_hardwareEnabled = true;
  bool m_softwareEnabled = false;
  bool m_coldStartRequired = false;
  std::optional<BusyOperation> m_busy;
  SimClock::time_point m_silentUntil{};
  bool m_downloadSwitch = false;
  bool m_downloadMode = false;
  std::optional<FirmwareSession> m_firmware;
  std::vector<uint8_t> m_firmwareImage;
  uint16_t m_refusedPackage = 0;
  uint8_t m_refusedPackageCode = 0;
  bool m_recorderResetPending = false;

  // Last: it is built with this drive as its view of the state above.
  CSimRecorder m_recorder;
};

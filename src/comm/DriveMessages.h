#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/MotionTaskRecord.h"
#include "params/PDIDDescription.h"
#include "params/PDIDValue.h"

// The messages the tool exchanges with a drive, as pure builders and parsers: a builder
// gives the request bytes (without CRC), the answer's shape for Transact and the text the
// history shows; a parser takes the answer as Transact gathered it (CRC included) and
// returns its fields. Parsers never read outside the given bytes: an answer too short for
// its layout gives nullopt. Only address, function code and CRC are validated (by
// Transact); other bytes a layout does not interpret are not checked here either.

namespace function {
inline constexpr uint8_t kRead = 0x03;
inline constexpr uint8_t kWrite = 0x10;
inline constexpr uint8_t kExecuteCommand = 0x41;
inline constexpr uint8_t kReadFullDescription = 0x42;
inline constexpr uint8_t kCommandStatus = 0x43;
inline constexpr uint8_t kReadListOfIndices = 0x45;
inline constexpr uint8_t kDownloadRequest = 0x47;
inline constexpr uint8_t kDownload = 0x48;
inline constexpr uint8_t kReadString = 0x64;
inline constexpr uint8_t kWriteString = 0x65;
}  // namespace function

// "Execute Command" sub-commands.
namespace command {
inline constexpr uint8_t kSaveToNonVolatile = 0;
inline constexpr uint8_t kLoadFromNonVolatile = 1;
inline constexpr uint8_t kSetFactoryDefaults = 2;
inline constexpr uint8_t kGetStatusVariables = 6;
inline constexpr uint8_t kSetMotionTask = 7;
inline constexpr uint8_t kGetMotionTask = 8;
inline constexpr uint8_t kClearAllMotionTasks = 10;
inline constexpr uint8_t kEnableDrive = 11;
inline constexpr uint8_t kDisableDrive = 12;
inline constexpr uint8_t kColdStartDrive = 13;
inline constexpr uint8_t kResetFaultsAndWarnings = 14;
inline constexpr uint8_t kSendControlVariables = 15;
inline constexpr uint8_t kScopeConfig = 16;
inline constexpr uint8_t kScopeTrigger = 18;
inline constexpr uint8_t kScopeGetRecordStatus = 20;
inline constexpr uint8_t kScopeGetFirstDataPackage = 21;
inline constexpr uint8_t kScopeGetNextDataPackage = 22;
inline constexpr uint8_t kStepFunction = 24;
}  // namespace command

// Firmware messages always go to this address and are answered from it.
inline constexpr uint8_t kFirmwareAddress = 2;
// A request without CRC fits the 256-byte frame buffer with its CRC.
inline constexpr size_t kMaxRequestBytes = 254;
// Longest character or data run of "Write String" and "Download": the frame stays within
// kMaxRequestBytes.
inline constexpr size_t kMaxPayloadBytes = 249;
// Register addresses are PDID x 2 in 16 bits.
inline constexpr int kMaxAddressablePdid = 0x7FFF;

// How long Transact keeps waiting for the first byte of an answer. The long waits come
// from the settings; the firmware request waits its time once per retry.
enum class WaitKind : uint8_t { kNone, kSetMotionTask, kDataPackage, kFirmwareRequest };

struct WaitSettings {
  int setMotionTaskMs = 400;
  int dataPackageMs = 200;
  int firmwareRequestMs = 20000;
};

int WaitMilliseconds(WaitKind kind, const WaitSettings& waits, int retries);

// Transact's view of the answer: fixedLength bytes in all when lengthFieldSize is 0;
// otherwise fixedLength header bytes, a 1- or 2-byte big-endian length N, N bytes, CRC.
struct TransactShape {
  int fixedLength = 0;
  int lengthFieldSize = 0;
  WaitKind wait = WaitKind::kNone;

  // The long waits are the ones an operator may watch and cancel.
  constexpr bool TakesWaitCallback() const { return wait != WaitKind::kNone; }
  friend constexpr bool operator==(const TransactShape&, const TransactShape&) = default;
};

// One request, ready for Transact. Fixed storage, so that polling loops allocate nothing.
class DriveRequest {
 public:
  // The description pattern's first "%d" is replaced by number.
  DriveRequest(TransactShape shape, std::string_view descriptionPattern, int number = 0);

  // False, and nothing appended, when the bytes would not fit kMaxRequestBytes.
  bool Append(std::span<const uint8_t> bytes);
  bool Append(uint8_t byte) { return Append(std::span(&byte, 1)); }

  // Views into the request: not on a temporary, whose storage they would outlive.
  std::span<const uint8_t> Bytes() const& { return std::span(m_bytes).first(m_length); }
  std::string_view Description() const& { return {m_description.data(), m_descriptionLength}; }
  void Bytes() const&& = delete;
  void Description() const&& = delete;
  const TransactShape& Shape() const { return m_shape; }

 private:
  static constexpr size_t kMaxDescription = 48;

  std::array<uint8_t, kMaxRequestBytes> m_bytes{};
  size_t m_length = 0;
  TransactShape m_shape;
  std::array<char, kMaxDescription> m_description{};
  size_t m_descriptionLength = 0;
};

// ---- Constant tables, shared with the packet decoder ----

struct FunctionInfo {
  uint8_t code;
  std::string_view name;         // as the packet decoder shows it
  TransactShape shape;           // of the answer; "Execute Command" answers per sub-command
  std::string_view description;  // history text; "%d" stands for the PDID
};

struct SubCommandInfo {
  uint8_t number;
  std::string_view name;  // as the packet decoder shows it
  bool sentByTool;        // false: known only to decode other masters' frames
  TransactShape shape;
  std::string_view description;
};

std::span<const FunctionInfo> FunctionTable();
std::span<const SubCommandInfo> SubCommandTable();
const FunctionInfo* FindFunction(uint8_t code);
const SubCommandInfo* FindSubCommand(uint8_t number);
// "Unknown" for codes outside the tables.
std::string_view FunctionName(uint8_t code);
std::string_view SubCommandName(uint8_t number);

// ---- Parameter functions ----

bool HasRegisterAddress(int pdid);

// The PDID builders refuse PDIDs without a register address (negative, or above
// kMaxAddressablePdid), so a failed name lookup can never reach the line.
std::optional<DriveRequest> BuildReadRequest(uint8_t address, int pdid);
std::optional<DriveRequest> BuildWriteRequest(uint8_t address, int pdid, const CPDIDValue& value);
std::optional<DriveRequest> BuildReadFullDescriptionRequest(uint8_t address, int pdid);
std::optional<DriveRequest> BuildReadStringRequest(uint8_t address, int pdid);
// Refuses texts longer than kMaxPayloadBytes: a stored text is never cut short silently.
std::optional<DriveRequest> BuildWriteStringRequest(uint8_t address, int pdid, std::string_view text);
DriveRequest BuildCommandStatusRequest(uint8_t address);
DriveRequest BuildReadListOfIndicesRequest(uint8_t address, uint16_t firstIndex);

// The value bytes, unchanged, under the caller's type.
std::optional<CPDIDValue> ParseReadResponse(std::span<const uint8_t> frame, uint32_t type);

struct WriteEcho {
  uint16_t registerAddress = 0;
  uint16_t registerCount = 0;
};
std::optional<WriteEcho> ParseWriteResponse(std::span<const uint8_t> frame);

std::optional<CPDIDDescription> ParseReadFullDescriptionResponse(std::span<const uint8_t> frame);
std::optional<uint16_t> ParseCommandStatusResponse(std::span<const uint8_t> frame);
// Byte count N gives N / 2 PDID numbers; an odd last byte is dropped.
std::optional<std::vector<uint16_t>> ParseReadListOfIndicesResponse(std::span<const uint8_t> frame);
std::optional<std::string> ParseReadStringResponse(std::span<const uint8_t> frame);

// ---- Firmware ----

DriveRequest BuildDownloadRequest(uint32_t binFileSize, uint16_t packageCount);
// Refuses more than kMaxPayloadBytes of data.
std::optional<DriveRequest> BuildDownloadPackageRequest(uint16_t packageNumber, std::span<const uint8_t> data);
// The package number the drive echoes.
std::optional<uint16_t> ParseDownloadPackageResponse(std::span<const uint8_t> frame);

// ---- "Execute Command" without payload ----

DriveRequest BuildLoadFromNonVolatileRequest(uint8_t address);
DriveRequest BuildSetFactoryDefaultsRequest(uint8_t address);
DriveRequest BuildGetStatusVariablesRequest(uint8_t address);
DriveRequest BuildClearAllMotionTasksRequest(uint8_t address);
DriveRequest BuildEnableDriveRequest(uint8_t address);
DriveRequest BuildDisableDriveRequest(uint8_t address);
DriveRequest BuildColdStartRequest(uint8_t address);
DriveRequest BuildResetFaultsAndWarningsRequest(uint8_t address);

// The 16-bit value the drive returns for "Clear all motion tasks".
std::optional<uint16_t> ParseClearAllMotionTasksResponse(std::span<const uint8_t> frame);

// ---- Status variables ----

// Fourteen 32-bit values, variable n at words[n - 1], as the drive sent them.
struct StatusVariables {
  static constexpr int kCount = 14;
  std::array<uint32_t, kCount> words{};

  // Variable 1..14 as its raw word; 0 outside that range.
  uint32_t Variable(int number) const;

  uint32_t PositionFeedback() const { return words[0]; }
  float CurrentCommand() const { return std::bit_cast<float>(words[2]); }
  float VelocityCommand() const { return std::bit_cast<float>(words[3]); }
  uint32_t VelocityFeedback() const { return words[4]; }
  uint32_t HardwareEnableInput() const { return words[5]; }
  uint32_t DriveStatusWord() const { return words[6]; }
  uint32_t PanicWord() const { return words[7]; }
  uint32_t FaultWord() const { return words[8]; }
  uint32_t InputWord() const { return words[9]; }
  uint32_t BaseUnitFaultWord() const { return words[11]; }
  uint32_t OptionCardFaultWord() const { return words[12]; }
  uint32_t WarningWord() const { return words[13]; }
};

std::optional<StatusVariables> ParseStatusVariablesResponse(std::span<const uint8_t> frame);

// ---- Motion tasks ----

DriveRequest BuildSetMotionTaskRequest(uint8_t address, const MotionTaskFields& task);
DriveRequest BuildGetMotionTaskRequest(uint8_t address, uint16_t taskNumber);
// The task as the drive holds it; a task the drive reports undefined comes back as
// EmptyMotionTask(requestedTask), so callers see one form of "no task".
std::optional<MotionTaskFields> ParseGetMotionTaskResponse(std::span<const uint8_t> frame, uint16_t requestedTask);

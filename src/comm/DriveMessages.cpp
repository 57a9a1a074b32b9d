/*
 * Builds the drive requests and parses the drive's answers. Each builder starts from a table entry
 * for its function or "Execute Command" sub-command, which supplies the answer shape, the wait
 * kind and the history text. It then appends the request fields in big-endian order. Each parser
 * first checks the gathered answer against that entry's shape, through HoldsFixedAnswer for fixed
 * answers or DeclaredData for length-prefixed ones, before it reads fixed offsets. A parser given
 * a frame of the wrong shape returns nullopt.
 */
#include "comm/DriveMessages.h"

#include <algorithm>
#include <charconv>

#include "comm/DriveModbusApi.h"
#include "comm/MessageLayout.h"
#include "base/WireBytes.h"

using namespace message_layout;

// Ties the request limit to the Modbus layer's limit, so that a request that fits here always fits
// there.
static_assert(kMaxRequestBytes == CDriveModbusApi::kMaxRequestLength);
// Write String and Download both carry address, function code, two more header bytes and a length
// byte: 5 + 249 = 254.
static_assert(kMaxPayloadBytes + 5 == kMaxRequestBytes, "Write String and Download add 5 header bytes");

namespace {

constexpr const FunctionInfo& kReadInfo = Function(function::kRead);
constexpr const FunctionInfo& kWriteInfo = Function(function::kWrite);
constexpr const FunctionInfo& kDescriptionInfo = Function(function::kReadFullDescription);
constexpr const FunctionInfo& kCommandStatusInfo = Function(function::kCommandStatus);
constexpr const FunctionInfo& kListInfo = Function(function::kReadListOfIndices);
constexpr const FunctionInfo& kDownloadRequestInfo = Function(function::kDownloadRequest);
constexpr const FunctionInfo& kDownloadInfo = Function(function::kDownload);
constexpr const FunctionInfo& kReadStringInfo = Function(function::kReadString);
constexpr const FunctionInfo& kWriteStringInfo = Function(function::kWriteString);
constexpr const SubCommandInfo& kGetStatusInfo = SentSubCommand(command::kGetStatusVariables);
constexpr const SubCommandInfo& kClearTasksInfo = SentSubCommand(command::kClearAllMotionTasks);
constexpr const SubCommandInfo& kSetTaskInfo = SentSubCommand(command::kSetMotionTask);
constexpr const SubCommandInfo& kGetTaskInfo = SentSubCommand(command::kGetMotionTask);

// Offsets within an "Execute Command" answer: address, 0x41, sub-command, then the fields.
constexpr size_t kCommandFieldsOffset = 3;
// "Read": address, 0x03, byte count, value.
constexpr size_t kReadValueOffset = 3;

// Description answer layout.
constexpr size_t kNameOffset = 3;
constexpr size_t kNameWidth = 24;
constexpr size_t kTypeOffset = 27;
constexpr size_t kMinimumOffset = 28;
constexpr size_t kMaximumOffset = 32;
constexpr size_t kDefaultOffset = 36;
constexpr size_t kAttributeOffset = 40;
constexpr size_t kUnitNameOffset = 44;
constexpr size_t kUnitTypeOffset = 68;

// Status variables: byte count, then the values.
constexpr size_t kStatusValuesOffset = 5;
// Motion task answers and requests: record length, then the record.
constexpr size_t kTaskRecordOffset = 5;
constexpr uint16_t kTaskRecordLength = MotionTaskRecord::kSize;

constexpr uint8_t kRegistersPerPdid = CMarshall::kRegistersPerPdid;
constexpr uint8_t kBytesPerPdid = CMarshall::kBytesPerPdid;
// Most PDID numbers the drive lists in one answer.
constexpr uint8_t kIndicesPerList = 20;

std::array<uint8_t, 2> RegisterAddress(int pdid) {
  const auto number = static_cast<uint32_t>(pdid);
  return {CMarshall::PdidRegisterHigh(number), CMarshall::PdidRegisterLow(number)};
}

// Returns nullopt for a PDID outside 0..kMaxAddressablePdid before any byte is built. Otherwise
// the request is address, function code and the two register address bytes, and the PDID fills the
// "%d" of the history text.
std::optional<DriveRequest> StartPdidRequest(uint8_t address, const FunctionInfo& function, int pdid) {
  if (!HasRegisterAddress(pdid)) return std::nullopt;
  DriveRequest request = StartRequest(address, function, pdid);
  request.Append(RegisterAddress(pdid));
  return request;
}

// Assumes the caller's frame has at least offset + 4 bytes; the callers ensure this with the shape
// check first.
std::span<const uint8_t, 4> FourBytesAt(std::span<const uint8_t> frame, size_t offset) {
  return frame.subspan(offset).first<4>();
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An "Execute Command" answer carries its 16-bit result right after address, 0x41 and the
// sub-command byte.
std::optional<uint16_t> CommandWordAnswer(std::span<const uint8_t> frame, const SubCommandInfo& info) {
  if (!HoldsFixedAnswer(frame, info.shape)) return std::nullopt;
  return wire::BigEndianAt<uint16_t>(frame, kCommandFieldsOffset);
}

template <typename Entry>
const Entry* FindIn(std::span<const Entry> table, uint8_t key, uint8_t Entry::*field) {
  const auto it = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.*field == key; });
  return it == table.end() ? nullptr : &*it;
}

constexpr std::string_view kUnknownName = "Unknown";

}  // namespace

// ---- Waits, requests, tables ----

int WaitMilliseconds(WaitKind kind, const WaitSettings& waits, int retries) {
  // Example: with firmwareRequestMs 20000 and 3 retries the first byte is awaited for up to 60000
  // ms, while 0 or negative retries still give one full 20000 ms.
  switch (kind) {
    case WaitKind::kNone: return 0;
    case WaitKind::kSetMotionTask: return waits.setMotionTaskMs;
    case WaitKind::kDataPackage: return waits.dataPackageMs;
    case WaitKind::kFirmwareRequest: return waits.firmwareRequestMs * std::max(1, retries);
  }
  // Reached only for a WaitKind value outside the enumerators, which then waits 0 ms.
  return 0;
}

DriveRequest::DriveRequest(TransactShape shape, std::string_view descriptionPattern, int number) : m_shape(shape) {
  // Copies only what still fits in the 48-character buffer; the rest of a longer description is
  // dropped without error.
  auto append = [this](std::string_view text) {
    const size_t n = std::min(text.size(), m_description.size() - m_descriptionLength);
    std::copy_n(text.begin(), n, m_description.begin() + static_cast<std::ptrdiff_t>(m_descriptionLength));
    m_descriptionLength += n;
  };
  const size_t placeholder = descriptionPattern.find("%d");
  // Without "%d" the pattern is used as it is and number is ignored.
  if (placeholder == std::string_view::npos) {
    append(descriptionPattern);
    return;
  }
  // Twelve characters hold any 32-bit int in decimal, including the sign of -2147483648, so
  // to_chars cannot run out of room. Example: pattern "Read %d" with number 57 gives "Read 57".
  std::array<char, 12> digits{};
  const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  append(descriptionPattern.substr(0, placeholder));
  append({digits.data(), converted.ptr});
  append(descriptionPattern.substr(placeholder + 2));
}

bool DriveRequest::Append(std::span<const uint8_t> bytes) {
  // Either all the bytes are appended or none are, so a refused append leaves the request
  // unchanged.
  if (bytes.size() > m_bytes.size() - m_length) return false;
  std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_length));
  m_length += bytes.size();
  return true;
}

std::span<const FunctionInfo> FunctionTable() { return kFunctions; }
std::span<const SubCommandInfo> SubCommandTable() { return kSubCommands; }

const FunctionInfo* FindFunction(uint8_t code) { return FindIn(FunctionTable(), code, &FunctionInfo::code); }

const SubCommandInfo* FindSubCommand(uint8_t number) {
  return FindIn(SubCommandTable(), number, &SubCommandInfo::number);
}

std::string_view FunctionName(uint8_t code) {
  const FunctionInfo* info = FindFunction(code);
  return info ? info->name : kUnknownName;
}

std::string_view SubCommandName(uint8_t number) {
  const SubCommandInfo* info = FindSubCommand(number);
  return info ? info->name : kUnknownName;
}

namespace message_layout {

DriveRequest StartRequest(uint8_t address, const FunctionInfo& function, int number) {
  // The number fills the "%d" of the function's description, and the shape tells Transact how long
  // the answer is.
  DriveRequest request(function.shape, function.description, number);
  request.Append(std::array{address, function.code});
  return request;
}

DriveRequest StartCommandRequest(uint8_t address, const SubCommandInfo& subCommand) {
  DriveRequest request(subCommand.shape, subCommand.description);
  // All sub-commands share function code 0x41; the sub-command number is the third byte, and the
  // answer shape comes from the sub-command entry.
  request.Append(std::array{address, function::kExecuteCommand, subCommand.number});
  return request;
}

std::optional<std::span<const uint8_t>> DeclaredData(std::span<const uint8_t> frame, const TransactShape& shape) {
  // Example with a 3-byte header and a 1-byte length field: a count of 6 at frame[3] needs at
  // least 3 + 1 + 6 + kCrcBytes bytes, and the data is frame[4..9].
  const auto header = static_cast<size_t>(shape.fixedLength);
  const auto lengthField = static_cast<size_t>(shape.lengthFieldSize);
  // Checked first, so that reading the count stays inside the frame and the subtraction below
  // cannot wrap.
  if (frame.size() < header + lengthField) return std::nullopt;
  const size_t count = lengthField == 1 ? frame[header] : wire::BigEndianAt<uint16_t>(frame, header);
  if (frame.size() - header - lengthField < count + kCrcBytes) return std::nullopt;
  return frame.subspan(header + lengthField, count);
}

}  // namespace message_layout

// ---- Parameter functions ----

bool HasRegisterAddress(int pdid) { return pdid >= 0 && pdid <= kMaxAddressablePdid; }

std::optional<DriveRequest> BuildReadRequest(uint8_t address, int pdid) {
  auto request = StartPdidRequest(address, kReadInfo, pdid);
  // After the register address come the 16-bit register count, high byte 0, so the request asks
  // for one PDID's registers.
  if (request) request->Append(std::array<uint8_t, 2>{0x00, kRegistersPerPdid});
  return request;
}

std::optional<DriveRequest> BuildWriteRequest(uint8_t address, int pdid, const CPDIDValue& value) {
  auto request = StartPdidRequest(address, kWriteInfo, pdid);
  if (!request) return request;
  // The register count is followed by the byte count, then the value bytes.
  request->Append(std::array<uint8_t, 3>{0x00, kRegistersPerPdid, kBytesPerPdid});
  request->Append(value.Data());
  return request;
}

std::optional<DriveRequest> BuildReadFullDescriptionRequest(uint8_t address, int pdid) {
  return StartPdidRequest(address, kDescriptionInfo, pdid);
}

std::optional<DriveRequest> BuildReadStringRequest(uint8_t address, int pdid) {
  return StartPdidRequest(address, kReadStringInfo, pdid);
}

std::optional<DriveRequest> BuildWriteStringRequest(uint8_t address, int pdid, std::string_view text) {
  // Checked before building, so that the length byte below never wraps; 249 characters make
  // exactly a 254-byte request.
  if (text.size() > kMaxPayloadBytes) return std::nullopt;
  auto request = StartPdidRequest(address, kWriteStringInfo, pdid);
  if (!request) return request;
  request->Append(static_cast<uint8_t>(text.size()));
  request->Append(AsBytes(text));
  return request;
}

DriveRequest BuildCommandStatusRequest(uint8_t address) { return StartRequest(address, kCommandStatusInfo); }

DriveRequest BuildReadListOfIndicesRequest(uint8_t address, uint16_t firstIndex) {
  DriveRequest request = StartRequest(address, kListInfo);
  request.Append(wire::BigEndian(firstIndex));
  // Asks for at most kIndicesPerList numbers, starting at firstIndex.
  request.Append(kIndicesPerList);
  return request;
}

std::optional<CPDIDValue> ParseReadResponse(std::span<const uint8_t> frame, uint32_t type) {
  if (!HoldsFixedAnswer(frame, kReadInfo.shape)) return std::nullopt;
  return CPDIDValue::FromWire(type, FourBytesAt(frame, kReadValueOffset));
}

std::optional<WriteEcho> ParseWriteResponse(std::span<const uint8_t> frame) {
  if (!HoldsFixedAnswer(frame, kWriteInfo.shape)) return std::nullopt;
  // The echoed register address is at bytes 2..3 and the register count at 4..5.
  return WriteEcho{wire::BigEndianAt<uint16_t>(frame, 2), wire::BigEndianAt<uint16_t>(frame, 4)};
}

std::optional<CPDIDDescription> ParseReadFullDescriptionResponse(std::span<const uint8_t> frame) {
  if (!HoldsFixedAnswer(frame, kDescriptionInfo.shape)) return std::nullopt;
  CPDIDDescription description;
  description.name = wire::ZeroTerminated(frame.subspan(kNameOffset, kNameWidth));
  // The wire type is one less than the tool's type number: a type byte of 0 gives type 1. The
  // three values below are decoded under that adjusted type.
  description.type = uint32_t{frame[kTypeOffset]} + 1;
  description.minimum = CPDIDValue::FromWire(description.type, FourBytesAt(frame, kMinimumOffset));
  description.maximum = CPDIDValue::FromWire(description.type, FourBytesAt(frame, kMaximumOffset));
  description.defaultValue = CPDIDValue::FromWire(description.type, FourBytesAt(frame, kDefaultOffset));
  description.attribute = wire::BigEndianAt<uint32_t>(frame, kAttributeOffset);
  description.unitName = wire::ZeroTerminated(frame.subspan(kUnitNameOffset, kNameWidth));
  description.unitType = wire::BigEndianAt<uint16_t>(frame, kUnitTypeOffset);
  return description;
}

std::optional<uint16_t> ParseCommandStatusResponse(std::span<const uint8_t> frame) {
  if (!HoldsFixedAnswer(frame, kCommandStatusInfo.shape)) return std::nullopt;
  // The status word follows address and function code directly.
  return wire::BigEndianAt<uint16_t>(frame, 2);
}

std::optional<std::vector<uint16_t>> ParseReadListOfIndicesResponse(std::span<const uint8_t> frame) {
  const auto data = DeclaredData(frame, kListInfo.shape);
  if (!data) return std::nullopt;
  // Integer division drops an odd last byte: 7 data bytes give 3 PDID numbers.
  std::vector<uint16_t> indices(data->size() / 2);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = wire::BigEndianAt<uint16_t>(*data, 2 * i);
  return indices;
}

std::optional<std::string> ParseReadStringResponse(std::span<const uint8_t> frame) {
  const auto data = DeclaredData(frame, kReadStringInfo.shape);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

// ---- Firmware ----

DriveRequest BuildDownloadRequest(uint32_t binFileSize, uint16_t packageCount) {
  DriveRequest request = StartRequest(kFirmwareAddress, kDownloadRequestInfo);
  request.Append(wire::BigEndian(binFileSize));
  request.Append(wire::BigEndian(packageCount));
  // The request is file size (4 bytes), package count (2 bytes) and four zero bytes, and it always
  // goes to kFirmwareAddress.
  request.Append(std::array<uint8_t, 4>{});
  return request;
}

std::optional<DriveRequest> BuildDownloadPackageRequest(uint16_t packageNumber, std::span<const uint8_t> data) {
  // The package number (2 bytes) and length byte add 3 header bytes, so 249 data bytes again fill
  // the request to 254 bytes.
  if (data.size() > kMaxPayloadBytes) return std::nullopt;
  DriveRequest request = StartRequest(kFirmwareAddress, kDownloadInfo);
  request.Append(wire::BigEndian(packageNumber));
  request.Append(static_cast<uint8_t>(data.size()));
  request.Append(data);
  return request;
}

std::optional<uint16_t> ParseDownloadPackageResponse(std::span<const uint8_t> frame) {
  if (!HoldsFixedAnswer(frame, kDownloadInfo.shape)) return std::nullopt;
  // The echoed package number is at bytes 2..3, which lets the caller compare it with the number
  // it sent.
  return wire::BigEndianAt<uint16_t>(frame, 2);
}

// ---- "Execute Command" without payload ----

DriveRequest BuildLoadFromNonVolatileRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kLoadFromNonVolatile));
}
DriveRequest BuildSetFactoryDefaultsRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kSetFactoryDefaults));
}
DriveRequest BuildGetStatusVariablesRequest(uint8_t address) { return StartCommandRequest(address, kGetStatusInfo); }
DriveRequest BuildClearAllMotionTasksRequest(uint8_t address) {
  return StartCommandRequest(address, kClearTasksInfo);
}
DriveRequest BuildEnableDriveRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kEnableDrive));
}
DriveRequest BuildDisableDriveRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kDisableDrive));
}
DriveRequest BuildColdStartRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kColdStartDrive));
}
DriveRequest BuildResetFaultsAndWarningsRequest(uint8_t address) {
  return StartCommandRequest(address, SentSubCommand(command::kResetFaultsAndWarnings));
}

std::optional<uint16_t> ParseClearAllMotionTasksResponse(std::span<const uint8_t> frame) {
  return CommandWordAnswer(frame, kClearTasksInfo);
}

// ---- Status variables ----

uint32_t StatusVariables::Variable(int number) const {
  // 1-based: Variable(1) returns words[0], while Variable(0) and Variable(15) return 0.
  if (number < 1 || number > kCount) return 0;
  return words[static_cast<size_t>(number - 1)];
}

std::optional<StatusVariables> ParseStatusVariablesResponse(std::span<const uint8_t> frame) {
  if (!HoldsFixedAnswer(frame, kGetStatusInfo.shape)) return std::nullopt;
  StatusVariables variables;
  // The 14 words are 4 bytes each from offset 5, so word i sits at 5 + 4 * i; the last one spans
  // bytes 57..60.
  for (size_t i = 0; i < variables.words.size(); ++i)
    variables.words[i] = wire::BigEndianAt<uint32_t>(frame, kStatusValuesOffset + 4 * i);
  return variables;
}

// ---- Motion tasks ----

DriveRequest BuildSetMotionTaskRequest(uint8_t address, const MotionTaskFields& task) {
  DriveRequest request = StartCommandRequest(address, kSetTaskInfo);
  // The record length goes first as a big-endian 16-bit value, then the encoded record.
  request.Append(wire::BigEndian(kTaskRecordLength));
  request.Append(MotionTaskRecord::FromFields(task).Encode());
  return request;
}

DriveRequest BuildGetMotionTaskRequest(uint8_t address, uint16_t taskNumber) {
  DriveRequest request = StartCommandRequest(address, kGetTaskInfo);
  // The task number is sent as a big-endian 16-bit value.
  request.Append(wire::BigEndian(taskNumber));
  return request;
}

std::optional<MotionTaskFields> ParseGetMotionTaskResponse(std::span<const uint8_t> frame, uint16_t requestedTask) {
  if (!HoldsFixedAnswer(frame, kGetTaskInfo.shape)) return std::nullopt;
  const auto record = MotionTaskRecord::Decode(frame.subspan(kTaskRecordOffset));
  // A record that does not decode gives nullopt just as a wrongly shaped frame does.
  if (!record) return std::nullopt;
  const MotionTaskFields task = record->Fields();
  // The requested number is used for the empty task because an undefined record may not carry a
  // usable number of its own.
  return IsUndefinedTask(task) ? EmptyMotionTask(requestedTask) : task;
}

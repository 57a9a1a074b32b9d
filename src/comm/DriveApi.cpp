/*
 * Drives one Modbus slave through CDriveModbusApi. Each operation builds a request, sends it
 * through Exchange, and then parses Answer(). Exchange tags the record with the calling thread id,
 * applies the clamped waits and stores the last status. Requests that cannot be built and answers
 * that do not parse fail through FailWithoutSending, which sets status::kUnknown. Two tables
 * persist between calls: the values of a fixed set of PDIDs and the descriptions read from the
 * drive. A write to a PDID empties its cached value. Factory defaults, fault reset and cold start
 * empty both tables.
 */
#include "comm/DriveApi.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "comm/StatusCodes.h"
#include "params/MotionTask.h"

namespace {

// Only these PDIDs are cached: values that never change while the drive runs unless the
// tool itself writes them.
constexpr std::array<int, 17> kCachedPdids = {49,  98,  101, 104, 107,  180,  502,  505, 508,
                                              511, 514, 1000, 1001, 1004, 1005, 1467, 1468};

// Allowed bounds, in milliseconds, for each configurable wait.
struct WaitRange {
  int low;
  int high;
};
constexpr WaitRange kSetMotionTaskRange{200, 1000};
constexpr WaitRange kDataPackageRange{100, 400};
constexpr WaitRange kFirmwareRequestRange{10000, 30000};

// The Linux kernel thread id, used both as the history record tag and as the unlogged tag.
int32_t CallingThreadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

// Returned for numbers outside the table, so callers always get a reference they can read.
const CPDIDDescription kNoDescription{};

}  // namespace

// For example, setMotionTaskMs of 50 becomes 200, 5000 becomes 1000, and 600 is kept.
CDriveApi::Waits CDriveApi::ClampWaits(Waits waits) {
  waits.setMotionTaskMs = std::clamp(waits.setMotionTaskMs, kSetMotionTaskRange.low, kSetMotionTaskRange.high);
  waits.dataPackageMs = std::clamp(waits.dataPackageMs, kDataPackageRange.low, kDataPackageRange.high);
  waits.firmwareRequestMs = std::clamp(waits.firmwareRequestMs, kFirmwareRequestRange.low, kFirmwareRequestRange.high);
  return waits;
}

CDriveApi::CDriveApi(int portNumber, uint32_t baudRate, uint8_t slaveAddress, int retries, Waits waits)
    : CDriveModbusApi(portNumber, baudRate, slaveAddress, retries), m_waits(ClampWaits(waits)) {}

// A linear search over the 17 listed numbers.
bool CDriveApi::IsCachedNumber(int pdid) {
  return std::find(kCachedPdids.begin(), kCachedPdids.end(), pdid) != kCachedPdids.end();
}

// An entry whose value has type 0 counts as empty. Both ForgetDriveState and WritePDID reset
// entries to CPDIDValue{} to empty them.
bool CDriveApi::IsCached(int pdid) const { return InTable(pdid) && m_cache[static_cast<size_t>(pdid)].Type() != 0; }

const CPDIDDescription& CDriveApi::DriveDescription(int pdid) const {
  return InTable(pdid) ? m_descriptions[static_cast<size_t>(pdid)] : kNoDescription;
}

void CDriveApi::OnTransaction(std::span<const uint8_t> frame, std::string_view description, int direction,
                              int64_t elapsedUs, int attemptIndex, int status) {
  // When no history is attached, nothing is recorded. The tag recorded is the one Exchange set for
  // the calling thread.
  if (auto* history = m_history.load()) history->Record(frame, description, direction, elapsedUs, attemptIndex, status, RecordTag());
}

void CDriveApi::AddUnloggedTag(int32_t tag) {
  if (auto* history = m_history.load()) history->AddUnloggedTag(tag);
}

void CDriveApi::RemoveUnloggedTag(int32_t tag) {
  if (auto* history = m_history.load()) history->RemoveUnloggedTag(tag);
}

// Registers the calling thread as unlogged only while the drive polls unlogged. Otherwise the tag
// is never added, and the destructor removes nothing.
CPollingThreadMark::CPollingThreadMark(CDriveApi& drive) : m_drive(drive) {
  if (!m_drive.IsPollingUnlogged()) return;
  m_tag = CallingThreadId();
  m_drive.AddUnloggedTag(m_tag);
}

CPollingThreadMark::~CPollingThreadMark() {
  if (m_tag != 0) m_drive.RemoveUnloggedTag(m_tag);
}

bool CDriveApi::Exchange(const DriveRequest& request, std::string_view description, WaitCallback callback,
                         void* context) {
  // Set before Transact so that OnTransaction records the frames under this thread's id.
  SetRecordTag(CallingThreadId());
  const TransactShape& shape = request.Shape();
  // A callback is installed only for request shapes that take one; otherwise it is ignored.
  if (callback != nullptr && shape.TakesWaitCallback()) SetWaitCallback(callback, context);
  const WaitSettings waits{m_waits.setMotionTaskMs, m_waits.dataPackageMs, m_waits.firmwareRequestMs};
  // The answer lands in m_answer, which Answer() exposes to the parsers that callers run right
  // after. The wait comes from the shape's wait kind, the clamped settings and the retry count.
  const int result = Transact(request.Bytes(), m_answer, shape.fixedLength, shape.lengthFieldSize,
                              WaitMilliseconds(shape.wait, waits, Retries()),
                              description.empty() ? request.Description() : description);
  // Stored on failure too, so callers can inspect why the exchange failed.
  SetLastStatus(result);
  return result == status::kSuccess;
}

// A request that cannot be built (a PDID without a register address) never reaches the line.
bool CDriveApi::FailWithoutSending() {
  SetLastStatus(status::kUnknown);
  return false;
}

bool CDriveApi::ExchangeOptional(const std::optional<DriveRequest>& request, std::string_view description) {
  return request ? Exchange(*request, description) : FailWithoutSending();
}

void CDriveApi::ForgetDriveState() {
  // Empties both the value cache and the description table.
  m_cache.fill(CPDIDValue{});
  m_descriptions.fill(CPDIDDescription{});
}

void CDriveApi::StoreDescription(int pdid, const CPDIDDescription& description) {
  if (InTable(pdid)) m_descriptions[static_cast<size_t>(pdid)] = description;
}

bool CDriveApi::Connect() {
  SetLastStatus(status::kSuccess);
  return OpenPort();
}

bool CDriveApi::ReadPDID(int pdid, CPDIDValue& value, std::string_view description) {
  // A cached value is returned without using the line and without changing the last status.
  if (IsCached(pdid)) {
    value = m_cache[static_cast<size_t>(pdid)];
    return true;
  }
  if (!ExchangeOptional(BuildReadRequest(SlaveAddress(), pdid), description)) return false;
  // The built-in table for the number decides the type first. A description read earlier from the
  // drive is the fallback; with neither, type 0 is passed to the parser.
  uint32_t type = TypeFromNumber(static_cast<uint32_t>(pdid));
  if (type == 0) type = DriveDescription(pdid).type;
  const auto read = ParseReadResponse(Answer(), type);
  if (!read) return FailWithoutSending();
  value = *read;
  // Only the listed numbers are cached, and only after the answer parsed.
  if (IsCachedNumber(pdid)) m_cache[static_cast<size_t>(pdid)] = value;
  return true;
}

bool CDriveApi::ReadPDIDByName(std::string_view name, CPDIDValue& value) {
  const int pdid = NumberFromName(name);
  // An unknown name fails with status::kUnknown and sends nothing.
  if (pdid < 0) return FailWithoutSending();
  return ReadPDID(pdid, value, "Read " + std::string(name));
}

bool CDriveApi::WritePDID(int pdid, const CPDIDValue& value, std::string_view description) {
  // The cache entry is emptied before sending, so even a failed write forces the next read to go
  // to the drive.
  if (InTable(pdid)) m_cache[static_cast<size_t>(pdid)] = CPDIDValue{};
  return ExchangeOptional(BuildWriteRequest(SlaveAddress(), pdid, value), description);
}

bool CDriveApi::WritePDIDByName(std::string_view name, const CPDIDValue& value) {
  const int pdid = NumberFromName(name);
  if (pdid < 0) return FailWithoutSending();
  return WritePDID(pdid, value, "Write " + std::string(name));
}

bool CDriveApi::ReadFullDescription(int pdid, CPDIDDescription& description) {
  if (!ExchangeOptional(BuildReadFullDescriptionRequest(SlaveAddress(), pdid))) return false;
  auto read = ParseReadFullDescriptionResponse(Answer());
  if (!read) return FailWithoutSending();
  description = *read;
  // Kept so ReadPDID can take the type from it and CheckRange can take its limits.
  if (InTable(pdid)) m_descriptions[static_cast<size_t>(pdid)] = std::move(*read);
  return true;
}

bool CDriveApi::ReadString(int pdid, std::string& text) {
  if (!ExchangeOptional(BuildReadStringRequest(SlaveAddress(), pdid))) return false;
  auto read = ParseReadStringResponse(Answer());
  if (!read) return FailWithoutSending();
  text = std::move(*read);
  return true;
}

bool CDriveApi::ReadStringByName(std::string_view name, std::string& text) {
  const int pdid = NumberFromName(name);
  return pdid < 0 ? FailWithoutSending() : ReadString(pdid, text);
}

bool CDriveApi::WriteString(int pdid, std::string_view text) {
  return ExchangeOptional(BuildWriteStringRequest(SlaveAddress(), pdid, text));
}

bool CDriveApi::WriteStringByName(std::string_view name, std::string_view text) {
  const int pdid = NumberFromName(name);
  return pdid < 0 ? FailWithoutSending() : WriteString(pdid, text);
}

bool CDriveApi::DisableDrive() { return Exchange(BuildDisableDriveRequest(SlaveAddress())); }
bool CDriveApi::EnableDrive() { return Exchange(BuildEnableDriveRequest(SlaveAddress())); }

bool CDriveApi::EraseAllMotionTasks(uint32_t& result) {
  if (!Exchange(BuildClearAllMotionTasksRequest(SlaveAddress()))) return false;
  const auto value = ParseClearAllMotionTasksResponse(Answer());
  if (!value) return FailWithoutSending();
  result = *value;
  return true;
}

bool CDriveApi::GetMotionTask(int taskNumber, CMotionTask& task) {
  // The task number is truncated to 16 bits.
  const auto number = static_cast<uint16_t>(taskNumber);
  if (!Exchange(BuildGetMotionTaskRequest(SlaveAddress(), number))) return false;
  const auto fields = ParseGetMotionTaskResponse(Answer(), number);
  if (!fields) return FailWithoutSending();
  task = CMotionTask::FromFields(*fields);
  return true;
}

bool CDriveApi::SetMotionTask(const CMotionTask& task, WaitCallback callback, void* context) {
  if (!Exchange(BuildSetMotionTaskRequest(SlaveAddress(), task.ToFields()), {}, callback, context)) return false;
  // The pause follows only a successful set.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSetMotionTaskPauseMs));
  return true;
}

// Limits come from a description read from the drive when one is stored under the name's number
// with a matching name. Otherwise they come from the float limits of the built-in table. With
// neither, both limits stay float 0, so only a value equal to 0 passes.
bool CDriveApi::CheckRange(std::string_view name, const CPDIDValue& value, std::string& message) {
  const int pdid = NumberFromName(name);
  CPDIDValue minimum = CPDIDValue::MakeFloat(0);
  CPDIDValue maximum = CPDIDValue::MakeFloat(0);
  const CPDIDDescription& read = DriveDescription(pdid);
  if (read.IsPresent() && SameName(read.name, name)) {
    minimum = read.Minimum();
    maximum = read.Maximum();
  } else {
    uint32_t minBits = 0;
    uint32_t maxBits = 0;
    // A negative number, meaning the name is unknown, skips the table lookup.
    if (pdid >= 0 && FloatLimits(static_cast<uint32_t>(pdid), minBits, maxBits)) {
      minimum = CPDIDValue::MakeFloat(minBits);
      maximum = CPDIDValue::MakeFloat(maxBits);
    }
  }
  if (CPDIDValue::Less(value, minimum) || CPDIDValue::Greater(value, maximum)) {
    message = RangeMessage(value, minimum, maximum);
    return false;
  }
  return true;
}

bool CDriveApi::LoadNV() { return Exchange(BuildLoadFromNonVolatileRequest(SlaveAddress())); }

bool CDriveApi::SetFactoryDefaults() {
  // The state is forgotten before sending, so it stays cleared even if the exchange fails.
  ForgetDriveState();
  return Exchange(BuildSetFactoryDefaultsRequest(SlaveAddress()));
}

bool CDriveApi::GetStatusVariables(StatusVariables& variables) {
  if (!Exchange(BuildGetStatusVariablesRequest(SlaveAddress()))) return false;
  const auto read = ParseStatusVariablesResponse(Answer());
  if (!read) return FailWithoutSending();
  variables = *read;
  return true;
}

bool CDriveApi::ResetFaultsAndWarnings() {
  ForgetDriveState();
  return Exchange(BuildResetFaultsAndWarningsRequest(SlaveAddress()));
}

bool CDriveApi::ColdStart() {
  ForgetDriveState();
  // The cached state is already cleared here; on success a 5 ms pause follows before returning.
  if (!Exchange(BuildColdStartRequest(SlaveAddress()))) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

bool CDriveApi::GetCommandStatus(uint16_t& result) {
  const bool ok = Exchange(BuildCommandStatusRequest(SlaveAddress()));
  // A missing or unparsable answer sets result to 0. The return value reflects only the exchange.
  result = ParseCommandStatusResponse(Answer()).value_or(0);
  return ok;
}

bool CDriveApi::StepFunction(int time1, float velocity1, int time2, float velocity2) {
  return Exchange(BuildStepFunctionRequest(SlaveAddress(), time1, velocity1, time2, velocity2));
}

bool CDriveApi::ScopeConfig(int32_t sampleTimeUs, int samples, const ScopeChannelCodes& channelCodes) {
  return Exchange(BuildScopeConfigRequest(SlaveAddress(), sampleTimeUs, samples, channelCodes));
}

bool CDriveApi::ScopeTrigger(int channelCode, float level, int location, int slope) {
  return Exchange(BuildScopeTriggerRequest(SlaveAddress(), channelCode, level, location, slope));
}

bool CDriveApi::ScopeRecordStatus(uint16_t& recordStatus) {
  if (!Exchange(BuildScopeRecordStatusRequest(SlaveAddress()))) return false;
  const auto read = ParseScopeRecordStatusResponse(Answer());
  if (!read) return FailWithoutSending();
  recordStatus = *read;
  return true;
}

bool CDriveApi::ScopeGetFirstDataPackage(FirstDataPackage& package, WaitCallback callback, void* context) {
  if (!Exchange(BuildFirstDataPackageRequest(SlaveAddress()), {}, callback, context)) return false;
  const auto read = ParseFirstDataPackageResponse(Answer());
  if (!read) return FailWithoutSending();
  package = *read;
  return true;
}

bool CDriveApi::ScopeGetNextDataPackage(int16_t& packageNumber, size_t& byteCount, std::span<uint8_t> data,
                                        WaitCallback callback, void* context) {
  if (!Exchange(BuildNextDataPackageRequest(SlaveAddress()), {}, callback, context)) return false;
  const auto read = ParseNextDataPackageResponse(Answer());
  if (!read) return FailWithoutSending();
  packageNumber = read->packageNumber;
  // Copies at most the caller's buffer size, and byteCount reports what was copied. For example, a
  // 300-byte package into a 256-byte span gives 256.
  byteCount = std::min(read->data.size(), data.size());
  std::copy_n(read->data.begin(), byteCount, data.begin());
  return true;
}

bool CDriveApi::ReadListIndices(uint16_t firstIndex, std::vector<uint16_t>& indices) {
  if (!Exchange(BuildReadListOfIndicesRequest(SlaveAddress(), firstIndex))) return false;
  auto read = ParseReadListOfIndicesResponse(Answer());
  if (!read) return FailWithoutSending();
  indices = std::move(*read);
  return true;
}

bool CDriveApi::DownloadFirmwareRequest(uint32_t binFileSize, uint16_t packageCount, WaitCallback callback,
                                        void* context) {
  // The download request is built without the slave address.
  return Exchange(BuildDownloadRequest(binFileSize, packageCount), {}, callback, context);
}

bool CDriveApi::DownloadFirmwarePackage(uint16_t packageNumber, std::span<const uint8_t> data) {
  const auto request = BuildDownloadPackageRequest(packageNumber, data);
  // A package request that cannot be built fails with status::kUnknown without being sent.
  return ExchangeOptional(request);
}

// The online drive's receive path: whatever a slave answers, through the drive's operations.
//
// Input: a byte choosing the retry count, then operations, each an operation byte and its
// arguments. Every frame the drive sends takes the slave's answer from the input at that
// point: [length: u16][chunk size: u8][length bytes].
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "comm/Crc.h"
#include "comm/DriveApi.h"
#include "comm/PacketDecoder.h"
#include "comm/ScopeMessages.h"
#include "comm/SerialLine.h"
#include "comm/StatusCodes.h"
#include "comm/Trace.h"
#include "params/MotionTask.h"

namespace {

constexpr uint8_t kSlaveAddress = 1;
constexpr size_t kHistorySlots = 64;

// A slave that answers each written frame at once with the next reply from the input. A read
// that reaches the end of a chunk returns short, as a pause on the wire makes it; chunk size 0
// delivers the reply whole. Nothing here sleeps.
class CFuzzLine : public ISerialLine {
 public:
  explicit CFuzzLine(CFuzzInput& input) : m_input(input) {}

  void PurgeReceive() override { m_reply = {}; }
  void Write(std::span<const uint8_t>) override {
    const size_t length = m_input.U16();
    m_chunkSize = m_input.Byte();
    m_reply = m_input.Take(length);
    m_chunkRead = 0;
  }
  size_t Read(std::span<uint8_t> dst) override {
    size_t count = std::min(dst.size(), m_reply.size());
    if (m_chunkSize != 0) count = std::min(count, m_chunkSize - m_chunkRead);
    std::copy_n(m_reply.begin(), count, dst.begin());
    m_reply = m_reply.subspan(count);
    m_chunkRead = (m_chunkRead + count) % std::max<size_t>(m_chunkSize, 1);
    return count;
  }

 private:
  CFuzzInput& m_input;
  std::span<const uint8_t> m_reply;
  size_t m_chunkSize = 0;
  size_t m_chunkRead = 0;
};

// The communication history, checking on the way that an answer reported whole is one: the
// requested address and function, and an intact CRC.
class CCheckingHistory : public ITransactionHistory {
 public:
  explicit CCheckingHistory(CTrace& trace) : m_trace(trace) {}

  void Record(std::span<const uint8_t> frame, std::string_view description, int direction, int64_t elapsedUs,
              int attemptIndex, int result, int32_t recordTag) override {
    m_trace.Record(frame, description, direction, elapsedUs, attemptIndex, result, recordTag);
    if (direction == CDriveModbusApi::kSent) {
      m_lastSent.assign(frame.begin(), frame.end());
    } else if (result == status::kSuccess) {
      FuzzCheck(frame.size() >= 2 && m_lastSent.size() >= 2 && frame[0] == m_lastSent[0] &&
                    frame[1] == m_lastSent[1] && ComputeCrc(frame) == 0,
                "an answer reported whole is not");
    }
  }
  void AddUnloggedTag(int32_t tag) override { m_trace.AddUnloggedTag(tag); }

 private:
  CTrace& m_trace;
  std::vector<uint8_t> m_lastSent;
};

// Only called while no byte has come: this line answers at once or never, so waiting out the
// long waits (up to tens of seconds) would only sleep. Cancelling is a path of its own.
bool CancelWait(int, int, void*) { return true; }

int Pdid(CFuzzInput& input) { return input.U16(); }

CPDIDValue Value(CFuzzInput& input) {
  const uint32_t type = input.Byte() % 9;  // 1..7 and two the drive does not know
  std::array<uint8_t, 4> bytes{};
  const auto taken = input.Take(bytes.size());
  std::copy(taken.begin(), taken.end(), bytes.begin());
  return CPDIDValue::FromWire(type, bytes);
}

void ReadValue(CDriveApi& drive, CFuzzInput& input) {
  CPDIDValue value;
  if (drive.ReadPDID(Pdid(input), value)) (void)value.Text();
}

void WriteValue(CDriveApi& drive, CFuzzInput& input) {
  const int pdid = Pdid(input);
  drive.WritePDID(pdid, Value(input));
}

// The limits of a description read from the drive are what CheckRange compares with.
void ReadDescriptionAndCheck(CDriveApi& drive, CFuzzInput& input) {
  const int pdid = Pdid(input);
  CPDIDDescription description;
  if (!drive.ReadFullDescription(pdid, description)) return;
  (void)description.MinimumText();
  (void)description.MaximumText();
  std::string message;
  drive.CheckRange(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)), Value(input), message);
}

void ReadText(CDriveApi& drive, CFuzzInput& input) {
  std::string text;
  drive.ReadString(Pdid(input), text);
}

void WriteText(CDriveApi& drive, CFuzzInput& input) {
  const int pdid = Pdid(input);
  drive.WriteString(pdid, input.TakeText(input.Byte()));
}

void ReadStatusVariables(CDriveApi& drive, CFuzzInput&) {
  StatusVariables variables;
  drive.GetStatusVariables(variables);
}

void ListIndices(CDriveApi& drive, CFuzzInput& input) {
  std::vector<uint16_t> indices;
  drive.ReadListIndices(input.U16(), indices);
}

void ReadFirstDataPackage(CDriveApi& drive, CFuzzInput&) {
  FirstDataPackage package;
  drive.ScopeGetFirstDataPackage(package, CancelWait, nullptr);
}

void ReadNextDataPackage(CDriveApi& drive, CFuzzInput& input) {
  std::vector<uint8_t> data(input.Byte());
  int16_t number = 0;
  size_t byteCount = 0;
  drive.ScopeGetNextDataPackage(number, byteCount, data, CancelWait, nullptr);
}

void RecordStatus(CDriveApi& drive, CFuzzInput&) {
  uint16_t status = 0;
  drive.ScopeRecordStatus(status);
}

void MotionTask(CDriveApi& drive, CFuzzInput& input) {
  CMotionTask task;
  drive.GetMotionTask(input.U16(), task);
}

void EraseMotionTasks(CDriveApi& drive, CFuzzInput&) {
  uint32_t result = 0;
  drive.EraseAllMotionTasks(result);
}

void CommandStatus(CDriveApi& drive, CFuzzInput&) {
  uint16_t result = 0;
  drive.GetCommandStatus(result);
}

// A refusal carries a data block that is gathered separately.
void Enable(CDriveApi& drive, CFuzzInput&) {
  if (drive.EnableDrive()) return;
  unsigned sum = 0;
  for (const uint8_t byte : drive.LastRejectionFrame()) sum += byte;
  (void)sum;
}

void LoadNonVolatile(CDriveApi& drive, CFuzzInput&) { drive.LoadNV(); }

void FirmwareRequest(CDriveApi& drive, CFuzzInput& input) {
  const uint16_t packages = input.U16();
  drive.DownloadFirmwareRequest(input.U16(), packages, CancelWait, nullptr);
}

void FirmwarePackage(CDriveApi& drive, CFuzzInput& input) {
  const uint16_t number = input.U16();
  drive.DownloadFirmwarePackage(number, input.Take(input.Byte()));
}

void SingleAttempt(CDriveApi& drive, CFuzzInput&) { drive.SetSingleAttempt(); }
void Forget(CDriveApi& drive, CFuzzInput&) { drive.ForgetDriveState(); }

// Transact as any caller might use it: any request, answer shape and buffer size.
void RawTransact(CDriveApi& drive, CFuzzInput& input) {
  const auto request = input.Take(input.Byte());
  std::vector<uint8_t> response(input.U16() % 512);
  const int fixedLength = static_cast<int8_t>(input.Byte());
  const int lengthFieldSize = static_cast<int8_t>(input.Byte()) % 4;
  const int waitMs = input.Byte();
  drive.SetWaitCallback(CancelWait, nullptr);
  drive.Transact(request, response, fixedLength, lengthFieldSize, waitMs, "fuzz");
}

using Operation = void (*)(CDriveApi&, CFuzzInput&);
// Set Motion Task and Cold Start are left out: they pause after success by design, and their
// answers take the same path as Enable's.
constexpr Operation kOperations[] = {
    ReadValue,       WriteValue,       ReadDescriptionAndCheck, ReadText,             WriteText,
    ReadStatusVariables, ListIndices,  ReadFirstDataPackage,    ReadNextDataPackage,  RecordStatus,
    MotionTask,      EraseMotionTasks, CommandStatus,           Enable,               LoadNonVolatile,
    FirmwareRequest, FirmwarePackage,  SingleAttempt,           Forget,               RawTransact,
};

// What the history window and its saved page show for every frame recorded.
void FormatHistory(const CTrace& history) {
  const TraceRange kept = history.Kept();
  TraceRow row;
  for (int64_t n = kept.first; n < kept.end; ++n)
    FuzzCheck(history.FormatRow(n, true, row), "kept record not formatted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  CTrace history(kHistorySlots);
  history.SetPacketDecoder(DecodedPacketText);
  CCheckingHistory checking(history);
  const int retries = 1 + input.Byte() % 3;
  // On the stack: as a heap block its size would cost a mapping per run.
  CDriveApi drive(1, 38400, kSlaveAddress, retries, CDriveApi::Waits{});
  drive.AttachLine(std::make_unique<CFuzzLine>(input));
  drive.SetHistory(&checking);
  while (!input.Empty()) {
    const CDriveLock lock(drive);
    kOperations[input.Byte() % std::size(kOperations)](drive, input);
  }
  FormatHistory(history);
  return 0;
}

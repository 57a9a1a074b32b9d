/*
 * Runs one communications test: it checks the address range, builds a temporary drive with zero
 * waits, connects under a drive lock and reads "Ping" once. Each stage that fails maps to its own
 * PingResult. CPingTask runs the same test on a worker, sets the result text as the worker's
 * status and stores the result under WorkerLock() for Result().
 */
#include "comm/Ping.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/PDIDValue.h"

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Longer output is cut at 255 characters; snprintf still ends the text with a terminator.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// portOpened stays false and status stays 0, as PingResult documents for a port that would not
// open.
PingResult PortFailure(const CDriveApi& drive, int port) {
  PingResult result;
  result.text = Format("Failure to open comm port %d", port);
  result.advice = drive.OpenErrorAdvice();
  return result;
}

// The short name is copied into a std::string so that %s gets a terminated pointer.
PingResult ReadFailure(int address, int status) {
  PingResult result;
  result.portOpened = true;
  result.status = status;
  result.text = Format("Failure to read ping at slave %d\nError code = (%d) %s", address, status,
                       std::string(ErrorShortName(status)).c_str());
  return result;
}

}  // namespace

PingResult TestCommunications(const PingRequest& request, ITransactionHistory* history) {
  // For example, address 256 is rejected here before any port is touched, so portOpened is false.
  if (request.address < kPingMinAddress || request.address > kPingMaxAddress) {
    PingResult result;
    result.text = Format("Modbus address %d is outside of the valid range from %d to %d", request.address,
                         kPingMinAddress, kPingMaxAddress);
    return result;
  }
  // Zero waits: a ping never waits for a slow command, only for the answer itself.
  CDriveApi drive(request.port, request.baudRate, static_cast<uint8_t>(request.address), request.retries,
                  CDriveApi::Waits{0, 0, 0});
  drive.SetHistory(history);
  if (!request.devicePath.empty()) drive.SetDevicePath(request.devicePath);
  // The lock is held through both Connect() and the read.
  CDriveLock lock(drive);
  if (!drive.Connect()) return PortFailure(drive, request.port);
  CPDIDValue value;
  if (!drive.ReadPDIDByName("Ping", value)) return ReadFailure(request.address, drive.LastStatus());
  PingResult result;
  result.success = true;
  result.portOpened = true;
  result.text = "Successful Test";
  return result;
}

CPingTask::CPingTask(PingRequest request, ITransactionHistory* history)
    : m_request(std::move(request)), m_history(history) {}

PingResult CPingTask::Result() const {
  CMutexLock lock(WorkerLock());
  return m_result;
}

// The result is computed without the lock, so Result() is not blocked while the test runs; the
// lock is taken only for the final store.
void CPingTask::Run() {
  PingResult result = TestCommunications(m_request, m_history);
  SetStatusText(result.text);
  CMutexLock lock(WorkerLock());
  m_result = std::move(result);
}

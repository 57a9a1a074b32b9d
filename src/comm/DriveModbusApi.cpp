#include "comm/DriveModbusApi.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "comm/Crc.h"
#include "comm/StatusCodes.h"

namespace {

constexpr uint8_t kExceptionBit = 0x80;

bool IsExceptionFunction(std::span<const uint8_t> frame) { return (frame[1] & kExceptionBit) != 0; }

// A bare 5-byte exception answer: address, function | 0x80, code, CRC.
bool IsShortException(std::span<const uint8_t> frame, size_t count) {
  return count == 5 && IsExceptionFunction(frame) &&
         ComputeCrc(frame.first(3)) == CMarshall::GetU16(&frame[3]);
}

}  // namespace

CDriveModbusApi::CDriveModbusApi(int portNumber, uint32_t baudRate, uint8_t slaveAddress, int retries)
    : CDriveCommPortApi(portNumber, baudRate), m_retries(retries), m_slaveAddress(slaveAddress) {}

uint16_t CDriveModbusApi::ComputeCrc(std::span<const uint8_t> bytes) { return ::ComputeCrc(bytes); }

int CDriveModbusApi::Transact(std::span<const uint8_t> request, std::span<uint8_t> response,
                              int fixedLength, int lengthFieldSize, int waitMs,
                              std::string_view description) {
  const int attempts = m_singleAttempt ? 1 : std::max(1, m_retries);
  int result = status::kNoResponse;
  m_attemptIndex = 0;
  const bool shapeValid = request.size() >= 2 && request.size() <= kMaxRequestLength && fixedLength >= 0 &&
                          lengthFieldSize >= 0 && lengthFieldSize <= 2;
  if (!shapeValid) result = status::kUnknown;
  while (shapeValid && m_attemptIndex < attempts) {
    m_stopwatch.Start();
    SendFrame(request, description);
    result = ReceiveFrame(request, response, static_cast<size_t>(fixedLength),
                          static_cast<size_t>(lengthFieldSize), waitMs, description);
    if (result == status::kSuccess || m_waitAborted) break;
    ++m_attemptIndex;
  }
  m_waitCallback = nullptr;
  m_waitContext = nullptr;
  m_waitAborted = false;
  m_singleAttempt = false;
  m_priority.Restore();
  return result;
}

void CDriveModbusApi::SendFrame(std::span<const uint8_t> request, std::string_view description) {
  const size_t n = request.size();
  std::copy(request.begin(), request.end(), m_sendBuffer.begin());
  const uint16_t crc = ComputeCrc(request);
  m_sendBuffer[n] = static_cast<uint8_t>(crc >> 8);
  m_sendBuffer[n + 1] = static_cast<uint8_t>(crc & 0xFF);
  PurgeReceive();
  m_priority.Raise();
  const auto frame = std::span<const uint8_t>(m_sendBuffer).first(n + 2);
  WriteFrame(frame);
  OnTransaction(frame, description, kSent, 0, m_attemptIndex, status::kRequestSent);
}

int CDriveModbusApi::Record(std::span<const uint8_t> buffer, size_t count, std::string_view description,
                            int result) {
  OnTransaction(buffer.first(count), description, kReceived, m_stopwatch.ElapsedMicroseconds(),
                m_attemptIndex, result);
  return result;
}

// Reads the head of the answer; with a wait, keeps reading until the first bytes come, the
// wait is over, or the callback aborts.
size_t CDriveModbusApi::AwaitFirstBytes(std::span<uint8_t> head, int waitMs, bool& aborted) {
  aborted = false;
  const Stopwatch waited;
  size_t count = ReadBytes(head);
  while (count == 0 && waitMs != 0) {
    const int ms = static_cast<int>(waited.ElapsedMicroseconds() / 1000);
    if (ms > waitMs) return 0;
    if (m_waitCallback && m_waitCallback(ms, waitMs, m_waitContext)) {
      aborted = true;
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ReadBytes(head);
  }
  return count;
}

int CDriveModbusApi::ReceiveFrame(std::span<const uint8_t> request, std::span<uint8_t> buffer,
                                  size_t fixedLength, size_t lengthFieldSize, int waitMs,
                                  std::string_view description) {
  const size_t headLength = fixedLength + lengthFieldSize;
  if (headLength > buffer.size() || headLength < 2) {
    m_priority.Restore();
    return Record(buffer, 0, description, status::kFragment);
  }

  bool aborted = false;
  size_t count = AwaitFirstBytes(buffer.first(headLength), waitMs, aborted);
  if (aborted) {
    // The operator cancelled: the request is not sent again.
    m_waitAborted = true;
    m_priority.Restore();
    return status::kNoResponse;
  }
  if (count < headLength) {
    count += ReadBytes(buffer.subspan(count, headLength - count));
    if (count < headLength) {
      m_priority.Restore();
      int result = count > 0 ? status::kFragment : status::kNoResponse;
      if (IsShortException(buffer, count)) result = status::FromException(buffer[2]);
      return Record(buffer, count, description, result);
    }
  }

  if (lengthFieldSize != 0) {
    const size_t declared = lengthFieldSize == 1 ? buffer[fixedLength] : GetU16(&buffer[fixedLength]);
    size_t remaining = declared + 2;
    // A declared length that does not fit the caller's buffer is never read into it.
    if (remaining > buffer.size() - count) {
      m_priority.Restore();
      return Record(buffer, count, description, status::kFragment);
    }
    for (int read = 0; read < m_retries && remaining > 0; ++read) {
      const size_t got = ReadBytes(buffer.subspan(count, remaining));
      count += got;
      remaining -= got;
    }
    if (remaining > 0) {
      m_priority.Restore();
      return Record(buffer, count, description, status::kFragment);
    }
  }

  m_priority.Restore();
  const auto frame = buffer.first(count);
  if (frame[0] == request[0] && frame[1] == request[1] && ComputeCrc(frame) == 0)
    return Record(buffer, count, description, status::kSuccess);
  return ClassifyUnexpected(buffer, count, description);
}

int CDriveModbusApi::ClassifyUnexpected(std::span<uint8_t> buffer, size_t count,
                                        std::string_view description) {
  if (IsShortException(buffer, count)) return Record(buffer, count, description, status::FromException(buffer[2]));
  if (count < 5) return Record(buffer, count, description, status::kBadFrame);

  const size_t declared = GetU16(&buffer[3]);
  if (count == declared + 7 && IsExceptionFunction(buffer) &&
      ComputeCrc(buffer.first(count - 2)) == GetU16(&buffer[count - 2]))
    return Record(buffer, count, description, status::FromException(buffer[2]));

  if (IsExceptionFunction(buffer) && buffer[2] == status::kEnableRejected)
    return ReadRejectionBlock(buffer.first(count), description);

  return Record(buffer, count, description, status::kBadFrame);
}

// An "enable drive rejected" answer carries a data block of the length in bytes 3-4; it is
// gathered into a buffer of its own. Its CRC is not checked.
int CDriveModbusApi::ReadRejectionBlock(std::span<const uint8_t> head, std::string_view description) {
  const size_t total = GetU16(&head[3]) + size_t{7};
  const bool fits = head.size() <= m_rejection.size() && total <= m_rejection.size();
  size_t length = std::min(head.size(), m_rejection.size());
  std::copy_n(head.begin(), length, m_rejection.begin());
  if (fits && total > length) {
    m_priority.Raise();
    length += ReadBytes(std::span(m_rejection).subspan(length, total - length));
    m_priority.Restore();
  }
  m_rejectionLength = length;
  const int result = fits && length == total ? status::FromException(status::kEnableRejected) : status::kFragment;
  OnTransaction(std::span<const uint8_t>(m_rejection).first(length), description, kReceived,
                m_stopwatch.ElapsedMicroseconds(), m_attemptIndex, result);
  return result;
}

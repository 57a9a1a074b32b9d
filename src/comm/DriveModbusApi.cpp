#include "comm/DriveModbusApi.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "comm/Crc.h"
#include "comm/StatusCodes.h"

namespace {

constexpr uint8_t kExceptionBit = 0x80;
constexpr uint8_t kReadFunction = 0x03;
constexpr uint8_t kWriteFunction = 0x10;
// Address, function | 0x80, code and CRC; or, for an exception with a data block, address,
// function | 0x80, code and the block's 16-bit length.
constexpr size_t kExceptionLength = 5;
constexpr size_t kCrcLength = 2;
// The head of an answer has as long as a read of the whole answer: this plus 1 ms a byte.
constexpr int kFirstByteMs = 20;

// Late answers: the drain waits at least this long after the last unanswered attempt, and
// never longer than the upper bound; the wait for an answer grows to at most its bound.
constexpr int kMinLateWindowMs = 250;
constexpr int kMaxLateWindowMs = 10000;
constexpr int kMaxExtraWaitMs = 1000;
// Silence on the line that ends a broken frame.
constexpr auto kQuietAfterBrokenFrame = std::chrono::milliseconds(10);
constexpr auto kMaxBrokenFrameDrain = std::chrono::milliseconds(200);

bool IsExceptionFunction(std::span<const uint8_t> frame) { return (frame[1] & kExceptionBit) != 0; }

bool IsShortException(std::span<const uint8_t> frame) {
  return frame.size() == kExceptionLength && IsExceptionFunction(frame) && ComputeCrc(frame) == 0;
}

// An "enable drive rejected" answer: its data block follows the head and its CRC is not
// checked.
bool IsRejectionHead(std::span<const uint8_t> frame) {
  return frame.size() >= kExceptionLength && IsExceptionFunction(frame) && frame[2] == status::kEnableRejected &&
         !IsShortException(frame.first(kExceptionLength));
}

// The bytes the whole answer takes, judged by the bytes that have come so far: an exception
// is known by its function code whatever the request expects.
size_t NeededLength(std::span<const uint8_t> got, size_t fixedLength, size_t lengthFieldSize) {
  const size_t headLength = fixedLength + lengthFieldSize;
  if (got.size() < 2) return std::min(headLength, kExceptionLength);
  if (IsExceptionFunction(got)) {
    if (got.size() < kExceptionLength || IsShortException(got.first(kExceptionLength))) return kExceptionLength;
    return kExceptionLength + CMarshall::GetU16(&got[3]) + kCrcLength;
  }
  if (lengthFieldSize == 0) return fixedLength;
  if (got.size() < headLength) return headLength;
  const size_t declared = lengthFieldSize == 1 ? got[fixedLength] : CMarshall::GetU16(&got[fixedLength]);
  return headLength + declared + kCrcLength;
}

// What a plain Modbus answer repeats of its request: the byte count of a read, the register
// and count of a write.
bool EchoMatches(std::span<const uint8_t> request, std::span<const uint8_t> frame) {
  if (request[1] == kReadFunction && request.size() >= 6 && frame.size() > 2)
    return frame[2] == 2 * CMarshall::GetU16(&request[4]);
  if (request[1] == kWriteFunction && request.size() >= 6 && frame.size() >= 6)
    return std::equal(request.begin() + 2, request.begin() + 6, frame.begin() + 2);
  return true;
}

// Whether this attempt's own answer may still be on its way. A whole frame with a bad CRC
// is taken for this attempt's answer, damaged on the line.
bool LeftUnanswered(int result) {
  return result == status::kNoResponse || result == status::kFragment || result == status::kOtherAddress ||
         result == status::kMismatch;
}

int Milliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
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
  const bool inStep = shapeValid && DiscardLateAnswers(request[0], description);
  if (shapeValid && !inStep) result = status::kNoResponse;
  const size_t answerLength = lengthFieldSize == 0 ? static_cast<size_t>(fixedLength) : 0;
  while (inStep && m_attemptIndex < attempts) {
    m_stopwatch.Start();
    SendFrame(request, description);
    result = ReceiveFrame(request, response, static_cast<size_t>(fixedLength),
                          static_cast<size_t>(lengthFieldSize), std::max(waitMs, m_extraWaitMs), description);
    NoteAttempt(request, answerLength, result);
    if (result == status::kSuccess || m_waitAborted) break;
    if (result != status::kNoResponse && !status::IsException(result)) DiscardBrokenFrame();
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
size_t CDriveModbusApi::AwaitFirstBytes(std::span<uint8_t> head, size_t answerLength, int waitMs, bool& aborted) {
  aborted = false;
  const Stopwatch waited;
  size_t count = ReadBytesWithin(head, kFirstByteMs + static_cast<int>(answerLength));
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
  size_t count = AwaitFirstBytes(buffer.first(std::min(headLength, kExceptionLength)), headLength, waitMs, aborted);
  if (aborted) {
    // The operator cancelled: the request is not sent again.
    m_waitAborted = true;
    m_priority.Restore();
    return status::kNoResponse;
  }
  size_t need = count == 0 ? headLength : NeededLength(buffer.first(count), fixedLength, lengthFieldSize);
  while (count > 0 && count < need) {
    if (IsRejectionHead(buffer.first(count))) break;
    // A declared length that does not fit the caller's buffer is never read into it.
    if (need > buffer.size()) break;
    const size_t got = ReadBytes(buffer.subspan(count, need - count));
    if (got == 0) break;
    count += got;
    need = NeededLength(buffer.first(count), fixedLength, lengthFieldSize);
  }
  m_priority.Restore();
  if (IsRejectionHead(buffer.first(count))) return ReadRejectionBlock(buffer.first(count), description);
  return Classify(request, buffer, count, need, description);
}

int CDriveModbusApi::Classify(std::span<const uint8_t> request, std::span<uint8_t> buffer, size_t count,
                              size_t need, std::string_view description) {
  if (count == 0) return Record(buffer, 0, description, status::kNoResponse);
  if (count < need) return Record(buffer, count, description, status::kFragment);
  const auto frame = buffer.first(count);
  if (ComputeCrc(frame) != 0) return Record(buffer, count, description, status::kBadFrame);
  if (frame[0] != request[0]) {
    m_otherAddress = frame[0];
    return Record(buffer, count, description, status::kOtherAddress);
  }
  if (IsExceptionFunction(frame)) {
    const bool ours = (frame[1] & ~kExceptionBit) == request[1];
    return Record(buffer, count, description, ours ? status::FromException(frame[2]) : status::kMismatch);
  }
  if (frame[1] != request[1] || !EchoMatches(request, frame))
    return Record(buffer, count, description, status::kMismatch);
  return Record(buffer, count, description, status::kSuccess);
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

// An attempt whose answer did not come, or came broken, may still be answered; an answer
// that did come is either this attempt's or the late one of an earlier attempt of the same
// request, which leaves one answer outstanding either way.
void CDriveModbusApi::NoteAttempt(std::span<const uint8_t> request, size_t frameLength, int result) {
  if (!LeftUnanswered(result)) return;
  if (m_late.count > 0 && m_late.address != request[0]) m_late = {};
  ++m_late.count;
  m_late.address = request[0];
  m_late.frameLength = frameLength;
  m_late.lastSent = Clock::now() - std::chrono::microseconds(m_stopwatch.ElapsedMicroseconds());
}

int CDriveModbusApi::LateWindowMs() const {
  return std::clamp(std::max(4 * (m_extraWaitMs + 30), 2 * m_longestLatencyMs), kMinLateWindowMs, kMaxLateWindowMs);
}

// Before a request to an address with attempts still unanswered, whatever arrives until
// those answers are in, or until the line has been silent for the late window, is thrown
// away; answers keep the drain going, as a drive that queued the attempts answers them one
// after the other. Another address's late answer cannot be taken for this one's. When not
// all of them came, the drive may be slower than the window: only a request whose answer
// cannot be mistaken tells when the line is clear. False when it is not.
bool CDriveModbusApi::DiscardLateAnswers(uint8_t address, std::string_view description) {
  const auto window = std::chrono::milliseconds(LateWindowMs());
  if (m_late.count == 0) return true;
  if (address != m_late.address) {
    if (Clock::now() > m_late.lastSent + window) m_late = {};
    return true;
  }
  const size_t expected = m_late.frameLength * static_cast<size_t>(m_late.count);
  std::array<uint8_t, 64> scratch{};
  size_t seen = 0;
  Clock::time_point firstSeen{};
  auto deadline = m_late.lastSent + window;
  while (Clock::now() < deadline && (expected == 0 || seen < expected)) {
    const size_t want = expected == 0 ? scratch.size() : std::min(scratch.size(), expected - seen);
    const size_t got = ReadBytes(std::span(scratch).first(want));
    const auto now = Clock::now();
    if (got == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (seen == 0) firstSeen = now;
    seen += got;
    deadline = std::max(deadline, now + window);
  }
  PurgeReceive();
  if (seen > 0) GrowAnswerWait(Milliseconds(firstSeen - m_late.lastSent));
  // Answers of unknown length cannot be counted, so the line is checked after them too.
  const bool allCame = expected != 0 && seen >= expected;
  if (allCame || ClearLine(address, description)) {
    m_late = {};
    return true;
  }
  ++m_late.count;
  m_late.frameLength = 0;
  m_late.lastSent = Clock::now();
  return false;
}

namespace {

// Diagnostics "return query data", a function no other request of this program uses: the
// drive either echoes it or refuses it as an illegal function, and neither answer can be
// taken for another request's.
constexpr uint8_t kDiagnosticsFunction = 0x08;
constexpr std::array<uint8_t, 4> kLineCheckData = {0x00, 0x00, 0x5A, 0x35};
constexpr size_t kEchoLength = 2 + kLineCheckData.size() + kCrcLength;

bool EndsWithLineCheckAnswer(std::span<const uint8_t> bytes, uint8_t address) {
  const auto endsWith = [&](size_t length) {
    if (bytes.size() < length) return false;
    const auto frame = bytes.last(length);
    return frame[0] == address && ComputeCrc(frame) == 0;
  };
  if (endsWith(kExceptionLength) && bytes.last(kExceptionLength)[1] == (kDiagnosticsFunction | kExceptionBit)) return true;
  if (!endsWith(kEchoLength)) return false;
  const auto echo = bytes.last(kEchoLength);
  return echo[1] == kDiagnosticsFunction && std::equal(kLineCheckData.begin(), kLineCheckData.end(), echo.begin() + 2);
}

}  // namespace

// Sends the line check and reads until its answer: everything before it was owed. True when
// the answer came within the late window.
bool CDriveModbusApi::ClearLine(uint8_t address, std::string_view description) {
  std::array<uint8_t, 2 + kLineCheckData.size()> check{address, kDiagnosticsFunction};
  std::copy(kLineCheckData.begin(), kLineCheckData.end(), check.begin() + 2);
  const std::string what = "Line check before " + std::string(description);
  m_stopwatch.Start();
  SendFrame(check, what);
  const auto sent = Clock::now();
  const auto deadline = sent + std::chrono::milliseconds(LateWindowMs() + m_extraWaitMs + kFirstByteMs);
  std::vector<uint8_t> seen;
  std::array<uint8_t, 64> chunk{};
  while (Clock::now() < deadline) {
    const size_t got = ReadBytesWithin(std::span(chunk).first(1), kFirstByteMs);
    if (got == 0) continue;
    seen.push_back(chunk[0]);
    if (!EndsWithLineCheckAnswer(seen, address)) continue;
    m_priority.Restore();
    const bool echoed = seen.size() >= kEchoLength && seen[seen.size() - kEchoLength + 1] == kDiagnosticsFunction;
    const size_t length = echoed ? kEchoLength : kExceptionLength;
    OnTransaction(std::span<const uint8_t>(seen).last(length), what, kReceived, m_stopwatch.ElapsedMicroseconds(), 0,
                  status::kSuccess);
    const int latencyMs = Milliseconds(Clock::now() - sent);
    if (latencyMs > kFirstByteMs + static_cast<int>(length) + m_extraWaitMs) GrowAnswerWait(latencyMs);
    return true;
  }
  m_priority.Restore();
  OnTransaction({}, what, kReceived, m_stopwatch.ElapsedMicroseconds(), 0, status::kNoResponse);
  return false;
}

// The rest of a broken frame must not become the head of the next attempt's answer.
void CDriveModbusApi::DiscardBrokenFrame() {
  std::array<uint8_t, 64> scratch{};
  const auto start = Clock::now();
  auto quietSince = start;
  while (Clock::now() - quietSince < kQuietAfterBrokenFrame && Clock::now() - start < kMaxBrokenFrameDrain) {
    if (ReadBytes(std::span(scratch).first(1)) > 0)
      quietSince = Clock::now();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PurgeReceive();
}

void CDriveModbusApi::GrowAnswerWait(int latencyMs) {
  m_longestLatencyMs = std::max(m_longestLatencyMs, latencyMs);
  const int grown = std::min(kMaxExtraWaitMs, std::max(2 * m_extraWaitMs, latencyMs + latencyMs / 2));
  if (grown <= m_extraWaitMs) return;
  m_extraWaitMs = grown;
  if (m_lateNoticeGiven || !m_noticeSink) return;
  m_lateNoticeGiven = true;
  m_noticeSink("answers from address " + std::to_string(m_slaveAddress) +
               " came later than the time-out; late answers are thrown away and each answer is now waited for "
               "up to " + std::to_string(m_extraWaitMs) + " ms" +
               (grown == kMaxExtraWaitMs ? " (the most allowed)" : ""));
}

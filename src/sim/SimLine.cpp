#include "sim/SimLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "comm/Crc.h"
#include "comm/PosixSerialLine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitsPerCharacter = 11;  // start, 8 data, parity, stop
// A pseudo-terminal hands a frame over at once, but a frame whose length is not known from
// its function code ends only when the line falls silent; never wait shorter than this.
constexpr auto kMinimumGap = std::chrono::milliseconds(3);

struct FaultName {
  std::string_view name;
  SimFaultKind kind;
  bool needsArgument;
  bool allowsArgument;
};
constexpr FaultName kFaultNames[] = {
    {"silent", SimFaultKind::kSilent, false, false},
    {"bad-crc", SimFaultKind::kBadCrc, false, false},
    {"truncate", SimFaultKind::kTruncate, true, true},
    {"wrong-address", SimFaultKind::kWrongAddress, false, false},
    {"exception", SimFaultKind::kException, true, true},
    {"drop-after", SimFaultKind::kDropAfter, true, true},
    {"noise", SimFaultKind::kNoise, false, true},
};
constexpr int kDefaultNoisePercent = 25;

uint16_t LengthBE(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// "Execute Command" requests: the sub-command decides what follows.
std::optional<size_t> ExecuteCommandLength(std::span<const uint8_t> b) {
  if (b.size() < 3) return 0;
  switch (b[2]) {
    case 1: case 2: case 6: case 10: case 11: case 12: case 13: case 14: case 20: case 21: case 22:
      return 5;
    case 8:
      return 7;
    case 7: case 16: case 18:  // 16-bit payload length in bytes 3-4
      return b.size() < 5 ? 0 : 5 + size_t{LengthBE(b, 3)} + 2;
    case 24:  // 8-bit payload length in byte 3
      return b.size() < 4 ? 0 : 4 + size_t{b[3]} + 2;
    default:
      return std::nullopt;
  }
}

void SleepUntil(Clock::time_point deadline) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
  if (ns <= 0) return;
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace

bool ParseSimFault(std::string_view text, SimFault& fault) {
  const auto colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const auto& f : kFaultNames) {
    if (f.name != name) continue;
    fault.kind = f.kind;
    fault.argument = f.kind == SimFaultKind::kNoise ? kDefaultNoisePercent : 0;
    if (colon == std::string_view::npos) return !f.needsArgument;
    if (!f.allowsArgument) return false;
    const std::string_view arg = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), fault.argument);
    return ec == std::errc{} && end == arg.data() + arg.size() && fault.argument >= 0;
  }
  return false;
}

std::optional<size_t> ExpectedRequestLength(std::span<const uint8_t> b) {
  if (b.size() < 2) return 0;
  switch (b[1]) {
    case 0x03: return 8;
    case 0x10: return b.size() < 7 ? 0 : 9 + size_t{b[6]};
    case 0x41: return ExecuteCommandLength(b);
    case 0x42: return 6;
    case 0x43: return 4;
    case 0x45: return 7;
    case 0x47: return 14;
    case 0x48:
    case 0x65: return b.size() < 5 ? 0 : 7 + size_t{b[4]};
    case 0x64: return 6;
    default: return std::nullopt;
  }
}

CSimLine::CSimLine(ISimResponder& responder, SimLineOptions options)
    : m_responder(responder), m_options(std::move(options)) {}

CSimLine::~CSimLine() {
  Stop();
  for (int fd : {m_master, m_slave, m_stopPipe[0], m_stopPipe[1]})
    if (fd >= 0) ::close(fd);
  if (!m_linkPath.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_linkPath, ec);
  }
}

bool CSimLine::Open() {
  std::array<char, 256> name{};
  if (openpty(&m_master, &m_slave, name.data(), nullptr, nullptr) != 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
    m_lastError = errno;
    return false;
  }
  ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
  // Until a master sets the line, the device stands at the drive's own settings but for the
  // parity, which only the tool can choose.
  m_devicePath = name.data();
  return true;
}

bool CSimLine::Link(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::create_symlink(m_devicePath, path, ec);
  if (ec) {
    m_lastError = ec.value();
    return false;
  }
  m_linkPath = path;
  return true;
}

void CSimLine::Start() {
  if (m_thread.joinable() || m_master < 0) return;
  m_thread = std::thread([this] { Serve(); });
}

void CSimLine::Stop() {
  if (!m_thread.joinable()) return;
  const uint8_t wake = 1;
  [[maybe_unused]] const auto n = ::write(m_stopPipe[1], &wake, 1);
  m_thread.join();
}

std::chrono::nanoseconds CSimLine::CharacterTime() const {
  return std::chrono::nanoseconds(1'000'000'000LL * kBitsPerCharacter / std::max<uint32_t>(1, m_options.baudRate));
}

// Reads what the line holds now, waiting up to timeoutMs for something; false on stop.
bool CSimLine::ReadAvailable(std::vector<uint8_t>& pending, int timeoutMs) {
  std::array<pollfd, 2> fds{{{m_master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}}};
  const int r = ::poll(fds.data(), fds.size(), timeoutMs);
  if (r < 0) return errno == EINTR;
  if (fds[1].revents) return false;
  if (fds[0].revents & POLLIN) {
    std::array<uint8_t, 512> chunk{};
    const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
    if (n > 0) {
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
      if (m_options.echo) WriteAll(m_master, std::span(chunk).first(static_cast<size_t>(n)));
    }
  } else if (fds[0].revents & (POLLHUP | POLLERR)) {
    // Nobody holds the device; wait instead of spinning on the hang-up.
    ::poll(&fds[1], 1, 20);
  }
  return true;
}

void CSimLine::Serve() {
  // Answers are paced by sleeping until each byte is due; the default 50 µs timer slack
  // would end every answer late and make the drive slower than the wire it imitates.
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::vector<uint8_t> pending;
  Clock::time_point arrival{};
  Clock::time_point lastByte{};
  const auto gap = std::max<Clock::duration>(CharacterTime() * 7 / 2, kMinimumGap);
  while (true) {
    const int timeoutMs = pending.empty() ? -1 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(gap).count());
    const size_t before = pending.size();
    if (!ReadAvailable(pending, timeoutMs)) return;
    const auto now = Clock::now();
    if (pending.size() > before) {
      if (before == 0) arrival = now;
      lastByte = now;
    }
    // Take every whole frame the bytes hold; a frame of unknown length ends at the gap.
    while (!pending.empty()) {
      const auto expected = ExpectedRequestLength(pending);
      const bool silentSinceLastByte = now - lastByte >= gap;
      size_t frameLength = 0;
      if (expected && *expected > 0 && pending.size() >= *expected)
        frameLength = *expected;
      else if (silentSinceLastByte)
        frameLength = pending.size();  // an unknown function, or a broken or cut frame
      if (frameLength == 0) break;
      ProcessFrame(std::span(pending).first(frameLength), arrival);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frameLength));
      arrival = now;
    }
  }
}

bool CSimLine::LineMatches() const {
  termios tio{};
  if (tcgetattr(m_master, &tio) != 0) return true;
  const bool speedMatches = cfgetospeed(&tio) == BaudConstant(m_options.baudRate);
  const bool eightBits = (tio.c_cflag & CSIZE) == CS8;
  // A pseudo-terminal drops PARENB but keeps PARODD.
  const bool oddParity = (tio.c_cflag & PARODD) != 0;
  return speedMatches && eightBits && oddParity;
}

void CSimLine::ProcessFrame(std::span<const uint8_t> frame, Clock::time_point arrival) {
  m_received.fetch_add(1);
  if (frame.size() < 4 || ComputeCrc(frame) != 0 || !LineMatches()) return;
  auto answer = m_responder.Handle(frame.first(frame.size() - 2));
  if (!answer) return;
  bool silent = false;
  const uint16_t crc = ComputeCrc(*answer);
  answer->push_back(static_cast<uint8_t>(crc >> 8));
  answer->push_back(static_cast<uint8_t>(crc & 0xFF));
  *answer = ApplyFaults(std::move(*answer), silent);
  if (silent) return;
  WriteAnswer(*answer, frame.size(), arrival);
  m_answered.fetch_add(1);
}

std::vector<uint8_t> CSimLine::ApplyFaults(std::vector<uint8_t> answer, bool& silent) {
  for (const auto& fault : m_options.faults) {
    switch (fault.kind) {
      case SimFaultKind::kSilent:
        silent = true;
        break;
      case SimFaultKind::kDropAfter:
        if (m_answered.load() >= static_cast<uint64_t>(fault.argument)) silent = true;
        break;
      case SimFaultKind::kBadCrc:
        answer.back() ^= 0xFF;
        break;
      case SimFaultKind::kTruncate:
        answer.resize(std::min(answer.size(), static_cast<size_t>(fault.argument)));
        break;
      case SimFaultKind::kWrongAddress: {
        answer[0] = static_cast<uint8_t>(answer[0] + 1);
        const uint16_t crc = ComputeCrc(std::span(answer).first(answer.size() - 2));
        answer[answer.size() - 2] = static_cast<uint8_t>(crc >> 8);
        answer.back() = static_cast<uint8_t>(crc & 0xFF);
        break;
      }
      case SimFaultKind::kException: {
        std::vector<uint8_t> exception = {answer[0], static_cast<uint8_t>(answer[1] | 0x80),
                                          static_cast<uint8_t>(fault.argument)};
        const uint16_t crc = ComputeCrc(exception);
        exception.push_back(static_cast<uint8_t>(crc >> 8));
        exception.push_back(static_cast<uint8_t>(crc & 0xFF));
        answer = std::move(exception);
        break;
      }
      case SimFaultKind::kNoise:
        if (static_cast<int>(m_noise() % 100) < fault.argument && !answer.empty())
          answer[m_noise() % answer.size()] ^= static_cast<uint8_t>(1u << (m_noise() % 8));
        break;
    }
  }
  return answer;
}

// Waits on the stop pipe rather than sleeping, so that a long answer delay does not hold up
// the end of the program; the wake-up byte stays in the pipe for the serving loop.
bool CSimLine::WaitUnlessStopped(Clock::time_point deadline) const {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    const int r = ::poll(&stop, 1, static_cast<int>(left));
    if (r > 0) return false;
    if (r < 0 && errno != EINTR) return true;
  }
}

void CSimLine::WriteAnswer(std::span<const uint8_t> answer, size_t requestLength, Clock::time_point arrival) {
  auto start = Clock::now() + std::chrono::milliseconds(m_options.answerDelayMs);
  if (m_options.answerDelayMs > 0 && !WaitUnlessStopped(start)) return;
  if (!m_options.pace) {
    SleepUntil(start);
    WriteAll(m_master, answer);
    return;
  }
  // On a real line the request took its wire time to arrive and the drive answers after the
  // 3.5-character gap; then each byte takes one character time.
  const auto character = CharacterTime();
  const auto requestDone = arrival + character * static_cast<int64_t>(requestLength) + character * 7 / 2;
  start = std::max(start, requestDone);
  for (size_t sent = 0; sent < answer.size();) {
    const auto now = Clock::now();
    size_t due = 0;
    while (sent + due < answer.size() && start + character * static_cast<int64_t>(sent + due + 1) <= now) ++due;
    if (due == 0) {
      SleepUntil(start + character * static_cast<int64_t>(sent + 1));
      continue;
    }
    WriteAll(m_master, answer.subspan(sent, due));
    sent += due;
  }
}

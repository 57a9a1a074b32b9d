#include "comm/NetworkSerialLine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <thread>


namespace {

using Clock = std::chrono::steady_clock;

struct Prefix {
  std::string_view text;
  NetworkDevice::Kind kind;
};
constexpr Prefix kPrefixes[] = {
    {"tcp:", NetworkDevice::Kind::kRawTcp},
    {"rfc2217:", NetworkDevice::Kind::kRfc2217},
};

constexpr int kConnectTimeoutMs = 3000;
constexpr int kNegotiationTimeoutMs = 3000;
// As a local port: the drive's answer must begin within this plus 1 ms a byte.
constexpr int kReadMsConstant = 20;
constexpr int kReadMsPerByte = 1;
// The server's own forwarding time, on top of twice the measured round trip (the request
// out, the answer back).
constexpr int kServerForwardingMs = 5;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(0, left));
}

// Waits until the non-blocking connect ends; the socket's error, or ETIMEDOUT.
int FinishConnect(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return ETIMEDOUT;
  if (r < 0) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Connects to the first address of the host that takes the connection; the socket, or -1
// with error set.
int Connect(const NetworkDevice& device, int& error, Clock::duration& handshake) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(device.host.c_str(), device.port.c_str(), &hints, &found) != 0 || found == nullptr) {
    error = network_error::kUnknownHost;
    return -1;
  }
  error = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const auto start = Clock::now();
    const int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    error = (r == 0) ? 0 : (errno == EINPROGRESS ? FinishConnect(fd, kConnectTimeoutMs) : errno);
    handshake = Clock::now() - start;
    if (error != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Frames are small and every one waits for its answer: send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

}  // namespace

bool IsNetworkDevicePath(std::string_view path) {
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](const Prefix& p) { return path.starts_with(p.text); });
}

std::optional<NetworkDevice> ParseNetworkDevice(std::string_view path) {
  for (const auto& prefix : kPrefixes) {
    if (!path.starts_with(prefix.text)) continue;
    std::string_view rest = path.substr(prefix.text.size());
    std::string_view host;
    if (rest.starts_with('[')) {
      const auto close = rest.find(']');
      if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
      host = rest.substr(1, close - 1);
      rest.remove_prefix(close + 2);
    } else {
      const auto colon = rest.rfind(':');
      if (colon == std::string_view::npos) return std::nullopt;
      host = rest.substr(0, colon);
      rest.remove_prefix(colon + 1);
      if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
    }
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    if (host.empty() || rest.empty() || ec != std::errc{} || end != rest.data() + rest.size() || port == 0 ||
        port > 65535)
      return std::nullopt;
    return NetworkDevice{prefix.kind, std::string(host), std::string(rest)};
  }
  return std::nullopt;
}

std::unique_ptr<CNetworkSerialLine> CNetworkSerialLine::Open(const NetworkDevice& device, uint32_t baudRate,
                                                             int& error) {
  Clock::duration handshake{};
  const int fd = Connect(device, error, handshake);
  if (fd < 0) return nullptr;
  std::unique_ptr<CNetworkSerialLine> line(new CNetworkSerialLine(fd, device.kind));
  line->SetRoundTrip(handshake);
  if (baudRate > 0) line->m_charTime = CharacterTime(baudRate);
  if (device.kind == NetworkDevice::Kind::kRfc2217 && !line->Negotiate(baudRate)) {
    error = network_error::kNoComPortControl;
    return nullptr;
  }
  error = 0;
  return line;
}

CNetworkSerialLine::~CNetworkSerialLine() { ::close(m_fd); }

void CNetworkSerialLine::SetRoundTrip(Clock::duration roundTrip) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(roundTrip).count();
  m_allowanceMs = std::max(m_allowanceMs, static_cast<int>(2 * ms) + kServerForwardingMs);
}

// Offers binary transfer and COM port control, then sets the line; each setting must come
// back from the server as asked. The answer to the speed measures the round trip again,
// now through the server's own handling.
bool CNetworkSerialLine::Negotiate(uint32_t baudRate) {
  using namespace telnet;
  SendRaw(TelnetClientGreeting());
  const uint8_t baud[] = {static_cast<uint8_t>(baudRate >> 24), static_cast<uint8_t>(baudRate >> 16),
                          static_cast<uint8_t>(baudRate >> 8), static_cast<uint8_t>(baudRate)};
  const uint8_t dataSize[] = {8};
  const uint8_t parity[] = {kParityOdd};
  const uint8_t stopSize[] = {1};
  struct Setting {
    uint8_t command;
    std::span<const uint8_t> value;
  };
  const Setting settings[] = {
      {kSetBaudRate, baud}, {kSetDataSize, dataSize}, {kSetParity, parity}, {kSetStopSize, stopSize}};
  const auto deadline = Clock::now() + std::chrono::milliseconds(kNegotiationTimeoutMs);
  while (!m_telnet.ComPortAccepted()) {
    if (m_telnet.ComPortRefused() || m_closed || Clock::now() >= deadline) return false;
    Receive(MillisecondsLeft(deadline));
  }
  for (const auto& s : settings) {
    const auto sent = Clock::now();
    SendRaw(ComPortCommand(s.command, s.value));
    while (!m_telnet.ComPortAnswer(s.command)) {
      if (m_closed || Clock::now() >= deadline) return false;
      Receive(MillisecondsLeft(deadline));
    }
    const auto answer = *m_telnet.ComPortAnswer(s.command);
    if (!std::equal(answer.begin(), answer.end(), s.value.begin(), s.value.end())) return false;
    if (s.command == kSetBaudRate) SetRoundTrip(Clock::now() - sent);
  }
  // Whatever the server held from before belongs to no request of ours.
  PurgeReceive();
  return true;
}

void CNetworkSerialLine::SendRaw(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size() && !m_closed) {
    const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{m_fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0) continue;
    }
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) m_closed = true;
    return;  // a write error shows up as a missing answer
  }
}

bool CNetworkSerialLine::Receive(int timeoutMs) {
  if (m_closed) return false;
  pollfd p{m_fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0) return false;
  std::array<uint8_t, 1024> chunk{};
  const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    m_closed = true;
    return false;
  }
  if (n < 0) return false;
  const auto raw = std::span<const uint8_t>(chunk).first(static_cast<size_t>(n));
  if (m_kind == NetworkDevice::Kind::kRawTcp) {
    m_data.insert(m_data.end(), raw.begin(), raw.end());
    return true;
  }
  std::vector<uint8_t> reply;
  m_telnet.Feed(raw, m_data, reply);
  if (!reply.empty()) SendRaw(reply);
  return true;
}

size_t CNetworkSerialLine::TakeData(std::span<uint8_t> dst) {
  const size_t n = std::min(dst.size(), m_data.size() - m_dataStart);
  std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_dataStart), n, dst.begin());
  m_dataStart += n;
  if (m_dataStart == m_data.size()) {
    m_data.clear();
    m_dataStart = 0;
  }
  return n;
}

// Only the bytes that reached this computer can be thrown away; those still on their way
// are the late-answer handling's business, as on a local port.
void CNetworkSerialLine::PurgeReceive() {
  while (Receive(0)) {
  }
  m_data.clear();
  m_dataStart = 0;
}

void CNetworkSerialLine::Write(std::span<const uint8_t> frame) {
  m_wireFreeAt = Clock::now() + m_charTime * static_cast<int64_t>(frame.size());
  if (m_kind == NetworkDevice::Kind::kRfc2217)
    SendRaw(TelnetEscape(frame));
  else
    SendRaw(frame);
}

size_t CNetworkSerialLine::Read(std::span<uint8_t> dst) {
  return ReadWithin(dst, kReadMsConstant + kReadMsPerByte * static_cast<int>(dst.size()));
}

size_t CNetworkSerialLine::ReadWithin(std::span<uint8_t> dst, int timeoutMs) {
  // The server sends the request on its serial line at the line's speed before the drive can
  // answer it.
  const auto deadline = std::max(Clock::now(), m_wireFreeAt) + std::chrono::milliseconds(timeoutMs + m_allowanceMs);
  size_t got = TakeData(dst);
  while (got < dst.size()) {
    const int left = MillisecondsLeft(deadline);
    if (left <= 0) break;
    if (!Receive(left) && m_closed) {
      // A lost connection is a silent line until it is opened again; returning at once would
      // make every caller that waits by reading spin.
      std::this_thread::sleep_until(deadline);
      break;
    }
    got += TakeData(dst.subspan(got));
  }
  return got;
}

size_t CNetworkSerialLine::ReadSome(std::span<uint8_t> dst, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = TakeData(dst);
  while (got == 0) {
    const int left = MillisecondsLeft(deadline);
    if ((!Receive(left) && (m_closed || left <= 0))) break;
    got = TakeData(dst);
  }
  return got;
}

bool CNetworkSerialLine::IsDeviceGone() const {
  if (m_closed) return true;
  pollfd p{m_fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

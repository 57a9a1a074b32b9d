#include "comm/PosixSerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

struct BaudEntry {
  uint32_t rate;
  speed_t constant;
};
constexpr BaudEntry kBaudTable[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// Per byte asked for, plus a constant: the drive's answer must begin within this.
constexpr int kReadMsPerByte = 1;
constexpr int kReadMsConstant = 20;

// tcsetattr on a pseudo-terminal drops PARENB and then reports EINVAL although every other
// setting took effect; that is as good as applied.
bool SetAttributes(int fd, const termios& tio) {
  return tcsetattr(fd, TCSANOW, &tio) == 0 || errno == EINVAL;
}

int OpenExclusive(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    fd = -1;
    return err;
  }
  // TIOCEXCL keeps out programs that do not take the advisory lock; a device that is no
  // terminal fails here, which is right: it cannot be a serial port.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int err = errno;
    ::close(fd);
    fd = -1;
    return err;
  }
  return 0;
}

}  // namespace

speed_t BaudConstant(uint32_t baudRate) {
  for (const auto& e : kBaudTable)
    if (e.rate == baudRate) return e.constant;
  return B0;
}

bool ConfigureRawLine(int fd, uint32_t baudRate) {
  termios tio{};
  tio.c_cflag = CS8 | PARENB | PARODD | CREAD | CLOCAL;
  tio.c_iflag = INPCK;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = BaudConstant(baudRate);
  if (speed != B0) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  return SetAttributes(fd, tio);
}

std::unique_ptr<CPosixSerialLine> CPosixSerialLine::Open(const std::string& devicePath,
                                                         uint32_t baudRate,
                                                         SerialOpenResult& result) {
  int fd = -1;
  result.error = OpenExclusive(devicePath, fd);
  if (!result.ok()) return nullptr;

  termios saved{};
  const bool haveSaved = tcgetattr(fd, &saved) == 0;
  // Line and modem settings are applied without checking, as a drive port always accepts
  // them; a device that refuses shows up as a silent drive.
  ConfigureRawLine(fd, baudRate);
  int modemBits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &modemBits);
  auto line = std::unique_ptr<CPosixSerialLine>(new CPosixSerialLine(fd, saved, haveSaved, devicePath));
  if (BaudConstant(baudRate) != B0) line->m_charTime = CharacterTime(baudRate);
  return line;
}

// A hung-up terminal (USB adapter unplugged, the pty master closed) polls as POLLHUP or
// POLLERR for good; a path that is gone or leads to another device means the same.
bool CPosixSerialLine::IsDeviceGone() const {
  pollfd p{m_fd, POLLIN | POLLOUT, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  struct stat open {}, named {};
  if (::fstat(m_fd, &open) != 0) return true;
  if (::stat(m_path.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR;
  return named.st_rdev != open.st_rdev || named.st_ino != open.st_ino || named.st_dev != open.st_dev;
}

bool CPosixSerialLine::Probe(const std::string& devicePath) {
  int fd = -1;
  const int err = OpenExclusive(devicePath, fd);
  if (fd >= 0) ::close(fd);
  return err == 0 || err == EACCES || err == EBUSY;
}

CPosixSerialLine::~CPosixSerialLine() {
  if (m_haveSaved) SetAttributes(m_fd, m_saved);
  ::ioctl(m_fd, TIOCNXCL);
  ::close(m_fd);  // releases the flock as well
}

void CPosixSerialLine::PurgeReceive() { tcflush(m_fd, TCIFLUSH); }

void CPosixSerialLine::Write(std::span<const uint8_t> frame) {
  m_wireFreeAt = std::chrono::steady_clock::now() + m_charTime * static_cast<int64_t>(frame.size());
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(m_fd, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{m_fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0) continue;
    }
    return;  // a write error shows up as a missing answer
  }
}

size_t CPosixSerialLine::Read(std::span<uint8_t> dst) {
  return ReadWithin(dst, kReadMsConstant + kReadMsPerByte * static_cast<int>(dst.size()));
}

size_t CPosixSerialLine::ReadWithin(std::span<uint8_t> dst, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // write() returns once the request is buffered; the drive sees it only after the line has
  // carried it (a 91-byte request takes 104 ms at 9600 baud), so the wait starts from there.
  const auto deadline = std::max(Clock::now(), m_wireFreeAt) + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  while (got < dst.size()) {
    const ssize_t n = ::read(m_fd, dst.data() + got, dst.size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got < dst.size()) PauseForBytes(dst.size() - got, deadline);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (p.revents & (POLLERR | POLLNVAL)) break;
    // POLLHUP on a pseudo-terminal whose other end is closed: nothing more will come,
    // but what is buffered can still be read.
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) break;
  }
  return got;
}

// The rest of a frame cannot arrive faster than the line carries it: sleeping for that long
// gathers it with one read instead of a wake-up and two system calls per byte.
void CPosixSerialLine::PauseForBytes(size_t count, std::chrono::steady_clock::time_point deadline) const {
  if (m_charTime.count() == 0) return;
  const auto until = std::min(deadline, std::chrono::steady_clock::now() + m_charTime * static_cast<int64_t>(count));
  std::this_thread::sleep_until(until);
}

size_t CPosixSerialLine::ReadSome(std::span<uint8_t> dst, int timeoutMs) {
  if (dst.empty()) return 0;
  const size_t got = ReadWithin(dst.first(1), timeoutMs);
  if (got == 0) return 0;
  const ssize_t more = ::read(m_fd, dst.data() + 1, dst.size() - 1);
  return got + (more > 0 ? static_cast<size_t>(more) : 0);
}

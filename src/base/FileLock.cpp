/*
 * Takes a non-blocking exclusive flock on a lock file and writes the holder's text into it, so
 * that a second process that fails to lock can read the file and name the holder. Acquire returns
 * true at once while the lock is already held. Release empties the file, unlocks it and closes it;
 * the destructor calls Release.
 */
#include "base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/AtomicFile.h"

CFileLock::~CFileLock() { Release(); }

bool CFileLock::Acquire(const std::filesystem::path& lockPath, std::string_view holder, std::string& message) {
  if (IsHeld()) return true;
  // The lock file is created when missing, with mode 0644 less the umask; nothing here deletes it.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    message = "The lock file " + lockPath.string() + " could not be opened: " + std::strerror(errno) + ".";
    return false;
  }
  // LOCK_NB never waits: EWOULDBLOCK means another open file description holds the lock, while any
  // other error is reported as it is.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
      message = "The lock file " + lockPath.string() + " could not be locked: " + std::strerror(error) + ".";
      return false;
    }
    std::string holderText;
    // The holder text is read on a best-effort basis and its error is ignored; trailing line ends
    // are stripped, so "tool 42\n" reads as "held by tool 42", and empty text reads as "another
    // program".
    ReadWholeFile(lockPath, holderText);
    while (!holderText.empty() && (holderText.back() == '\n' || holderText.back() == '\r')) holderText.pop_back();
    message = lockPath.filename().string() + " is held by " + (holderText.empty() ? "another program" : holderText) +
              "; close it there, or wait until it is done, and try again.";
    return false;
  }
  // Who holds it, for the next one who asks; a failure here does not weaken the lock.
  const std::string text = std::string(holder) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    // Truncation leaves the size at 0, so pwrite at offset 0 writes the text from the start
    // without a seek.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  }
  m_fd = fd;
  return true;
}

void CFileLock::Release() {
  if (m_fd < 0) return;
  // Emptied first, so a stale name is never shown for a lock nobody holds.
  [[maybe_unused]] const int truncated = ::ftruncate(m_fd, 0);
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
}

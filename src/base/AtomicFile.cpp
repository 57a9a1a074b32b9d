/*
 * Writes whole files so that a reader sees either the old content or the new. The content goes to
 * a temporary sibling file, which is fsynced and closed, then renamed over the target; the folder
 * is synced afterwards so the rename survives a crash. A small owning descriptor wrapper closes
 * the file on every return path, and its explicit Close reports the error close can return.
 * ReadWholeFile reads fixed-size blocks until end of file.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace {

std::error_code LastErrno() { return {errno, std::generic_category()}; }

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() {
    // The destructor ignores close errors; Close() is used wherever the result matters.
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // close() can report a delayed write error, which must not be lost.
  std::error_code Close() {
    // The wrapper is marked closed before close runs, so the destructor never closes the same
    // descriptor number a second time, even when close fails.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 ? std::error_code{} : LastErrno();
  }

 private:
  int m_fd;
};

std::error_code WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      // A signal interrupted the write before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return LastErrno();
    }
    // A short write, such as 3000 of 8192 bytes, leaves the remaining bytes for the next turn of
    // the loop.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::filesystem::path FollowSymlink(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a link is resolved, through all its levels; when resolving fails, the path is used as
  // given.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
  const auto resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

void KeepPermissionsOf(const std::filesystem::path& original, int fd) {
  struct stat info {};
  // Copies the existing file's permission and special bits; when there is no such file, the
  // temporary keeps 0666 less the umask.
  if (::stat(original.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
}

// Makes the rename itself durable; a file system that cannot sync folders loses nothing by it.
void SyncFolder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) ::fsync(fd.Get());
}

std::error_code WriteAndSync(UniqueFd& fd, std::string_view content) {
  if (auto ec = WriteAll(fd.Get(), content)) return ec;
  if (::fsync(fd.Get()) != 0) return LastErrno();
  return fd.Close();
}

}  // namespace

std::filesystem::path TemporarySiblingPath(const std::filesystem::path& target) {
  auto name = target.filename();
  // For example, settings.json becomes settings.json.1234.tmp in process 1234.
  name += "." + std::to_string(::getpid()) + ".tmp";
  return target.parent_path() / name;
}

std::error_code ReplaceFileAtomically(const std::filesystem::path& target, std::string_view content) {
  const auto finalPath = FollowSymlink(target);
  const auto temporary = TemporarySiblingPath(finalPath);
  // O_NOFOLLOW makes open fail when the temporary name is a symbolic link, rather than writing
  // where the link points; O_TRUNC empties a file left under the same name.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.IsOpen()) return LastErrno();
  KeepPermissionsOf(finalPath, fd.Get());
  std::error_code ec = WriteAndSync(fd, content);
  // The rename happens only after the data is on disk and close has reported no error.
  if (!ec && ::rename(temporary.c_str(), finalPath.c_str()) != 0) ec = LastErrno();
  if (ec) {
    ::unlink(temporary.c_str());
    return ec;
  }
  SyncFolder(finalPath.parent_path());
  return {};
}

std::error_code ReadWholeFile(const std::filesystem::path& path, std::string& content) {
  content.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return LastErrno();
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      const auto ec = LastErrno();
      // A read error discards what was read so far, so the caller never receives part of a file as
      // its content.
      content.clear();
      return ec;
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// An advisory lock on a file beside the one it guards, so two programs never write that file
// at once. The holder's text (program and process id) is kept in the lock file, so a second
// program can say who holds it. The kernel drops the lock when the holder ends, even when it
// crashes; the lock file itself stays.
class CFileLock {
 public:
  CFileLock() = default;
  ~CFileLock();
  CFileLock(const CFileLock&) = delete;
  CFileLock& operator=(const CFileLock&) = delete;

  // False with a message naming the holder when another process holds the lock, or why the
  // lock file could not be opened.
  bool Acquire(const std::filesystem::path& lockPath, std::string_view holder, std::string& message);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

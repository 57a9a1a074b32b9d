/*
 * Test helpers for file work. TempFolder makes a uniquely named folder under the system temporary
 * folder and deletes it, with its contents, when it is destroyed. Free functions read or write a
 * whole file as raw bytes. RunningAsRoot lets tests skip checks that depend on permission bits.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "z520-app-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the writable buffer of pattern is passed. On
    // failure, m_path stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Owner permissions are added back first so that a test which locked the folder down does not
    // block removal. Errors go to ec so the destructor never throws.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  // A copy would try to delete the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Binary mode keeps CR LF bytes as they are. A file that cannot be opened yields an empty string.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Permission bits do not stop root.
inline bool RunningAsRoot() { return ::geteuid() == 0; }

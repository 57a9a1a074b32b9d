#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// A CSV file that grows by one row per sample time during a long recording. What was
// written reaches the disk at least once a second, so a crash or a pulled plug loses at most
// the last second; an existing file is never overwritten.
class CTrendLog {
 public:
  // Creates the file and writes the header "Time,Seconds,NAME...". False with the reason when
  // the file exists or cannot be made.
  bool Open(const std::filesystem::path& path, std::span<const std::string> columns, std::string& error);
  // One row: local time with milliseconds, seconds since the start, then the values (an empty
  // cell for a failed read). False with the reason when the disk refused it.
  bool Append(std::chrono::system_clock::time_point when, double seconds, std::span<const std::string> values,
              std::string& error);
  // Forces what was written to the disk; Append calls it once a second.
  bool Sync(std::string& error);

  // "2026-12-13T08:40:01.123" in local time.
  static std::string TimeText(std::chrono::system_clock::time_point when);
  // A cell quoted only when it holds a comma, a quote or a line break.
  static std::string Cell(std::string_view text);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> m_file;
  std::filesystem::path m_path;
  std::chrono::steady_clock::time_point m_lastSync;
};

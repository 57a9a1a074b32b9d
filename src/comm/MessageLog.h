#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Mutex.h"

// The message log: the most recent error and information messages shown to the operator,
// one time-stamped line each, in a text file of the data folder that persists from run to
// run. Every append rewrites the whole file through a temporary sibling, so a crash or a
// full disk never leaves the log empty or cut short.
class CMessageLog {
 public:
  static constexpr std::size_t kCapacity = 1000;  // lines kept
  static constexpr std::string_view kFileName = "Z520OCToolsLog.txt";

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The clock (the system clock when empty) gives the local time of each stamp.
  explicit CMessageLog(std::filesystem::path path, Clock clock = {});
  static std::filesystem::path PathIn(const std::filesystem::path& dataFolder) { return dataFolder / kFileName; }

  // Adds "yy-mm-dd HH:MM:SS message" and rewrites the file. A message of several lines
  // becomes several lines of the file, only the first stamped. False when the file could
  // not be rewritten (LastError tells why); the lines stay in the ring and go out with the
  // next rewrite.
  bool Append(std::string_view message);
  const std::error_code& LastError() const { return m_lastError; }
  const std::filesystem::path& Path() const { return m_path; }

  // "%y-%m-%d %H:%M:%S " of the local time, with its trailing blank.
  static std::string TimeStamp(std::chrono::system_clock::time_point time);

 private:
  bool LoadExistingLines();
  void AddLines(std::string_view stamp, std::string_view message);
  void KeepMostRecent();
  bool Rewrite();

  std::filesystem::path m_path;
  Clock m_clock;
  CMutex m_lock;
  std::deque<std::string> m_lines;
  bool m_loaded = false;
  std::error_code m_lastError;
};

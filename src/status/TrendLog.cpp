/*
 * Writes a CSV trend recording through a stdio stream opened on a newly created descriptor. Open
 * creates the file exclusively, writes the header and syncs it. Append formats one row with
 * TimeText and Cell, then calls Sync once a second or more has passed since the last sync. Sync
 * flushes the stream, then fsyncs the descriptor. Append before a successful Open fails with "the
 * log file is not open". The header and every row end in CR LF.
 */
#include "status/TrendLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "status/ReportText.h"

namespace {

// Formats "path: system message" for an errno value.
std::string Reason(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

bool CTrendLog::Open(const std::filesystem::path& path, std::span<const std::string> columns, std::string& error) {
  // O_EXCL: a recording never replaces an earlier one by accident.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? path.string() + " exists already; choose another file name" : Reason(path, errno);
    return false;
  }
  // On success fdopen takes over the descriptor and the unique_ptr closes it with fclose. On
  // failure the descriptor is still open, so it is closed by hand.
  m_file.reset(::fdopen(fd, "w"));
  if (!m_file) {
    error = Reason(path, errno);
    ::close(fd);
    return false;
  }
  m_path = path;
  std::string header = "Time,Seconds";
  for (const auto& column : columns) header += "," + Cell(column);
  header += "\r\n";
  if (std::fputs(header.c_str(), m_file.get()) < 0) {
    error = Reason(path, errno);
    return false;
  }
  return Sync(error);
}

bool CTrendLog::Append(std::chrono::system_clock::time_point when, double seconds, std::span<const std::string> values,
                       std::string& error) {
  if (!m_file) {
    error = "the log file is not open";
    return false;
  }
  std::string row = TimeText(when) + "," + TrimmedDecimal(seconds);
  for (const auto& value : values) row += "," + Cell(value);
  row += "\r\n";
  if (std::fwrite(row.data(), 1, row.size(), m_file.get()) != row.size()) {
    error = Reason(m_path, errno);
    return false;
  }
  if (std::chrono::steady_clock::now() - m_lastSync >= std::chrono::seconds(1)) return Sync(error);
  return true;
}

bool CTrendLog::Sync(std::string& error) {
  // The time is taken before flushing, so a failing disk is tried again only a second later.
  m_lastSync = std::chrono::steady_clock::now();
  if (std::fflush(m_file.get()) != 0 || ::fsync(::fileno(m_file.get())) != 0) {
    error = Reason(m_path, errno);
    return false;
  }
  return true;
}

std::string CTrendLog::TimeText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Milliseconds within the second, e.g. ...01123 ms since the epoch gives 123. Before the epoch
  // the remainder is negative and is printed as 000.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis < 0 ? 0 : millis));
  return text;
}

std::string CTrendLog::Cell(std::string_view text) {
  // Example: a"b becomes "a""b". Text without a comma, quote or line break is copied as it is.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

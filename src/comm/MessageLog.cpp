#include "comm/MessageLog.h"

#include <cerrno>
#include <ctime>
#include <utility>

#include "base/AtomicFile.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Splits at LF (a CR before it belongs to the line end). A text that ends in a line end
// gets no empty line after it.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (;;) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      if (!text.empty()) visit(WithoutCarriageReturn(text));
      return;
    }
    visit(WithoutCarriageReturn(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
}

}  // namespace

CMessageLog::CMessageLog(std::filesystem::path path, Clock clock)
    : m_path(std::move(path)), m_clock(clock ? std::move(clock) : Clock(SystemNow)) {}

std::string CMessageLog::TimeStamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  std::string stamp;
  stamp.reserve(18);
  AppendTwoDigits(stamp, local.tm_year % 100);
  stamp += '-';
  AppendTwoDigits(stamp, local.tm_mon + 1);
  stamp += '-';
  AppendTwoDigits(stamp, local.tm_mday);
  stamp += ' ';
  AppendTwoDigits(stamp, local.tm_hour);
  stamp += ':';
  AppendTwoDigits(stamp, local.tm_min);
  stamp += ':';
  AppendTwoDigits(stamp, local.tm_sec);
  stamp += ' ';
  return stamp;
}

bool CMessageLog::Append(std::string_view message) {
  CMutexLock lock(m_lock);
  AddLines(TimeStamp(m_clock()), message);
  if (!LoadExistingLines()) return false;
  return Rewrite();
}

// The file is read once per run. A file that exists but cannot be read is never replaced
// by the new lines alone: that would throw away the operator's older messages.
bool CMessageLog::LoadExistingLines() {
  if (m_loaded) return true;
  std::string content;
  if (const auto error = ReadWholeFile(m_path, content); error && error != std::errc::no_such_file_or_directory) {
    m_lastError = error;
    return false;
  }
  std::deque<std::string> existing;
  ForEachLine(content, [&existing](std::string_view line) { existing.emplace_back(line); });
  m_lines.insert(m_lines.begin(), std::make_move_iterator(existing.begin()), std::make_move_iterator(existing.end()));
  KeepMostRecent();
  m_loaded = true;
  return true;
}

void CMessageLog::AddLines(std::string_view stamp, std::string_view message) {
  bool first = true;
  auto add = [&](std::string_view line) {
    m_lines.push_back(first ? std::string(stamp).append(line) : std::string(line));
    first = false;
  };
  ForEachLine(message, add);
  if (first) add({});  // an empty message still leaves its stamp
  KeepMostRecent();
}

void CMessageLog::KeepMostRecent() {
  while (m_lines.size() > kCapacity) m_lines.pop_front();
}

bool CMessageLog::Rewrite() {
  std::string content;
  for (const auto& line : m_lines) content.append(line).append(kLineEnd);
  m_lastError = ReplaceFileAtomically(m_path, content);
  return !m_lastError;
}

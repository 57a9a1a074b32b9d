/*
 * Writes a command's stdout output as text lines or one JSON document, its errors to stderr, and a
 * redrawn progress line to stderr. CTerminalProgress builds each redraw with Render and writes it
 * after a carriage return and erase-to-end-of-line sequence; Clear erases only if something was
 * drawn.
 */
#include "cli/CliOutput.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

void CCliOutput::Line(const std::string& text) {
  if (!m_json) std::printf("%s\n", text.c_str());
}

void CCliOutput::Flush() {
  if (m_json && !m_writer.Text().empty()) std::printf("%s\n", m_writer.Text().c_str());
  std::fflush(stdout);
  m_writer = CJsonWriter{};
}

void CliFail(const std::string& message) { std::fprintf(stderr, "z520ctl: %s\n", message.c_str()); }

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kBarWidth = 20;
constexpr std::string_view kClearLine = "\r\x1b[K";

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;  // a closed terminal is no reason to stop the work
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

CTerminalProgress::CTerminalProgress() : CTerminalProgress(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1) {}

CTerminalProgress::CTerminalProgress(int fd, bool enabled) : m_fd(fd), m_enabled(enabled) {}

CTerminalProgress::~CTerminalProgress() { Clear(); }

int CTerminalProgress::Columns() const {
  winsize size{};
  // Asks the terminal for its width; a descriptor that is no terminal, or reports zero columns,
  // gets 80.
  if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

std::string CTerminalProgress::Render(std::string_view label, int permille, int columns) {
  permille = std::clamp(permille, 0, 1000);
  // For permille 505: 505 * 20 / 1000 = 10 marks (the division truncates) and " 50.5%"; the tail
  // is always 30 characters.
  const int filled = permille * kBarWidth / 1000;
  char percent[16];
  std::snprintf(percent, sizeof percent, " %5.1f%%", permille / 10.0);
  std::string tail = " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]" + percent;
  // The last column stays free: writing into it makes some terminals wrap, and \r then
  // redraws on the wrong line.
  const int room = columns - 1 - static_cast<int>(tail.size());
  // With 80 columns the label keeps at most 80 - 1 - 30 = 49 characters; below 31 columns it is
  // dropped and only the bar is written.
  std::string line(label.substr(0, static_cast<size_t>(std::max(room, 0))));
  return line + tail;
}

void CTerminalProgress::Show(std::string_view label, int permille) {
  if (!m_enabled) return;
  WriteAll(m_fd, std::string(kClearLine) + Render(label, permille, Columns()));
  m_drawn = true;
}

void CTerminalProgress::Clear() {
  if (!m_drawn) return;
  WriteAll(m_fd, kClearLine);
  m_drawn = false;
}

#pragma once

#include <string>
#include <string_view>

#include "base/JsonWriter.h"

// What a command prints: either lines of text or one JSON document, never both, so a script
// reading --json output gets nothing else on stdout. Errors go to stderr in either mode.
class CCliOutput {
 public:
  explicit CCliOutput(bool json) : m_json(json) {}

  bool Json() const { return m_json; }
  // The document of this command; printed by Flush once the command has succeeded.
  CJsonWriter& Writer() { return m_writer; }
  // A line of the text output; nothing in --json mode.
  void Line(const std::string& text);
  // Prints the JSON document, if one was written, and starts a new one.
  void Flush();
  // Drops a half-written document, so a failed command leaves no broken JSON on stdout.
  void Discard() { m_writer = CJsonWriter{}; }

 private:
  bool m_json;
  CJsonWriter m_writer;
};

// "z520ctl: MESSAGE" on stderr.
void CliFail(const std::string& message);

// A one-line progress bar for long commands, redrawn in place on stderr. It draws only when
// stderr is a terminal, so pipes, logs and --json output stay clean; the line is wiped when
// the bar is done or destroyed.
class CTerminalProgress {
 public:
  CTerminalProgress();
  // For tests: draw to this descriptor whether or not it is a terminal.
  CTerminalProgress(int fd, bool enabled);
  ~CTerminalProgress();
  CTerminalProgress(const CTerminalProgress&) = delete;
  CTerminalProgress& operator=(const CTerminalProgress&) = delete;

  bool Enabled() const { return m_enabled; }
  // permille 0..1000; the label says what is being done ("Checking COM3 at 38400 baud ...").
  void Show(std::string_view label, int permille);
  void Clear();

  // The text of one redraw for a terminal this many columns wide, without the leading "\r".
  static std::string Render(std::string_view label, int permille, int columns);

 private:
  int Columns() const;
  int m_fd;
  bool m_enabled;
  bool m_drawn = false;
};

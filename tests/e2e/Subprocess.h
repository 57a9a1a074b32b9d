#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A child program for a test: started with its arguments, its standard output readable
// through a pipe, and ended (SIGTERM, then waited for) when the object goes.
class CSubprocess {
 public:
  explicit CSubprocess(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_stdout = out[0];
  }
  ~CSubprocess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (m_stdout >= 0) ::close(m_stdout);
  }
  CSubprocess(const CSubprocess&) = delete;
  CSubprocess& operator=(const CSubprocess&) = delete;

  bool Started() const { return m_pid > 0; }
  // Asks the child to end (SIGTERM) without waiting: what it prints on the way out can still
  // be read.
  void Terminate() const {
    if (m_pid > 0) ::kill(m_pid, SIGTERM);
  }

  // The next line the child prints; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (::read(m_stdout, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
};

// Waits for a path to appear (a link a child creates); false after the time-out.
inline bool WaitForPath(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainSettings.h"
#include "cli/CliOutput.h"

class CDriveApi;

// z520ctl's exit status: scripts tell a refusing drive from a typing mistake from a missing port.
enum CliExit : int {
  kExitOk = 0,
  kExitDriveFailure = 1,  // the drive refused or did not answer
  kExitUsage = 2,         // the command line is wrong; nothing was sent
  kExitPort = 3,          // the port cannot be opened
};

// The options before the command word. Everything after the command belongs to the command.
struct CliOptions {
  std::optional<std::filesystem::path> dataDir;
  std::vector<std::string> portDevices;
  std::optional<int> port;
  std::optional<std::string> device;
  std::optional<int> baud;
  std::optional<int> address;
  std::optional<int> retries;
  std::optional<std::filesystem::path> history;
  bool simulate = false;
  bool json = false;
  bool help = false;
  std::vector<std::string> words;  // command and its arguments
};

// Reads the options into `options`; false, with the reason on stderr, when one is wrong.
bool ParseCliOptions(std::span<const std::string_view> args, CliOptions& options);
// The "connection" block of the usage text, made from the same table the parser reads.
std::string CliOptionsHelp();

// A whole decimal number, or nothing: "12x" and "" are not numbers.
std::optional<int> ParseCliInt(std::string_view text);

// What a command works with: the options, the settings, its output and, for the commands that
// talk to a drive, the connected drive.
class CCliContext {
 public:
  CCliContext(const CliOptions& options, const CMainSettings& settings)
      : m_options(options), m_settings(settings), m_out(options.json) {}

  const CliOptions& Options() const { return m_options; }
  const CMainSettings& Settings() const { return m_settings; }
  CCliOutput& Out() { return m_out; }

  // The connected drive; only for commands that ask for a drive link.
  CDriveApi& Drive() { return *m_drive; }
  void SetDrive(CDriveApi* drive) { m_drive = drive; }

  // Retries per exchange, from --retries or the settings; nothing (reason on stderr) when
  // out of 1..5.
  std::optional<int> Retries() const;

  // Reports a failed drive call with the drive's status: "WHAT failed: REASON (status N)" on
  // stderr, and in --json mode an error document instead of the command's own.
  int DriveFailure(const std::string& what);
  // For a drive that did not answer, or not from its address: where the request went and
  // what to do; empty for other outcomes.
  std::string FailureAdvice(int status) const;

  // Commands that run until stopped call this; Ctrl-C and SIGTERM then end them at their next
  // check of StopRequested() instead of killing the program.
  static void CatchStopSignals();
  static bool StopRequested();

 private:
  const CliOptions& m_options;
  const CMainSettings& m_settings;
  CCliOutput m_out;
  CDriveApi* m_drive = nullptr;
};

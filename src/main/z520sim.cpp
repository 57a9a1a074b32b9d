// z520sim: a simulated Z520 drive on a pseudo-terminal, for trying the tools without hardware.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainSettings.h"
#include "sim/SimulatedDrive.h"

namespace {

// Printed to standard output on --help, and to standard error after an unknown option or fault.
constexpr const char* kUsage =
    "usage: z520sim [OPTION]...\n"
    "A simulated Z520 drive on a pseudo-terminal. The first line written is the device path.\n"
    "options:\n"
    "  --link PATH            also make PATH a symbolic link to the device (removed on exit)\n"
    "  --address N            Modbus slave address, 0..247 (default 0, as the tool's settings)\n"
    "  --baud N               line speed: 9600, 19200 or 38400 (default 38400)\n"
    "  --pace                 answer at the real wire speed\n"
    "  --answer-delay MS      wait MS milliseconds before every answer\n"
    "  --echo                 send every received byte straight back before answering, as an\n"
    "                         RS-485 adapter with its echo on\n"
    "  --realistic            take as long as a real drive for saves, restarts and downloads\n"
    "  --fault KIND[:ARG]     damage the answers; repeatable. KIND is silent, bad-crc,\n"
    "                         truncate:N, wrong-address, exception:CODE, drop-after:N, noise[:PERCENT]\n"
    "  --help                 show this text\n"
    "commands on standard input, one per line (numbers in decimal or 0x hexadecimal):\n"
    "  fault BITS | warning BITS | panic BITS | bu-fault BITS | oc-fault BITS\n"
    "                         raise bits of a fault word (faults and panics disable the drive)\n"
    "  clear                  clear every fault word\n"
    "  hwenable 0|1           the hardware enable input\n"
    "  switch 0|1             option card switch S13-4; 1 (down): the next start enters\n"
    "                         firmware download mode\n"
    "  power-cycle            switch the drive off and on\n"
    "  refuse-package N       refuse firmware package N (0: accept every package again)\n"
    "  status                 show the drive's state\n"
    "  quit                   end, as SIGINT and SIGTERM do\n";

// IsSupportedBaud checks --baud against these after its range check, so 4800 gets its own message.
constexpr uint32_t kSupportedBauds[] = {9600, 19200, 38400};
constexpr int kMaxAddress = 247;
// While no newline has arrived, ReadCommands clears buffered input longer than this, which bounds
// the buffer.
constexpr size_t kMaxCommandLength = 4096;  // a longer line without its end is dropped

// The tool's default address, so that the two meet without options.
SimDriveOptions DefaultDriveOptions() {
  SimDriveOptions drive;
  // Taken from a default-built CMainSettings, so the simulator's default address follows the
  // tool's default.
  drive.address = static_cast<uint8_t>(CMainSettings{}.modbusAddress);
  return drive;
}

// Filled by ParseOptions; an empty link means no symbolic link is made.
struct Options {
  std::string link;
  SimDriveOptions drive = DefaultDriveOptions();
  SimLineOptions line;
};

// Decimal, or hexadecimal after a 0x or 0X prefix; the whole text must be consumed, so "12a" gives
// nullopt, and "0x" alone keeps base 10 and fails at the x.
std::optional<long> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Example: "0x1F" loses its prefix, from_chars reads 31 up to the end, and 31 is returned.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsSupportedBaud(long baud) {
  for (uint32_t b : kSupportedBauds)
    if (b == baud) return true;
  return false;
}

// Returns false after printing the reason when the command line is not usable.
bool ParseOptions(const std::vector<std::string_view>& args, Options& options, int& exitCode) {
  // Every failure leaves 2; only --help sets 0, and it also returns false so main exits with that
  // status.
  exitCode = 2;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    // Consumes the next argument by advancing i, so the loop does not see it as an option; with
    // none left it reports and gives nullopt.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 < args.size()) return args[++i];
      std::fprintf(stderr, "z520sim: %.*s needs a value\n", static_cast<int>(name.size()), name.data());
      return std::nullopt;
    };
    // A value that does not parse or is out of range is reported with its bounds: --address 300
    // names 0 to 247.
    const auto number = [&](long low, long high) -> std::optional<long> {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = ParseNumber(*text);
      if (n && *n >= low && *n <= high) return n;
      std::fprintf(stderr, "z520sim: %.*s expects a number from %ld to %ld, not '%.*s'\n",
                   static_cast<int>(name.size()), name.data(), low, high, static_cast<int>(text->size()), text->data());
      return std::nullopt;
    };
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      exitCode = 0;
      return false;
    } else if (name == "--link") {
      const auto v = value();
      if (!v) return false;
      options.link = *v;
    } else if (name == "--address") {
      const auto n = number(0, kMaxAddress);
      if (!n) return false;
      options.drive.address = static_cast<uint8_t>(*n);
    } else if (name == "--baud") {
      // The wide range only rejects non-numbers; the listed rates are checked next.
      const auto n = number(1, 1000000);
      if (!n) return false;
      if (!IsSupportedBaud(*n)) {
        std::fprintf(stderr, "z520sim: --baud takes 9600, 19200 or 38400, not %ld\n", *n);
        return false;
      }
      options.line.baudRate = static_cast<uint32_t>(*n);
    } else if (name == "--pace") {
      options.line.pace = true;
    } else if (name == "--answer-delay") {
      const auto n = number(0, 60000);
      if (!n) return false;
      options.line.answerDelayMs = static_cast<int>(*n);
    } else if (name == "--echo") {
      options.line.echo = true;
    } else if (name == "--realistic") {
      options.drive.realistic = true;
    } else if (name == "--fault") {
      const auto v = value();
      if (!v) return false;
      SimFault fault;
      if (!ParseSimFault(*v, fault)) {
        std::fprintf(stderr, "z520sim: unknown fault '%.*s'\n%s", static_cast<int>(v->size()), v->data(), kUsage);
        return false;
      }
      // Each --fault adds an entry; repeating any other option overwrites the earlier value.
      options.line.faults.push_back(fault);
    } else {
      std::fprintf(stderr, "z520sim: unknown option '%.*s'\n%s", static_cast<int>(name.size()), name.data(), kUsage);
      return false;
    }
  }
  return true;
}

// ---- signals ------------------------------------------------------------------------

int g_wakePipe[2] = {-1, -1};

// Signal handler: writes one byte to the wake pipe that ServeUntilTerminated polls, and restores
// errno so the interrupted code sees its own.
extern "C" void OnTerminate(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &byte, 1);
  errno = saved;
}

// Must run before serving: the pipe it creates is the first poll entry, and a signal before then
// keeps its default action.
bool InstallSignals() {
  if (::pipe(g_wakePipe) != 0) return false;
  // sa_flags stays zero, so without SA_RESTART a blocked poll returns EINTR; the loop polls again
  // and then sees the pipe's byte.
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) return false;
  // A reader of our output may go away; a background job must not be stopped by reading.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTTIN, SIG_IGN);
  return true;
}

// ---- run-time commands --------------------------------------------------------------

enum class CommandResult { kDone, kQuit, kBadArgument };

using CommandHandler = CommandResult (*)(CSimDrive&, std::optional<long>);

// One handler per fault word, chosen at compile time by the member pointer; a missing, unparsable
// or negative argument, or one above 32 unsigned bits, is refused.
template <void (CSimDrive::*Raise)(uint32_t)>
CommandResult RaiseBits(CSimDrive& drive, std::optional<long> bits) {
  if (!bits || *bits < 0 || *bits > 0xFFFFFFFFL) return CommandResult::kBadArgument;
  (drive.*Raise)(static_cast<uint32_t>(*bits));
  return CommandResult::kDone;
}
// Accepts only 0 or 1, and the member gets true for 1.
template <void (CSimDrive::*Set)(bool)>
CommandResult SetFlag(CSimDrive& drive, std::optional<long> on) {
  if (!on || (*on != 0 && *on != 1)) return CommandResult::kBadArgument;
  (drive.*Set)(*on == 1);
  return CommandResult::kDone;
}
CommandResult Clear(CSimDrive& d, std::optional<long>) {
  d.ClearFaults();
  return CommandResult::kDone;
}
CommandResult PowerCycle(CSimDrive& d, std::optional<long>) {
  d.PowerCycle();
  return CommandResult::kDone;
}
CommandResult ShowStatus(CSimDrive& d, std::optional<long>) {
  const auto f = d.Faults();
  std::printf("status 0x%08X hw %s sw %s%s%s command-status 0x%04X\n", d.StatusWord(),
              d.IsHardwareEnabled() ? "enabled" : "disabled", d.IsSoftwareEnabled() ? "enabled" : "disabled",
              d.IsSilent() ? " silent" : "", d.InDownloadMode() ? " download-mode" : "", d.CommandStatus());
  std::printf("faults 0x%08X panics 0x%08X warnings 0x%08X base-unit 0x%08X option-card 0x%08X\n", f.faults, f.panics,
              f.warnings, f.baseUnit, f.optionCard);
  return CommandResult::kDone;
}
// A flash that fails at one package: its answer is exception 10 (0 accepts every package).
CommandResult RefusePackage(CSimDrive& d, std::optional<long> number) {
  constexpr uint8_t kRefusal = 10;
  if (!number || *number < 0 || *number > 0xFFFF) return CommandResult::kBadArgument;
  // Package 0 passes code 0, which clears the refusal as the usage text says.
  d.RefuseFirmwarePackage(static_cast<uint16_t>(*number), *number == 0 ? 0 : kRefusal);
  return CommandResult::kDone;
}
// Only its result matters: RunCommand returns false for kQuit.
CommandResult Quit(CSimDrive&, std::optional<long>) { return CommandResult::kQuit; }

struct Command {
  std::string_view name;
  CommandHandler handler;
};
// RunCommand searches this in order for an exact, case-sensitive name match.
constexpr Command kCommands[] = {
    {"fault", RaiseBits<&CSimDrive::RaiseFault>},
    {"warning", RaiseBits<&CSimDrive::RaiseWarning>},
    {"panic", RaiseBits<&CSimDrive::RaisePanic>},
    {"bu-fault", RaiseBits<&CSimDrive::RaiseBaseUnitFault>},
    {"oc-fault", RaiseBits<&CSimDrive::RaiseOptionCardFault>},
    {"clear", Clear},
    {"hwenable", SetFlag<&CSimDrive::SetHardwareEnable>},
    {"switch", SetFlag<&CSimDrive::SetDownloadSwitch>},
    {"power-cycle", PowerCycle},
    {"refuse-package", RefusePackage},
    {"status", ShowStatus},
    {"quit", Quit},
};

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines work; an all-blank line
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// False when the command asks to end.
bool RunCommand(CSimDrive& drive, std::string_view line) {
  line = Trimmed(line);
  // Blank lines and lines starting with # run nothing and print no answer.
  if (line.empty() || line.front() == '#') return true;
  const auto blank = line.find_first_of(" \t");
  const auto name = line.substr(0, blank);
  // Everything after the first blank, trimmed, is the argument: "fault  0x4 " gives name fault and
  // argument 0x4.
  const auto argument = blank == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(blank));
  for (const auto& command : kCommands) {
    if (command.name != name) continue;
    // No argument and one that does not parse both reach the handler as nullopt; handlers that
    // ignore it, such as clear, still succeed.
    const auto result = command.handler(drive, argument.empty() ? std::nullopt : ParseNumber(argument));
    if (result == CommandResult::kBadArgument)
      std::printf("error: %.*s: bad argument '%.*s'\n", static_cast<int>(name.size()), name.data(),
                  static_cast<int>(argument.size()), argument.data());
    else
      std::printf("ok\n");
    std::fflush(stdout);
    // Each recognised line answers ok or error and flushes, so a script on a pipe gets the reply
    // at once.
    return result != CommandResult::kQuit;
  }
  // An unknown name is answered but does not end serving.
  std::printf("error: unknown command '%.*s'\n", static_cast<int>(name.size()), name.data());
  std::fflush(stdout);
  return true;
}

// Reads what standard input holds and runs its whole lines; false at its end or on quit.
bool ReadCommands(CSimDrive& drive, std::string& pending, bool& quit) {
  char chunk[512];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  // A read interrupted by a signal counts as no input; the next poll tries again.
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // end of input, or a terminal we may not read in the background
  pending.append(chunk, static_cast<size_t>(n));
  // Only a partial line with no newline yet is dropped this way.
  if (pending.find('\n') == std::string::npos && pending.size() > kMaxCommandLength) pending.clear();
  // Runs each complete line in order; a trailing partial line waits in pending for the next read,
  // and a quit leaves later lines unrun.
  for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!RunCommand(drive, line)) {
      quit = true;
      return false;
    }
  }
  return true;
}

// Blocks in poll with no timeout until a signal's byte arrives, poll fails, or a quit command is
// read.
void ServeUntilTerminated(CSimDrive& drive) {
  bool watchInput = true;
  bool quit = false;
  std::string pending;
  while (!quit) {
    pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Once input has ended, only the wake pipe is polled, so the simulator runs on until SIGINT or
    // SIGTERM.
    const int r = ::poll(fds, watchInput ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends serving; the byte is never read, as the process exits next.
    if (fds[0].revents != 0) return;
    if (watchInput && fds[1].revents != 0) watchInput = ReadCommands(drive, pending, quit);
  }
}

}  // namespace

// The device path is printed and flushed as the first line of standard output only after the
// optional link is made, so a script that reads that line can open either name at once.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Options options;
  int exitCode = 0;
  if (!ParseOptions(args, options, exitCode)) return exitCode;
  if (!InstallSignals()) {
    std::fprintf(stderr, "z520sim: cannot set up signal handling: %s\n", std::strerror(errno));
    return 1;
  }

  CSimulatedDrive sim(options.drive, options.line);
  if (!sim.Start()) {
    std::fprintf(stderr, "z520sim: cannot create a pseudo-terminal: %s\n", std::strerror(sim.LastError()));
    return 1;
  }
  if (!options.link.empty() && !sim.Link(options.link)) {
    std::fprintf(stderr, "z520sim: cannot link %s to %s: %s\n", options.link.c_str(), sim.DevicePath().c_str(),
                 std::strerror(sim.LastError()));
    return 1;
  }
  std::printf("%s\n", sim.DevicePath().c_str());
  std::fflush(stdout);
  // Diagnostics go to standard error, so standard output holds only the path and command answers.
  std::fprintf(stderr, "z520sim: drive at address %d, %u baud on %s%s%s\n", options.drive.address,
               options.line.baudRate, sim.DevicePath().c_str(), options.link.empty() ? "" : " linked at ",
               options.link.c_str());

  ServeUntilTerminated(sim.Drive());
  return 0;
}

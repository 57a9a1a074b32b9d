/*
 * Parses z520ctl's connection options from one table, builds their help from it, and serves
 * commands their context: retries, drive-failure reports and a stop flag. ParseCliOptions hands
 * each known flag's value to its row's take function and gathers the command word and all after it
 * in words. DriveFailure and FailureAdvice read the drive set through SetDrive. CatchStopSignals
 * installs a handler that only sets an atomic flag, which long commands poll through
 * StopRequested.
 */
#include "cli/CliContext.h"

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>

#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "comm/StatusTexts.h"

std::optional<int> ParseCliInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects overflow and anything from_chars stops short of: "12x" stops at 'x', "" and "+5" fail,
  // while "-3" parses as -3.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// Stores the result even on failure, leaving the field empty; the return says whether a number was
// taken.
bool TakeInt(std::optional<int>& field, std::string_view text) { return (field = ParseCliInt(text)).has_value(); }

// One option: its flag, the name of its value (empty for a switch), its help line and how it
// lands in the options.
struct OptionRow {
  std::string_view flag;
  std::string_view value;
  std::string_view help;
  bool (*take)(CliOptions&, std::string_view);
};

// The comma in the text and path rows makes their take functions return true: only the numeric
// values can be rejected.
constexpr OptionRow kOptionRows[] = {
    {"--port", "N", "serial port number 1..40 (see 'ports')",
     [](CliOptions& o, std::string_view v) { return TakeInt(o.port, v); }},
    {"--port-device", "N=PATH", "use PATH for port N in this run",
     [](CliOptions& o, std::string_view v) { return o.portDevices.emplace_back(v), true; }},
    {"--device", "PATH", "open this device directly",
     [](CliOptions& o, std::string_view v) { return o.device = std::string(v), true; }},
    {"--baud", "N", "9600, 19200 or 38400", [](CliOptions& o, std::string_view v) { return TakeInt(o.baud, v); }},
    {"--address", "N", "Modbus slave address", [](CliOptions& o, std::string_view v) { return TakeInt(o.address, v); }},
    {"--retries", "N", "attempts per exchange, 1..5",
     [](CliOptions& o, std::string_view v) { return TakeInt(o.retries, v); }},
    {"--data-dir", "DIR", "folder of the settings file",
     [](CliOptions& o, std::string_view v) { return o.dataDir = std::filesystem::path(v), true; }},
    {"--simulate", "", "talk to a simulated drive started inside this program",
     [](CliOptions& o, std::string_view) { return o.simulate = true; }},
    {"--json", "", "machine-readable output", [](CliOptions& o, std::string_view) { return o.json = true; }},
    {"--history", "FILE", "save this run's communication history as an XHTML page",
     [](CliOptions& o, std::string_view v) { return o.history = std::filesystem::path(v), true; }},
};
// Column where help text starts: "--port N" is padded to 21 characters; a longer flag and value
// would push its help further right.
constexpr size_t kOptionColumn = 21;

const OptionRow* FindOption(std::string_view flag) {
  for (const auto& row : kOptionRows)
    if (row.flag == flag) return &row;
  return nullptr;
}

}  // namespace

bool ParseCliOptions(std::span<const std::string_view> args, CliOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Once a command word is taken, every later argument, even --help or one starting with --,
    // belongs to the command.
    if (!o.words.empty()) {  // everything after the command belongs to it
      o.words.emplace_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return true;
    }
    if (const OptionRow* row = FindOption(arg)) {
      const bool hasValue = !row->value.empty();
      if (hasValue && i + 1 >= args.size()) {
        CliFail(std::string(arg) + " needs a valid value (see --help)");
        return false;
      }
      // A value option consumes the next argument whatever it is, so "--port --json" fails as a
      // bad number instead of setting --json.
      if (!row->take(o, hasValue ? args[++i] : std::string_view{})) {
        CliFail(std::string(arg) + " needs a valid value (see --help)");
        return false;
      }
      continue;
    }
    if (arg.starts_with("--")) {
      CliFail("unknown option '" + std::string(arg) + "' (see --help)");
      return false;
    }
    // The first argument that is no option, including a single-dash one other than -h, becomes the
    // command word.
    o.words.emplace_back(arg);
  }
  return true;
}

std::string CliOptionsHelp() {
  std::string text = "connection (defaults come from the settings file in the data folder):\n";
  for (const auto& row : kOptionRows) {
    std::string left = std::string(row.flag) + (row.value.empty() ? "" : " " + std::string(row.value));
    if (left.size() < kOptionColumn) left.resize(kOptionColumn, ' ');
    text += "  " + left + std::string(row.help) + "\n";
  }
  return text;
}

std::optional<int> CCliContext::Retries() const {
  // --retries wins over the settings; either is checked against 1..5.
  const int retries = m_options.retries.value_or(m_settings.commportRetries);
  if (retries < 1 || retries > 5) {
    CliFail("retries must be 1..5");
    return std::nullopt;
  }
  return retries;
}

std::string CCliContext::FailureAdvice(int result) const {
  // Reads the connected drive's address, device and speed, so SetDrive must have been called.
  const std::string where = "address " + std::to_string(m_drive->SlaveAddress()) + " on " + m_drive->DevicePath() +
                            " at " + std::to_string(m_drive->BaudRate()) + " baud";
  if (result == status::kNoResponse)
    return "no drive answered at " + where +
           "; check cable and power, the drive's address and speed (--address, --baud), or find it with "
           "'z520ctl scan'";
  if (result == status::kOtherAddress)
    return "a drive at another address answered the request to " + where +
           "; give its address with --address, or find it with 'z520ctl scan'";
  return {};
}

int CCliContext::DriveFailure(const std::string& what) {
  const int status = m_drive->LastStatus();
  const std::string reason(ErrorShortName(status));
  const std::string advice = FailureAdvice(status);
  CliFail(what + " failed: " + reason + " (status " + std::to_string(status) + ")" + (advice.empty() ? "" : "; " + advice));
  // Drops what the command had written, so in --json mode the error object is the only document on
  // stdout.
  m_out.Discard();
  if (m_out.Json()) {
    m_out.Writer().BeginObject().Field("ok", false).Field("error", what + " failed").Field("status", status)
        .Field("reason", reason).EndObject();
    // Flush empties the writer, so the Flush that follows every handler prints nothing more.
    m_out.Flush();
  }
  return kExitDriveFailure;
}

namespace {

// Set by SIGINT or SIGTERM once a long-running command asked for it.
std::atomic<bool> g_stopRequested{false};
// The handler can interrupt any code, so the flag it sets must be an atomic that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnStopSignal(int) { g_stopRequested.store(true); }

}  // namespace

void CCliContext::CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

bool CCliContext::StopRequested() { return g_stopRequested.load(); }

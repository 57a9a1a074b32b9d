// z520ctl: the command-line front end for engineers and scripts. Everything it does on a
// drive goes through the online drive, as the desktop program's windows do.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/DataFolder.h"
#include "base/JsonWriter.h"
#include "app/MainSettings.h"
#include "app/PortDeviceSettings.h"
#include "app/SettingsFile.h"
#include "comm/DriveApi.h"
#include "comm/PacketDecoder.h"
#include "comm/PingScan.h"
#include "comm/PortDevices.h"
#include "comm/StatusTexts.h"
#include "comm/Trace.h"
#include "params/MotionTask.h"
#include "params/PdidTypes.h"
#include "status/FaultText.h"
#include "sim/SimulatedDrive.h"

namespace {

constexpr const char* kUsage =
    "usage: z520ctl [OPTIONS] COMMAND [ARGS...]\n"
    "\n"
    "connection (defaults come from the settings file in the data folder):\n"
    "  --port N             serial port number 1..40 (see 'ports')\n"
    "  --port-device N=PATH use PATH for port N in this run\n"
    "  --device PATH        open this device directly\n"
    "  --baud N             9600, 19200 or 38400\n"
    "  --address N          Modbus slave address\n"
    "  --retries N          attempts per exchange, 1..5\n"
    "  --data-dir DIR       folder of the settings file\n"
    "  --simulate           talk to a simulated drive started inside this program\n"
    "  --json               machine-readable output\n"
    "  --history FILE       save this run's communication history as an XHTML page\n"
    "\n"
    "commands:\n"
    "  ping                          ask the drive for its Ping parameter\n"
    "  read NAME|NUMBER...           read parameters\n"
    "  write NAME=VALUE...           range-check, write and read back parameters\n"
    "  describe NAME|NUMBER          the drive's description of a parameter\n"
    "  read-string NAME|NUMBER       read a text parameter (Motor.Name, Serial.Number, ...)\n"
    "  write-string NAME|NUMBER TEXT write a text parameter\n"
    "  list                          the parameter numbers the drive knows\n"
    "  status                        status variables with fault, panic and warning texts\n"
    "  enable | disable              software enable or disable the drive\n"
    "  reset-faults                  reset faults and warnings\n"
    "  get-task N                    read motion task N (1..180, 201..300)\n"
    "  set-task N FIELD=VALUE...     change motion task N; fields: position velocity accel\n"
    "                                decel control next dwell; 'set-task N clear' empties it\n"
    "  ports                         serial ports present, with their device paths\n"
    "  scan [N...]                   look for a drive on ports N (default: every present port)\n"
    "                                at 38400, 19200 and 9600 baud and every address\n"
    "  watch [--count N]             enable states and fault text, refreshed until Ctrl-C\n"
    "                                (or N polls)\n"
    "  decode [--response] HEX...    explain a frame (e.g. 01 03 07 D0 00 02 C5 47); a frame\n"
    "                                the drive sent needs --response\n"
    "\n"
    "exit status: 0 success, 1 the drive refused or did not answer, 2 usage, 3 port problem\n";

constexpr int kExitDriveFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr uint32_t kDefaultBaud = 38400;

struct Options {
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
  std::vector<std::string> words;  // command and its arguments
};

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void Fail(const std::string& message) { std::fprintf(stderr, "z520ctl: %s\n", message.c_str()); }

// Set by SIGINT or SIGTERM; the long-running commands end at their next check.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnStopSignal(int) { g_stopRequested.store(true); }

// Installed only by the commands that run until stopped; the others die on Ctrl-C as usual.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

// Parses the command line; returns an exit code when the program should end at once.
std::optional<int> ParseOptions(const std::vector<std::string_view>& args, Options& o) {
  struct Valued {
    std::string_view flag;
    std::function<bool(std::string_view)> take;
  };
  const auto intInto = [](std::optional<int>& field) {
    return [&field](std::string_view v) { return (field = ParseInt(v)).has_value(); };
  };
  const Valued valued[] = {
      {"--data-dir", [&](std::string_view v) { return o.dataDir = std::filesystem::path(v), true; }},
      {"--port-device", [&](std::string_view v) { return o.portDevices.emplace_back(v), true; }},
      {"--device", [&](std::string_view v) { return o.device = std::string(v), true; }},
      {"--history", [&](std::string_view v) { return o.history = std::filesystem::path(v), true; }},
      {"--port", intInto(o.port)},
      {"--baud", intInto(o.baud)},
      {"--address", intInto(o.address)},
      {"--retries", intInto(o.retries)},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!o.words.empty()) {  // everything after the command belongs to it
      o.words.emplace_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--simulate") {
      o.simulate = true;
      continue;
    }
    if (arg == "--json") {
      o.json = true;
      continue;
    }
    bool matched = false;
    for (const auto& v : valued) {
      if (arg != v.flag) continue;
      matched = true;
      if (i + 1 >= args.size() || !v.take(args[++i])) {
        Fail(std::string(arg) + " needs a valid value (see --help)");
        return kExitUsage;
      }
    }
    if (matched) continue;
    if (arg.starts_with("--")) {
      Fail("unknown option '" + std::string(arg) + "' (see --help)");
      return kExitUsage;
    }
    o.words.emplace_back(arg);
  }
  if (o.words.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  return std::nullopt;
}

// Prints either the human text or the JSON document of a command.
class COutput {
 public:
  explicit COutput(bool json) : m_json(json) {}
  bool Json() const { return m_json; }
  CJsonWriter& Writer() { return m_writer; }
  void Line(const std::string& text) {
    if (!m_json) std::printf("%s\n", text.c_str());
  }
  void Flush() {
    if (m_json && !m_writer.Text().empty()) std::printf("%s\n", m_writer.Text().c_str());
  }

 private:
  bool m_json;
  CJsonWriter m_writer;
};

class CCommandLineTool {
 public:
  CCommandLineTool(CDriveApi& drive, COutput& out) : m_drive(drive), m_out(out) {}

  int Run(const std::vector<std::string>& words);
  static bool Knows(std::string_view name);

 private:
  using Handler = int (CCommandLineTool::*)(const std::vector<std::string>& args);
  struct Command {
    std::string_view name;
    Handler handler;
    size_t minArgs;
    // Takes the drive's lock per exchange itself instead of for the whole command.
    bool locksPerPoll = false;
  };
  static std::span<const Command> Commands();

  int Ping(const std::vector<std::string>& args);
  int Read(const std::vector<std::string>& args);
  int Write(const std::vector<std::string>& args);
  int Describe(const std::vector<std::string>& args);
  int ReadStringCommand(const std::vector<std::string>& args);
  int WriteStringCommand(const std::vector<std::string>& args);
  int List(const std::vector<std::string>& args);
  int Status(const std::vector<std::string>& args);
  int Enable(const std::vector<std::string>& args);
  int Disable(const std::vector<std::string>& args);
  int ResetFaults(const std::vector<std::string>& args);
  int GetTask(const std::vector<std::string>& args);
  int SetTask(const std::vector<std::string>& args);
  int Watch(const std::vector<std::string>& args);

  int DriveFailure(const std::string& what);
  std::optional<int> ResolvePdid(const std::string& nameOrNumber);
  uint32_t TypeOf(int pdid);
  bool CheckBeforeWrite(int pdid, const std::string& name, const CPDIDValue& value, std::string& message);
  void EmitValue(int pdid, const CPDIDValue& value);
  static void EmitTask(COutput& out, const CMotionTask& task);

  CDriveApi& m_drive;
  COutput& m_out;
};

std::span<const CCommandLineTool::Command> CCommandLineTool::Commands() {
  static constexpr Command kCommands[] = {
      {"ping", &CCommandLineTool::Ping, 0},
      {"read", &CCommandLineTool::Read, 1},
      {"write", &CCommandLineTool::Write, 1},
      {"describe", &CCommandLineTool::Describe, 1},
      {"read-string", &CCommandLineTool::ReadStringCommand, 1},
      {"write-string", &CCommandLineTool::WriteStringCommand, 2},
      {"list", &CCommandLineTool::List, 0},
      {"status", &CCommandLineTool::Status, 0},
      {"enable", &CCommandLineTool::Enable, 0},
      {"disable", &CCommandLineTool::Disable, 0},
      {"reset-faults", &CCommandLineTool::ResetFaults, 0},
      {"get-task", &CCommandLineTool::GetTask, 1},
      {"set-task", &CCommandLineTool::SetTask, 2},
      {"watch", &CCommandLineTool::Watch, 0, true},
  };
  return kCommands;
}

bool CCommandLineTool::Knows(std::string_view name) {
  const auto commands = Commands();
  return std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
}

int CCommandLineTool::Run(const std::vector<std::string>& words) {
  const std::vector<std::string> args(words.begin() + 1, words.end());
  for (const auto& c : Commands()) {
    if (c.name != words.front()) continue;
    if (args.size() < c.minArgs) {
      Fail("'" + words.front() + "' needs more arguments (see --help)");
      return kExitUsage;
    }
    if (c.locksPerPoll) return (this->*c.handler)(args);
    CDriveLock lock(m_drive);
    const int code = (this->*c.handler)(args);
    m_out.Flush();
    return code;
  }
  Fail("unknown command '" + words.front() + "' (see --help)");
  return kExitUsage;
}

int CCommandLineTool::DriveFailure(const std::string& what) {
  const int status = m_drive.LastStatus();
  const std::string reason = std::string(ErrorShortName(status));
  Fail(what + " failed: " + reason + " (status " + std::to_string(status) + ")");
  if (m_out.Json()) {
    CJsonWriter error;
    error.BeginObject().Field("ok", false).Field("error", what + " failed").Field("status", status).Field("reason", reason).EndObject();
    std::printf("%s\n", error.Text().c_str());
  }
  return kExitDriveFailure;
}

std::optional<int> CCommandLineTool::ResolvePdid(const std::string& nameOrNumber) {
  if (const auto number = ParseInt(nameOrNumber)) {
    if (*number >= 1 && *number < kPdidTableSize) return number;
  } else if (const int pdid = CParameter::NumberFromName(nameOrNumber); pdid >= 0) {
    return pdid;
  }
  Fail("'" + nameOrNumber + "' is no parameter name or number 1..1999; nothing was sent");
  return std::nullopt;
}

// The built-in table knows most types; for the rest the drive's own description tells.
uint32_t CCommandLineTool::TypeOf(int pdid) {
  uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
  if (type != kTypeUnknown) return type;
  CPDIDDescription description;
  return m_drive.ReadFullDescription(pdid, description) ? description.type : kTypeUnknown;
}

void CCommandLineTool::EmitValue(int pdid, const CPDIDValue& value) {
  const std::string name(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)));
  const std::string unit(CParameter::UnitName(static_cast<uint32_t>(pdid)));
  const std::string text = value.Type() == kTypeUnknown ? value.HexText() : value.Text();
  if (m_out.Json()) {
    m_out.Writer().BeginObject().Field("pdid", pdid).Field("name", name).Field("type", value.Type())
        .Field("value", text).Field("raw", value.HexText()).Field("unit", unit).EndObject();
  } else {
    m_out.Line((name.empty() ? "PDID" : name) + " (" + std::to_string(pdid) + ") = " + text + (unit.empty() ? "" : " " + unit));
  }
}

int CCommandLineTool::Ping(const std::vector<std::string>&) {
  CPDIDValue value;
  if (!m_drive.ReadPDIDByName("Ping", value)) return DriveFailure("ping");
  if (m_out.Json())
    m_out.Writer().BeginObject().Field("ok", true).Field("device", m_drive.DevicePath())
        .Field("address", m_drive.SlaveAddress()).Field("baud", m_drive.BaudRate()).EndObject();
  m_out.Line("Drive answered at address " + std::to_string(m_drive.SlaveAddress()) + " on " + m_drive.DevicePath() +
             " (" + std::to_string(m_drive.BaudRate()) + " baud)");
  return 0;
}

int CCommandLineTool::Read(const std::vector<std::string>& args) {
  std::vector<int> pdids;
  for (const auto& arg : args) {
    const auto pdid = ResolvePdid(arg);
    if (!pdid) return kExitUsage;
    pdids.push_back(*pdid);
  }
  if (m_out.Json()) m_out.Writer().BeginArray();
  for (const int pdid : pdids) {
    if (CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)) == kTypeUnknown) TypeOf(pdid);  // learn its type
    CPDIDValue value;
    if (!m_drive.ReadPDID(pdid, value)) return DriveFailure("read of PDID " + std::to_string(pdid));
    EmitValue(pdid, value);
  }
  if (m_out.Json()) m_out.Writer().EndArray();
  return 0;
}

// The drive's own limits when it describes the PDID; otherwise the built-in table's.
bool CCommandLineTool::CheckBeforeWrite(int pdid, const std::string& name, const CPDIDValue& value,
                                        std::string& message) {
  CPDIDDescription description;
  if (m_drive.ReadFullDescription(pdid, description) || value.Type() == kTypeFloat)
    return m_drive.CheckRange(name, value, message);
  return CParameter::CheckRangeOfNumber(static_cast<uint32_t>(pdid), value, message);
}

int CCommandLineTool::Write(const std::vector<std::string>& args) {
  struct Assignment {
    int pdid;
    std::string name;
    CPDIDValue value;
  };
  std::vector<Assignment> assignments;
  for (const auto& arg : args) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      Fail("write expects NAME=VALUE, not '" + arg + "'");
      return kExitUsage;
    }
    const auto pdid = ResolvePdid(arg.substr(0, eq));
    if (!pdid) return kExitUsage;
    const uint32_t type = TypeOf(*pdid);
    if (type == kTypeUnknown || type == kTypeString) {
      Fail("PDID " + std::to_string(*pdid) + (type == kTypeString ? " holds text: use write-string" : " has an unknown type"));
      return kExitUsage;
    }
    std::string name(CParameter::NameFromNumber(static_cast<uint32_t>(*pdid)));
    if (name.empty()) name = m_drive.DriveDescription(*pdid).name;
    assignments.push_back({*pdid, name, CPDIDValue::MakeFromText(type, arg.substr(eq + 1))});
  }
  // Every value is checked before anything is sent, so a refused value changes nothing.
  for (const auto& a : assignments) {
    std::string message;
    if (!CheckBeforeWrite(a.pdid, a.name, a.value, message)) {
      Fail(a.name + ": " + message + "; nothing was written");
      return kExitDriveFailure;
    }
  }
  if (m_out.Json()) m_out.Writer().BeginArray();
  for (const auto& a : assignments) {
    if (!m_drive.WritePDID(a.pdid, a.value)) return DriveFailure("write of " + a.name);
    CPDIDValue readBack;
    if (!m_drive.ReadPDID(a.pdid, readBack)) return DriveFailure("read-back of " + a.name);
    EmitValue(a.pdid, readBack);
  }
  if (m_out.Json()) m_out.Writer().EndArray();
  return 0;
}

int CCommandLineTool::Describe(const std::vector<std::string>& args) {
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  CPDIDDescription d;
  if (!m_drive.ReadFullDescription(*pdid, d)) return DriveFailure("describe of PDID " + std::to_string(*pdid));
  const std::string text(CParameter::TextOfPdid(static_cast<uint32_t>(*pdid)));
  const std::pair<std::string_view, std::string> fields[] = {
      {"name", d.name},
      {"type", std::string(d.TypeText())},
      {"unit type", d.UnitTypeText()},
      {"unit", d.UnitNameText()},
      {"default", d.DefaultText()},
      {"minimum", d.MinimumText()},
      {"maximum", d.MaximumText()},
      {"attributes", d.AttributeText()},
      {"text", text},
  };
  if (m_out.Json()) {
    auto& w = m_out.Writer().BeginObject().Field("pdid", *pdid);
    for (const auto& [key, value] : fields) w.Field(key, value);
    w.Field("attribute", d.attribute).EndObject();
    return 0;
  }
  m_out.Line("PDID " + std::to_string(*pdid));
  for (const auto& [key, value] : fields)
    if (!value.empty()) m_out.Line("  " + std::string(key) + std::string(12 - key.size(), ' ') + value);
  return 0;
}

int CCommandLineTool::ReadStringCommand(const std::vector<std::string>& args) {
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  std::string text;
  if (!m_drive.ReadString(*pdid, text)) return DriveFailure("read-string of PDID " + std::to_string(*pdid));
  if (m_out.Json()) m_out.Writer().BeginObject().Field("pdid", *pdid).Field("text", text).EndObject();
  m_out.Line(text);
  return 0;
}

int CCommandLineTool::WriteStringCommand(const std::vector<std::string>& args) {
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  std::string text = args[1];
  for (size_t i = 2; i < args.size(); ++i) text += " " + args[i];
  if (!m_drive.WriteString(*pdid, text)) return DriveFailure("write-string of PDID " + std::to_string(*pdid));
  if (m_out.Json()) m_out.Writer().BeginObject().Field("ok", true).Field("pdid", *pdid).Field("text", text).EndObject();
  m_out.Line("written");
  return 0;
}

int CCommandLineTool::List(const std::vector<std::string>&) {
  std::vector<uint16_t> all;
  uint16_t first = 1;
  while (true) {
    std::vector<uint16_t> batch;
    if (!m_drive.ReadListIndices(first, batch)) return DriveFailure("list");
    if (batch.empty()) break;
    all.insert(all.end(), batch.begin(), batch.end());
    if (batch.back() == 0xFFFF || batch.back() < first) break;  // a drive that does not move on
    first = static_cast<uint16_t>(batch.back() + 1);
  }
  if (m_out.Json()) {
    auto& w = m_out.Writer().BeginArray();
    for (const uint16_t pdid : all)
      w.BeginObject().Field("pdid", pdid).Field("name", CParameter::NameFromNumber(pdid)).EndObject();
    w.EndArray();
    return 0;
  }
  for (const uint16_t pdid : all) m_out.Line(std::to_string(pdid) + " " + std::string(CParameter::NameFromNumber(pdid)));
  m_out.Line("Total indices is " + std::to_string(all.size()));
  return 0;
}

int CCommandLineTool::Status(const std::vector<std::string>&) {
  StatusVariables v;
  if (!m_drive.GetStatusVariables(v)) return DriveFailure("status");
  struct Section {
    std::string_view key;
    std::string_view title;
    std::optional<std::string> text;
    std::string_view none;
  };
  const Section sections[] = {
      {"faults", "Faults", RenderFaults(v.FaultWord()), "No faults"},
      {"panics", "Panics", RenderPanics(v.PanicWord()), "No panics"},
      {"warnings", "Warnings", RenderWarnings(v.WarningWord()), "No warnings"},
      {"baseUnitFaults", "Base unit faults", RenderBaseUnitFaults(v.BaseUnitFaultWord()), "No base unit faults"},
      {"optionCardFaults", "Option card faults", RenderOptionCardFaults(v.OptionCardFaultWord()), "No option card faults"},
  };
  if (m_out.Json()) {
    auto& w = m_out.Writer().BeginObject().Key("variables").BeginArray();
    for (const uint32_t word : v.words) w.Integer(word);
    w.EndArray();
    for (const auto& s : sections) {
      w.Key(s.key).BeginArray();
      if (s.text) {
        size_t start = 0;
        while (start <= s.text->size()) {
          const size_t end = s.text->find('\n', start);
          w.String(s.text->substr(start, end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
      w.EndArray();
    }
    w.EndObject();
    return 0;
  }
  for (int n = 1; n <= StatusVariables::kCount; ++n) {
    // Variables 3 and 4 are floats, 1 and 2 counts; the rest are bit words.
    char line[64];
    if (n == 3 || n == 4)
      std::snprintf(line, sizeof line, "Variable %2d  %s", n, CPDIDValue::FloatText(std::bit_cast<float>(v.Variable(n))).c_str());
    else if (n <= 2)
      std::snprintf(line, sizeof line, "Variable %2d  %u", n, v.Variable(n));
    else
      std::snprintf(line, sizeof line, "Variable %2d  0x%08X", n, v.Variable(n));
    m_out.Line(line);
  }
  for (const auto& s : sections) {
    if (!s.text) {
      m_out.Line(std::string(s.none));
      continue;
    }
    std::string text = std::string(s.title) + ":\n   " + *s.text;
    for (size_t at = text.find('\n', s.title.size() + 2); at != std::string::npos; at = text.find('\n', at + 4))
      text.replace(at, 1, "\n   ");
    m_out.Line(text);
  }
  return 0;
}

int CCommandLineTool::Enable(const std::vector<std::string>&) {
  if (!m_drive.EnableDrive()) return DriveFailure("enable");
  if (m_out.Json()) m_out.Writer().BeginObject().Field("ok", true).EndObject();
  m_out.Line("Drive enabled");
  return 0;
}

int CCommandLineTool::Disable(const std::vector<std::string>&) {
  if (!m_drive.DisableDrive()) return DriveFailure("disable");
  if (m_out.Json()) m_out.Writer().BeginObject().Field("ok", true).EndObject();
  m_out.Line("Drive disabled");
  return 0;
}

int CCommandLineTool::ResetFaults(const std::vector<std::string>&) {
  if (!m_drive.ResetFaultsAndWarnings()) return DriveFailure("reset-faults");
  if (m_out.Json()) m_out.Writer().BeginObject().Field("ok", true).EndObject();
  m_out.Line("Faults and warnings reset");
  return 0;
}

void CCommandLineTool::EmitTask(COutput& out, const CMotionTask& t) {
  if (out.Json()) {
    out.Writer().BeginObject().Field("task", t.number).Field("defined", t.IsDefined()).Field("position", t.position)
        .Field("velocity", t.velocity).Field("accel", t.acceleration).Field("decel", t.deceleration)
        .Field("control", t.controlWord).Field("next", t.nextTask).Field("dwell", t.dwell).EndObject();
    return;
  }
  if (!t.IsDefined()) {
    out.Line("Motion task " + std::to_string(t.number) + " is empty");
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line,
                "Motion task %u: position %lld, velocity %u RPM, accel %u RPM/s, decel %u RPM/s, control 0x%08X, "
                "next %u, dwell %u ms",
                t.number, static_cast<long long>(t.position), t.velocity, t.acceleration, t.deceleration,
                t.controlWord, t.nextTask, t.dwell);
  out.Line(line);
}

std::optional<int> TaskNumber(const std::string& text) {
  const auto number = ParseInt(text);
  if (!number || !CMotionTask::IsValidNumber(*number)) {
    Fail("'" + text + "' is no motion task number (1..180, 201..300)");
    return std::nullopt;
  }
  return number;
}

int CCommandLineTool::GetTask(const std::vector<std::string>& args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  CMotionTask task;
  if (!m_drive.GetMotionTask(*number, task)) return DriveFailure("get-task " + args[0]);
  EmitTask(m_out, task);
  return 0;
}

// Sets one field of a task from "name=value"; false when the name or number is bad.
bool SetTaskField(CMotionTask& task, std::string_view assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view name = assignment.substr(0, eq);
  const std::string value(assignment.substr(eq + 1));
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(value.c_str(), &end, 0);
  if (value.empty() || *end != '\0' || errno != 0) return false;
  struct Field {
    std::string_view name;
    std::function<void(long long)> set;
  };
  const Field fields[] = {
      {"position", [&](long long v) { task.position = v; }},
      {"velocity", [&](long long v) { task.velocity = static_cast<uint32_t>(v); }},
      {"accel", [&](long long v) { task.acceleration = static_cast<uint32_t>(v); }},
      {"decel", [&](long long v) { task.deceleration = static_cast<uint32_t>(v); }},
      {"control", [&](long long v) { task.controlWord = static_cast<uint32_t>(v); }},
      {"next", [&](long long v) { task.nextTask = static_cast<uint16_t>(v); }},
      {"dwell", [&](long long v) { task.dwell = static_cast<uint16_t>(v); }},
  };
  for (const auto& f : fields) {
    if (f.name != name) continue;
    f.set(number);
    return true;
  }
  return false;
}

int CCommandLineTool::SetTask(const std::vector<std::string>& args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  CMotionTask task = CMotionTask::Empty(static_cast<uint16_t>(*number));
  if (args[1] != "clear") {
    if (!m_drive.GetMotionTask(*number, task)) return DriveFailure("get-task " + args[0]);
    if (!task.IsDefined()) {
      // A new task starts as a plain absolute move that the fields then shape.
      task = CMotionTask{};
      task.controlWord = 0x2000;
    }
    task.number = static_cast<uint16_t>(*number);
    for (size_t i = 1; i < args.size(); ++i) {
      if (!SetTaskField(task, args[i])) {
        Fail("bad field '" + args[i] + "' (position velocity accel decel control next dwell)");
        return kExitUsage;
      }
    }
  }
  if (!m_drive.SetMotionTask(task, nullptr, nullptr)) return DriveFailure("set-task " + args[0]);
  CMotionTask readBack;
  if (!m_drive.GetMotionTask(*number, readBack)) return DriveFailure("get-task " + args[0]);
  EmitTask(m_out, readBack);
  return 0;
}

// ---- watch: the status panel on a terminal ----

// 0 no answer, 1 enabled, 2 disabled: the panel's indicator states.
struct WatchState {
  int hardware = 0;
  int software = 0;
  std::string summary;
  std::string faultText;
  bool operator==(const WatchState&) const = default;
};

constexpr std::string_view kEnableStateTexts[2][3] = {
    {"No drive detected", "Hardware enabled", "Hardware disabled"},
    {"No drive detected", "Software enabled", "Software disabled"},
};
constexpr uint8_t kHardwareDisabledBit = 0x01;
constexpr uint8_t kSoftwareDisabledBit = 0x02;
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

int EnableState(uint8_t status, uint8_t disabledBit) { return (status & disabledBit) != 0 ? 2 : 1; }

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// One poll as the panel's poller makes it: STATUS, then the status variables with a single
// attempt, all under the drive's lock.
WatchState PollWatchState(CDriveApi& drive) {
  CDriveLock lock(drive);
  WatchState state;
  CPDIDValue status;
  if (!drive.ReadPDIDByName("STATUS", status)) {
    state.summary = std::string(SummaryLabel(FaultSummary::kCommDown));
    return state;
  }
  state.hardware = EnableState(status.Byte(), kHardwareDisabledBit);
  state.software = EnableState(status.Byte(), kSoftwareDisabledBit);
  drive.SetSingleAttempt();
  StatusVariables variables;
  if (!drive.GetStatusVariables(variables)) {
    state.summary = std::string(SummaryLabel(FaultSummary::kCommDown));
    return state;
  }
  state.summary = std::string(SummaryLabel(SummaryOf(variables)));
  state.faultText = WithoutCarriageReturns(ComposeFaultText(variables));
  return state;
}

std::vector<std::string> WatchLines(const WatchState& state) {
  std::vector<std::string> lines = {std::string(kEnableStateTexts[0][state.hardware]) + ", " +
                                    std::string(kEnableStateTexts[1][state.software]) + " | " + state.summary};
  size_t start = 0;
  while (start < state.faultText.size()) {
    const size_t end = std::min(state.faultText.find('\n', start), state.faultText.size());
    lines.push_back(state.faultText.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Shows each new state: on a terminal it replaces the previous one in place, elsewhere it
// appends, so a log or pipe gets one block per change.
class CWatchDisplay {
 public:
  CWatchDisplay(COutput& out, bool inPlace) : m_out(out), m_inPlace(inPlace) {}

  void Show(const WatchState& state) {
    if (m_shown && *m_shown == state) return;
    m_shown = state;
    if (m_out.Json()) return ShowJson(state);
    const auto lines = WatchLines(state);
    if (m_inPlace && m_linesOnScreen > 0) std::printf("\x1b[%zuF\x1b[J", m_linesOnScreen);  // up, then clear below
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    m_linesOnScreen = lines.size();
  }

 private:
  void ShowJson(const WatchState& state) {
    CJsonWriter w;
    w.BeginObject().Field("hardware", kEnableStateTexts[0][state.hardware])
        .Field("software", kEnableStateTexts[1][state.software]).Field("summary", state.summary)
        .Field("faultText", state.faultText).EndObject();
    std::printf("%s\n", w.Text().c_str());
    std::fflush(stdout);
  }

  COutput& m_out;
  bool m_inPlace;
  std::optional<WatchState> m_shown;
  size_t m_linesOnScreen = 0;
};

int CCommandLineTool::Watch(const std::vector<std::string>& args) {
  std::optional<int> count;
  if (!args.empty()) {
    if (args.size() != 2 || args[0] != "--count" || !(count = ParseInt(args[1])) || *count < 1) {
      Fail("watch takes only --count N with N of at least 1");
      return kExitUsage;
    }
  }
  CatchStopSignals();
  CWatchDisplay display(m_out, isatty(STDOUT_FILENO) == 1);
  for (int polls = 0; !g_stopRequested.load() && (!count || polls < *count); ++polls) {
    if (polls > 0) std::this_thread::sleep_for(kWatchInterval);
    if (g_stopRequested.load()) break;
    display.Show(PollWatchState(m_drive));
  }
  return 0;
}

// Explains a frame pasted from a line capture; needs no drive.
int Decode(const std::vector<std::string>& args, COutput& out) {
  bool response = false;
  std::string hex;
  for (const auto& arg : args) {
    if (arg == "--response") {
      response = true;
      continue;
    }
    hex += arg + " ";
  }
  std::vector<uint8_t> frame;
  std::string error;
  if (!ParseHexBytes(hex, frame, error)) {
    Fail("decode: " + error);
    return kExitUsage;
  }
  const DecodedPacket p = response ? DecodeResponse(frame) : DecodeRequest(frame);
  const std::pair<std::string_view, const std::string&> texts[] = {
      {"name", p.name}, {"length", p.length}, {"address", p.address}, {"function", p.function}, {"details", p.details}};
  if (out.Json()) {
    auto& w = out.Writer().BeginObject();
    for (const auto& [key, value] : texts) w.Field(key, value);
    w.EndObject();
    out.Flush();
    return 0;
  }
  for (const auto& [key, value] : texts) {
    if (key != "details") {
      out.Line(std::string(key) + std::string(10 - key.size(), ' ') + value);
      continue;
    }
    size_t start = 0;
    while (start < value.size()) {
      const size_t end = std::min(value.find('\n', start), value.size());
      out.Line("  " + value.substr(start, end - start));
      start = end + 1;
    }
  }
  return 0;
}

int ListPorts(COutput& out) {
  const auto ports = EnumerateComPorts();
  if (out.Json()) {
    auto& w = out.Writer().BeginArray();
    for (unsigned port : ports)
      w.BeginObject().Field("port", port).Field("device", PortDevices().Path(static_cast<int>(port))).EndObject();
    w.EndArray();
    out.Flush();
    return 0;
  }
  if (ports.empty()) out.Line("No serial ports found. Plug in the adapter, or map a port with --port-device N=PATH.");
  for (unsigned port : ports) out.Line(PortDevices().DisplayName(static_cast<int>(port)));
  return 0;
}

// ---- scan: the Communications Scan on a terminal ----

std::optional<std::vector<unsigned>> ScanPorts(const std::vector<std::string>& args) {
  if (args.empty()) return EnumerateComPorts();
  std::vector<unsigned> ports;
  for (const auto& arg : args) {
    const auto port = ParseInt(arg);
    if (!port || !CPortDevices::IsValidPort(*port)) {
      Fail("'" + arg + "' is no port number 1..40");
      return std::nullopt;
    }
    ports.push_back(static_cast<unsigned>(*port));
  }
  return ports;
}

void ShowScanProgress(const CPingScanTask& task) {
  const ScanFieldTexts fields = ScanDisplayTexts(task.Snapshot());
  if (fields.port.empty()) return;
  std::fprintf(stderr, "\r\x1b[KChecking %s at %s baud, address %s  %.1f%% completed", fields.port.c_str(),
               fields.baudRate.c_str(), fields.address.c_str(), task.Progress() / 10.0);
}

void EmitScanResult(const ScanSnapshot& s, COutput& out) {
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Field("found", s.found).Field("stopped", s.stopped);
    if (s.found)
      w.Field("port", s.port).Field("device", PortDevices().Path(s.port)).Field("baud", s.baudRate)
          .Field("address", s.address);
    w.EndObject();
    out.Flush();
    return;
  }
  if (s.found)
    out.Line("Drive found on " + PortDevices().DisplayName(s.port) + " at " + std::to_string(s.baudRate) +
             " baud, Modbus address " + std::to_string(s.address));
  else
    out.Line(s.stopped ? "Scan stopped; no drive found so far" : "No drive answered");
}

int Scan(const std::vector<std::string>& args, int retries, COutput& out) {
  const auto ports = ScanPorts(args);
  if (!ports) return kExitUsage;
  if (ports->empty()) {
    Fail("no serial ports found. Plug in the adapter, or map a port with --port-device N=PATH.");
    return kExitDriveFailure;
  }
  CatchStopSignals();
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  CTrace history;
  auto task = StartTask<CPingScanTask>(*ports, retries, &history);
  while (task->Progress() < CWorkerThread::kProgressDone) {
    if (g_stopRequested.load()) {
      task->Join(true);
      break;
    }
    if (showProgress) ShowScanProgress(*task);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  task->Join(false);
  if (showProgress) std::fputs("\r\x1b[K", stderr);
  const ScanSnapshot result = task->Snapshot();
  EmitScanResult(result, out);
  return result.found ? 0 : kExitDriveFailure;
}

struct Connection {
  int port = 0;
  uint32_t baud = kDefaultBaud;
  uint8_t address = 1;
  int retries = 3;
  CDriveApi::Waits waits;
};

// Settings first, then the command line over them.
std::optional<Connection> ResolveConnection(const Options& o, const CMainSettings& settings) {
  Connection c;
  c.port = o.port.value_or(settings.commPort);
  c.baud = static_cast<uint32_t>(o.baud.value_or(settings.baudRate != 0 ? settings.baudRate : static_cast<int>(kDefaultBaud)));
  const int address = o.address.value_or(settings.modbusAddress);
  c.retries = o.retries.value_or(settings.commportRetries);
  c.waits = {settings.setMotionTaskDelay, settings.getNextDataPkgDelay, settings.downloadFWRequestDelay};
  if (c.baud != 9600 && c.baud != 19200 && c.baud != 38400) {
    Fail("baud rate " + std::to_string(c.baud) + " is not one of 9600, 19200, 38400");
    return std::nullopt;
  }
  if (address < 0 || address > 247) {
    Fail("Modbus address " + std::to_string(address) + " is out of range");
    return std::nullopt;
  }
  if (c.retries < 1 || c.retries > 5) {
    Fail("retries must be 1..5");
    return std::nullopt;
  }
  c.address = static_cast<uint8_t>(address);
  if (!o.simulate && !o.device && !CPortDevices::IsValidPort(c.port)) {
    Fail("no serial port chosen: give --port N (see 'z520ctl ports'), --device PATH, or try --simulate");
    return std::nullopt;
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto exit = ParseOptions({argv + 1, argv + argc}, options)) return *exit;

  CSettingsFile settingsFile;
  settingsFile.Load(SettingsFilePath(DataFolder(options.dataDir)));
  const CMainSettings settings = LoadMainSettings(settingsFile);
  LoadPortDeviceSettings(settingsFile, PortDevices());
  for (const auto& mapping : options.portDevices) {
    if (!PortDevices().ParseOverride(mapping)) {
      Fail("--port-device expects N=PATH with N from 1 to 40, not '" + mapping + "'");
      return kExitUsage;
    }
  }

  COutput out(options.json);
  if (options.words.front() == "ports") return ListPorts(out);
  if (options.words.front() == "decode") return Decode({options.words.begin() + 1, options.words.end()}, out);
  if (options.words.front() == "scan") {
    const int retries = options.retries.value_or(settings.commportRetries);
    if (retries < 1 || retries > 5) {
      Fail("retries must be 1..5");
      return kExitUsage;
    }
    return Scan({options.words.begin() + 1, options.words.end()}, retries, out);
  }
  if (!CCommandLineTool::Knows(options.words.front())) {
    Fail("unknown command '" + options.words.front() + "' (see --help)");
    return kExitUsage;
  }

  const auto connection = ResolveConnection(options, settings);
  if (!connection) return kExitUsage;

  std::unique_ptr<CSimulatedDrive> simulated;
  if (options.simulate) {
    SimDriveOptions driveOptions;
    driveOptions.address = connection->address;
    SimLineOptions lineOptions;
    lineOptions.baudRate = connection->baud;
    simulated = std::make_unique<CSimulatedDrive>(driveOptions, lineOptions);
    if (!simulated->Start()) {
      Fail(std::string("cannot start the simulated drive: ") + std::strerror(simulated->LastError()));
      return kExitPort;
    }
  }

  CTrace history;
  CDriveApi drive(connection->port, connection->baud, connection->address, connection->retries, connection->waits);
  drive.SetHistory(&history);
  if (simulated) drive.SetDevicePath(simulated->DevicePath());
  if (options.device) drive.SetDevicePath(*options.device);
  {
    CDriveLock lock(drive);
    if (!drive.Connect()) {
      Fail(drive.OpenErrorAdvice());
      return kExitPort;
    }
  }
  CCommandLineTool tool(drive, out);
  const int code = tool.Run(options.words);
  if (options.history) {
    std::error_code ec;
    if (!history.SaveHtml(*options.history, 0, ec)) {
      Fail("cannot write the history to " + options.history->string() + ": " + ec.message());
      return code != 0 ? code : kExitDriveFailure;
    }
  }
  return code;
}

// Diagnostics: the plausibility tests, the configuration summary, the variable browser and
// a trend recorder for long runs.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/PdidTypes.h"
#include "status/ConfigSummaryData.h"
#include "status/DiagnosticTests.h"
#include "status/QueryAndEditData.h"
#include "status/ReportText.h"
#include "status/TrendLog.h"
#include "status/VariableBrowserData.h"

namespace {

// Splits text at "\n" into lines without the line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // An empty text gives no lines and a trailing '\n' no empty last line; blank lines in between
  // stay as empty strings, and a '\r' before each line end is dropped.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// "--flag VALUE" pairs and bare flags after the command word.
struct ParsedArgs {
  // Options are kept in the order given, and repeats are kept; each command decides what a repeat
  // means.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> words;
  bool ok = true;
};

// Words not starting with "--" go to words; a bare flag takes no value, while a value flag takes
// the next argument even when that begins with "--". Parsing stops at the first unknown option or
// missing value, after CliFail has reported it, with ok false.
ParsedArgs ParseArgs(CliArgs args, std::initializer_list<std::string_view> withValue,
                     std::initializer_list<std::string_view> bare) {
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      parsed.words.push_back(a);
      continue;
    }
    if (std::find(bare.begin(), bare.end(), a) != bare.end()) {
      parsed.options.emplace_back(a, "");
    } else if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
      if (i + 1 >= args.size()) {
        CliFail(a + " needs a value");
        parsed.ok = false;
        return parsed;
      }
      parsed.options.emplace_back(a, args[++i]);
    } else {
      CliFail("unknown option " + a);
      parsed.ok = false;
      return parsed;
    }
  }
  return parsed;
}

int Diagnose(CCliContext& ctx, CliArgs args) {
  if (!args.empty()) {
    CliFail("diagnose takes no arguments");
    return kExitUsage;
  }
  CCliContext::CatchStopSignals();
  CWorkerThread mailbox;  // collects the lines; the tests run on this thread
  CDiagnosticTests tests(ctx.Drive(), mailbox);
  std::vector<std::string> lines;
  bool stopped = false;
  // Tests run one by one, numbered from 1 to kTestCount; the stop is checked only before each
  // test, so a running test always finishes.
  for (int k = 1; k <= CDiagnosticTests::kTestCount; ++k) {
    if (CCliContext::StopRequested()) {
      stopped = true;
      break;
    }
    tests.RunTest(k);
    // The messages the test posted are taken after each test, printed at once and kept for the
    // JSON document.
    for (auto& line : LinesOf(mailbox.TakeMessages())) {
      ctx.Out().Line(line);
      lines.push_back(std::move(line));
    }
    // Flushing after each test shows its lines as it finishes rather than when the run ends.
    std::fflush(stdout);
  }
  if (ctx.Out().Json()) {
    auto& w = ctx.Out().Writer().BeginObject().Key("lines").BeginArray();
    for (const auto& line : lines) w.String(line);
    // "passed" needs both a full run and no failure; a stopped run is never reported as passed.
    w.EndArray().Field("failures", tests.Failures()).Field("passed", !stopped && tests.Failures() == 0).EndObject();
  }
  if (stopped) {
    CliFail("stopped before the last test");
    return kExitDriveFailure;
  }
  return tests.Failures() == 0 ? kExitOk : kExitDriveFailure;
}

int Summary(CCliContext& ctx, CliArgs args) {
  // No bare flags are allowed, and more than one option, even the same flag twice, is a usage
  // mistake.
  const ParsedArgs parsed = ParseArgs(args, {"--html", "--csv", "--txt"}, {});
  if (!parsed.ok || !parsed.words.empty() || parsed.options.size() > 1) {
    // When parsing failed, ParseArgs has already reported why, so a message is added only for the
    // other cases.
    if (parsed.ok) CliFail("summary takes at most one of --html FILE, --csv FILE, --txt FILE");
    return kExitUsage;
  }
  const ConfigSummaryData summary = BuildConfigSummary(ctx.Drive());
  if (!parsed.options.empty()) {
    const auto& [flag, path] = parsed.options.front();
    // ParseArgs allows only these three flags, so anything other than --html or --csv is --txt.
    const SummaryFormat format =
        flag == "--html" ? SummaryFormat::kHtml : (flag == "--csv" ? SummaryFormat::kCsv : SummaryFormat::kTxt);
    std::string error;
    // A failed save exits with status 1, not the usage status.
    if (!SaveConfigSummary(path, format, summary, LocalNow(), error)) {
      CliFail(error);
      return kExitDriveFailure;
    }
    if (ctx.Out().Json()) ctx.Out().Writer().BeginObject().Field("file", path).EndObject();
    ctx.Out().Line("Configuration summary written to " + path);
    return kExitOk;
  }
  if (ctx.Out().Json()) {
    auto& w = ctx.Out().Writer().BeginArray();
    for (const auto& section : summary) {
      w.BeginObject().Field("section", section.title).Key("rows").BeginArray();
      for (const auto& row : section.rows)
        w.BeginObject().Field("setting", row.setting).Field("value", row.value).Field("unit", row.unit).EndObject();
      w.EndArray().EndObject();
    }
    w.EndArray();
    return kExitOk;
  }
  for (const auto& line : LinesOf(SummaryTxt(summary))) ctx.Out().Line(line);
  return kExitOk;
}

int Browse(CCliContext& ctx, CliArgs args) {
  // --hidden may repeat, but a second file flag is refused in the loop below.
  const ParsedArgs parsed = ParseArgs(args, {"--csv", "--txt", "--html", "--vvf"}, {"--hidden"});
  if (!parsed.ok || !parsed.words.empty()) {
    if (parsed.ok) CliFail("browse takes only --hidden and one of --csv, --txt, --html, --vvf FILE");
    return kExitUsage;
  }
  bool hidden = false;
  std::optional<std::pair<VariableExport, std::string>> file;
  for (const auto& [flag, value] : parsed.options) {
    if (flag == "--hidden") {
      hidden = true;
      continue;
    }
    if (file) {
      CliFail("browse writes one file at a time");
      return kExitUsage;
    }
    const VariableExport format = flag == "--csv"    ? VariableExport::kCsv
                                  : flag == "--txt"  ? VariableExport::kTxt
                                  : flag == "--html" ? VariableExport::kHtml
                                                     : VariableExport::kVvf;
    file.emplace(format, value);
  }
  CCliContext::CatchStopSignals();
  CDriveApi& drive = ctx.Drive();
  CTerminalProgress progress;
  progress.Show("Reading the list of PDIDs", 0);
  std::vector<PresentPdid> present;
  // On a failed discovery the progress line is cleared first, so the failure message does not mix
  // with it.
  if (!DiscoverDrivePdids(drive, present)) {
    progress.Clear();
    return ctx.DriveFailure("Read List of Indices");
  }
  std::vector<VariableRow> rows = BuildVariableRows(present, hidden);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The stop is checked before each read, and stopping discards every row: no partial file and
    // no partial listing.
    if (CCliContext::StopRequested()) {
      progress.Clear();
      CliFail("stopped; nothing was written");
      return kExitDriveFailure;
    }
    rows[i].value = ReadVariableValue(drive, rows[i].pdid, rows[i].type);
    // The loop runs only when rows is not empty, so the division is safe. For example, with 250
    // rows the first read gives 1*1000/250 = 4 and the last gives 1000.
    const int permille = static_cast<int>((i + 1) * 1000 / rows.size());
    progress.Show(CVariableBrowserTask::ProgressText(permille), permille);
  }
  progress.Clear();
  if (file) {
    std::string error;
    if (!SaveVariables(file->second, file->first, rows, LocalNow(), error)) {
      CliFail(error);
      return kExitDriveFailure;
    }
    if (ctx.Out().Json()) ctx.Out().Writer().BeginObject().Field("file", file->second).Field("rows", rows.size()).EndObject();
    ctx.Out().Line(std::to_string(rows.size()) + " variables written to " + file->second);
    return kExitOk;
  }
  if (ctx.Out().Json()) {
    auto& w = ctx.Out().Writer().BeginArray();
    for (const auto& r : rows)
      w.BeginObject().Field("pdid", r.pdid).Field("name", r.name).Field("value", r.value).Field("default", r.defaultText)
          .Field("minimum", r.minimum).Field("maximum", r.maximum).Field("units", r.units)
          .Field("attributes", r.attributes).Field("unitType", r.unitType).EndObject();
    w.EndArray();
    return kExitOk;
  }
  for (const auto& r : rows) {
    // snprintf cuts off any line longer than 511 characters.
    char line[512];
    std::snprintf(line, sizeof line, "%5s  %-22s %-16s %s", r.number.c_str(), r.name.c_str(), r.value.c_str(),
                  r.units.c_str());
    ctx.Out().Line(line);
  }
  return kExitOk;
}

int Log(CCliContext& ctx, CliArgs args) {
  const ParsedArgs parsed = ParseArgs(args, {"--rate", "--csv"}, {});
  if (!parsed.ok) return kExitUsage;
  std::optional<double> rate;
  std::string path;
  // A flag given twice keeps its last value.
  for (const auto& [flag, value] : parsed.options) {
    if (flag == "--csv") {
      path = value;
    } else {
      CPDIDValue parsedRate;
      std::string reason;
      // The rate is parsed strictly as a float and must lie from 0.01 to 100 inclusive.
      if (!ParseValueStrictly(kTypeFloat, value, parsedRate, reason) || parsedRate.Float() < 0.01f ||
          parsedRate.Float() > 100.0f) {
        CliFail("--rate takes a number of samples per second from 0.01 to 100, not '" + value + "'");
        return kExitUsage;
      }
      rate = parsedRate.Float();
    }
  }
  // All three are required; a missing one, or a value flag without a value, stops before any file
  // is opened.
  if (parsed.words.empty() || !rate || path.empty()) {
    CliFail("log needs PDID names or numbers, --rate HZ and --csv FILE");
    return kExitUsage;
  }
  std::vector<int> pdids;
  std::vector<std::string> names;
  for (const auto& word : parsed.words) {
    const auto pdid = PdidFromText(word);
    if (!pdid) {
      CliFail("'" + word + "' is no parameter name or number 1..1999; nothing was recorded");
      return kExitUsage;
    }
    // Text PDIDs are refused before the file is opened, so a refused command leaves no file
    // behind.
    if (CParameter::TypeFromNumber(static_cast<uint32_t>(*pdid)) == kTypeString) {
      CliFail(word + " holds text; log records numbers only");
      return kExitUsage;
    }
    pdids.push_back(*pdid);
    const auto name = CParameter::NameFromNumber(static_cast<uint32_t>(*pdid));
    // A number without a name gets a column titled like "PDID 42".
    names.push_back(name.empty() ? "PDID " + std::to_string(*pdid) : std::string(name));
  }
  CTrendLog log;
  std::string error;
  if (!log.Open(path, names, error)) {
    CliFail(error);
    return kExitUsage;
  }
  CCliContext::CatchStopSignals();
  std::fprintf(stderr, "Recording %zu PDID%s at %s Hz to %s; Ctrl-C stops\n", pdids.size(), pdids.size() == 1 ? "" : "s",
               TrimmedDecimal(*rate).c_str(), path.c_str());
  using Clock = std::chrono::steady_clock;
  // The period is the reciprocal of the rate: 4 Hz gives 0.25 s, and 0.01 Hz gives 100 s.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / *rate));
  const auto start = Clock::now();
  auto due = start;
  long rows = 0;
  long failedReads = 0;
  bool answering = true;
  auto lastReopen = start;
  CDriveApi& drive = ctx.Drive();
  while (!CCliContext::StopRequested()) {
    const auto wallTime = std::chrono::system_clock::now();
    // Each row carries both wall-clock time and seconds on the steady clock since the start, so
    // clock changes do not bend the elapsed time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<std::string> values;
    int failedNow = 0;
    for (const int pdid : pdids) {
      // The lock is taken per read, as kLocksPerPoll leaves it to the handler, so the drive is not
      // held for a whole row.
      CDriveLock lock(drive);
      CPDIDValue value;
      if (drive.ReadPDID(pdid, value)) {
        values.push_back(value.Text());
      } else {
        // A failed read adds an empty cell, so the columns stay aligned with the names.
        values.emplace_back();
        ++failedNow;
      }
    }
    failedReads += failedNow;
    // Read after the loop, so this is the status of the row's last read.
    const int32_t failure = drive.LastStatus();
    // The drive counts as answering when at least one read of the row succeeded; the line is
    // reopened only when every read failed.
    const bool answeredNow = failedNow < static_cast<int>(pdids.size());
    // A line that went away (an adapter unplugged, a drive restarted) is opened again, at
    // most once a second, so a long recording picks up again by itself.
    if (!answeredNow && Clock::now() - lastReopen >= std::chrono::seconds(1)) {
      CDriveLock lock(drive);
      drive.ClosePort();
      drive.Connect();
      lastReopen = Clock::now();
    }
    // A message is printed only when the state changes, so a long outage prints once and its end
    // once.
    if (answeredNow != answering) {
      std::fprintf(stderr, answeredNow ? "The drive answers again\n" : "The drive does not answer (%s); still trying\n",
                   std::string(ErrorShortName(failure)).c_str());
      answering = answeredNow;
    }
    if (!log.Append(wallTime, seconds, values, error)) {
      CliFail("recording ended: " + error);
      return kExitDriveFailure;
    }
    ++rows;
    // A slow line or drive stretches the period instead of bursting to catch up.
    due = std::max(due + period, Clock::now());
    // The sleep goes in steps of at most 50 ms, so Ctrl-C is noticed within about that time even
    // at slow rates.
    while (!CCliContext::StopRequested() && Clock::now() < due)
      std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(50)));
  }
  // Sync runs once, after the stop; a failed Sync exits with status 1 even though the rows were
  // appended.
  if (!log.Sync(error)) {
    CliFail(error);
    return kExitDriveFailure;
  }
  if (ctx.Out().Json())
    ctx.Out().Writer().BeginObject().Field("file", path).Field("rows", rows).Field("failedReads", failedReads).EndObject();
  ctx.Out().Line("Recorded " + std::to_string(rows) + " rows to " + path + " (" + std::to_string(failedReads) +
                 " failed reads)");
  return kExitOk;
}

}  // namespace

CliGroup DiagnosticsCommands() {
  static constexpr CliCommand kCommands[] = {
      {"diagnose", "", "the eleven plausibility tests; exit status 1 when one failed",
       "Checks faults, configuration, loop gains, current, ramp and velocity limits, the position\n"
       "error limit, the bus voltage and warnings, and says what would keep the motor from moving.",
       Diagnose, 0, kNeedsDrive | kLocksPerPoll},
      {"summary", "[--html|--csv|--txt FILE]", "the configuration summary, printed or written to a file", "",
       Summary, 0, kNeedsDrive | kLocksPerPoll},
      {"browse", "[--hidden] [--csv|--txt|--html|--vvf FILE]",
       "every PDID the drive lists with value, limits and units", "--hidden includes the hidden PDIDs.", Browse, 0,
       kNeedsDrive | kLocksPerPoll},
      {"log", "PDID... --rate HZ --csv FILE", "record PDIDs with time stamps until Ctrl-C",
       "A trend recorder for long runs: one row per sample time (local time, seconds since the\n"
       "start, one column per PDID; a failed read leaves its cell empty). The file is flushed to\n"
       "the disk every second, and an existing file is never overwritten.",
       Log, 1, kNeedsDrive | kLocksPerPoll},
  };
  return {"diagnostics", kCommands};
}

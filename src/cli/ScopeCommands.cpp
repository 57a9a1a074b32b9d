// Scope: one recording on the drive's recorder written as CSV, TXT, SVG or JPEG, and the
// reversing step function, optionally recorded.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ScopeJpeg.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/PdidTypes.h"
#include "scope/ScopeAcquisition.h"
#include "scope/ScopeExport.h"
#include "scope/ScopePlot.h"
#include "scope/ScopeSignals.h"

namespace {

using namespace scope;

// Holds the settings for one recording plus the step command's extras. forced starts true,
// matching the force trigger the help names as default.
struct RecordOptions {
  ScopeSettings settings;
  bool forced = true;
  std::string out;
  // One value serves both halves of the reversing step.
  int stepTimeMs = 500;
  int waitSeconds = 0;  // for the trigger; 0 waits until Ctrl-C
};

// Signal ids from "V,I,VCMD": the recorder's variable names, or the names shown in the window.
std::optional<std::vector<int>> ParseChannels(const std::string& text) {
  std::vector<int> ids;
  size_t start = 0;
  // The <= bound lets a final word follow the last comma. So "V,I," yields an empty word and fails
  // as unknown, and so does an empty argument.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, end - start);
    int id = SignalIdForVariable(word);
    // Recorder variable names are tried first. Only when that gives 0 are the display names of ids
    // 1..kLastListedSignal compared.
    for (int s = 1; id == 0 && s <= kLastListedSignal; ++s)
      if (Signal(s).name == word) id = s;
    if (id == 0 || id > kLastListedSignal) {
      CliFail("unknown signal '" + word + "'; use S_SET, PFB, PE, VCMD, V, ICMDVAL, I or VBUS");
      return std::nullopt;
    }
    ids.push_back(id);
    start = end + 1;
  }
  if (ids.empty() || ids.size() > static_cast<size_t>(kChannels)) {
    CliFail("--channels takes one to four signals");
    return std::nullopt;
  }
  return ids;
}

bool NeedValue(CliArgs args, size_t i) {
  if (i + 1 < args.size()) return true;
  CliFail(args[i] + " needs a value");
  return false;
}

bool ParseInt(const std::string& option, const std::string& text, int& value) {
  const auto parsed = ParseCliInt(text);
  if (!parsed) {
    CliFail(option + ": '" + text + "' is not a whole number");
    return false;
  }
  value = *parsed;
  return true;
}

// Options after the command's own words; false (reason printed) on a mistake.
bool ParseRecordOptions(CliArgs args, size_t first, RecordOptions& o, bool outRequired) {
  // Without --channels the recording has a single signal, id 4.
  std::vector<int> ids = {4};
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes a value, so options are read in pairs, and a trailing option without one
    // fails here.
    if (!NeedValue(args, i)) return false;
    const std::string& v = args[++i];
    if (a == "--channels") {
      const auto parsed = ParseChannels(v);
      if (!parsed) return false;
      ids = *parsed;
    } else if (a == "--rate") {
      o.settings.rateIndex = RateIndexForText(v);
      if (o.settings.rateIndex < 0) {
        CliFail("--rate: '" + v + "' is not one of 0.25, 0.50, 1.00, 2.50, 10.00, 25.00 (msec)");
        return false;
      }
    } else if (a == "--trigger") {
      // "force" only sets forced and keeps the previous trigger source. "free" and "1".."4" clear
      // forced; for example, "2" gives source 1.
      o.forced = v == "force";
      if (v == "free") o.settings.triggerSource = kTriggerFreeRunning;
      else if (v.size() == 1 && v[0] >= '1' && v[0] <= '4') o.settings.triggerSource = v[0] - '1';
      else if (!o.forced) {
        CliFail("--trigger: '" + v + "' is not force, free or a channel 1..4");
        return false;
      }
    } else if (a == "--level") {
      if (!ParseInt(a, v, o.settings.triggerLevel)) return false;
    } else if (a == "--delay") {
      if (!ParseInt(a, v, o.settings.triggerDelay)) return false;
    } else if (a == "--edge") {
      if (v != "rising" && v != "falling") {
        CliFail("--edge: 'rising' or 'falling'");
        return false;
      }
      o.settings.edge = v == "rising" ? 0 : 1;
    } else if (a == "--wait") {
      // A failed parse has already printed its reason; only a parsed negative number adds this
      // message.
      if (!ParseInt(a, v, o.waitSeconds) || o.waitSeconds < 0) {
        if (o.waitSeconds < 0) CliFail("--wait: seconds must not be negative");
        return false;
      }
    } else if (a == "--time") {
      if (!ParseInt(a, v, o.stepTimeMs)) return false;
    } else if (a == "--out" || a == "--record") {
      o.out = v;
    } else {
      CliFail("unknown option '" + a + "'");
      return false;
    }
  }
  // Channel 1 stores its id minus one, the others store the id itself, and channels beyond the
  // list get 0. For example, ids a,b give selections a-1, b, 0, 0.
  for (int c = 0; c < kChannels; ++c) {
    const int id = c < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(c)] : 0;
    o.settings.channels[static_cast<size_t>(c)].selection = c == 0 ? id - 1 : id;
  }
  if (outRequired && o.out.empty()) {
    CliFail("--out FILE.csv|.txt|.svg|.jpg is needed");
    return false;
  }
  // The extension chooses the exporter later in Record, so it is checked here, before the drive is
  // touched.
  if (!o.out.empty() && ExportKindFor(o.out) == ExportKind::None) {
    CliFail("the output file must end in .csv, .txt, .svg or .jpg: " + o.out);
    return false;
  }
  return true;
}

// Runs one acquisition to its end, with a progress bar; Ctrl-C stops it.
int Record(CCliContext& ctx, const RecordOptions& o, const std::function<bool()>& whileArmed = {}) {
  const auto config = BuildAcquisitionConfig(o.settings, o.forced);
  auto task = StartTask<CScopeAcquisitionTask>(MakeDriveApiRecorder(ctx.Drive()), config);
  CCliContext::CatchStopSignals();
  CTerminalProgress progress;
  // Without a callback, the armed action counts as done from the start.
  bool armedActionDone = !whileArmed;
  const auto started = std::chrono::steady_clock::now();
  while (task->Progress() < CWorkerThread::kProgressDone) {
    if (CCliContext::StopRequested()) {
      task->Join(true);
      progress.Clear();
      CliFail("stopped; nothing was written");
      return kExitDriveFailure;
    }
    // The --wait limit applies only while progress is still 0, that is, while waiting for the
    // trigger. Once reading has begun, the download is left to finish.
    if (o.waitSeconds > 0 && task->Progress() == 0 &&
        std::chrono::steady_clock::now() - started > std::chrono::seconds(o.waitSeconds)) {
      task->Join(true);
      progress.Clear();
      CliFail("no recording within " + std::to_string(o.waitSeconds) +
              " s: the trigger did not fire or the drive does not answer; nothing was written");
      return kExitDriveFailure;
    }
    // The trigger is armed well within this time even at 9600 baud.
    if (!armedActionDone && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(400)) {
      armedActionDone = true;
      // The callback runs once, on this polling thread; a false result abandons the recording.
      if (!whileArmed()) {
        task->Join(true);
        progress.Clear();
        return ctx.DriveFailure("step function");
      }
    }
    const int p = task->Progress();
    progress.Show(p == 0 ? "Waiting for trigger" : "Reading the recording", p);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  progress.Clear();
  // Stop, timeout and callback failure all return before this point, so an error text here comes
  // from the acquisition itself.
  if (const auto error = task->ErrorText(); !error.empty()) {
    CliFail(error);
    return kExitDriveFailure;
  }
  CScopePlot plot;
  for (int c = 1; c <= kChannels; ++c) {
    plot.SetScaling(c, o.settings.channels[static_cast<size_t>(c - 1)]);
    plot.SetChannel(c, config.channelSignals[static_cast<size_t>(c - 1)], task->GetChannelData(c));
  }
  // The span depends on the active channel count because, per the help text, the channels share
  // one sample store.
  plot.SetTimeSpan(RecordedSpanSeconds(config.samplePeriodUs, ActiveChannelCount(o.settings)));
  CScopePlotInstructions list;
  plot.Draw(list);
  std::string message;
  // JPEG has its own writer; CSV, TXT and SVG go through the shared scope export.
  const bool written = ExportKindFor(o.out) == ExportKind::Jpeg ? WriteScopeJpeg(o.out, plot, list, message)
                                                                : WriteScopeExport(o.out, config, plot, list, message);
  if (!written) {
    CliFail(message);
    // A failed file write exits with kExitUsage, though the recording has already been taken.
    return kExitUsage;
  }
  // Channel 1 is always set from the first id by the option parser, so its length gives the
  // per-channel sample count.
  const size_t samples = plot.ChannelValues(1).size();
  if (ctx.Out().Json()) {
    ctx.Out().Writer().BeginObject().Key("file").String(o.out).Key("samples").Integer(static_cast<int64_t>(samples)).EndObject();
  } else {
    ctx.Out().Line("Recorded " + std::to_string(samples) + " samples per channel into " + o.out);
  }
  return kExitOk;
}

int RecordCommand(CCliContext& ctx, CliArgs args) {
  RecordOptions o;
  if (!ParseRecordOptions(args, 0, o, true)) return kExitUsage;
  return Record(ctx, o);
}

int StepCommand(CCliContext& ctx, CliArgs args) {
  RecordOptions o;
  o.settings.rateIndex = 2;
  CPDIDValue typed;
  UserValueError error = UserValueError::kNone;
  if (!CPDIDValue::ParseUserValue(kTypeFloat, args[0], typed, error)) {
    CliFail("VELOCITY: " + CPDIDValue::UserValueErrorText(error, kTypeFloat, args[0]));
    return kExitUsage;
  }
  const float velocity = typed.Float();
  // Written as !(velocity > 0), so a NaN is rejected along with zero and negative values.
  if (!(velocity > 0)) {
    CliFail("VELOCITY: '" + args[0] + "' is not a speed above 0 RPM");
    return kExitUsage;
  }
  // Options begin after the velocity, at index 1.
  if (!ParseRecordOptions(args, 1, o, false)) return kExitUsage;
  if (o.stepTimeMs <= 0) {
    CliFail("--time: the time of each step must be above 0 ms");
    return kExitUsage;
  }
  {
    // The lock is scoped to the mode check, so it is released before Record starts polling.
    CDriveLock lock(ctx.Drive());
    CPDIDValue mode;
    if (!ctx.Drive().ReadPDIDByName("OPMODE", mode))
      return ctx.DriveFailure("reading the operation mode OPMODE (register 180)");
    // Only OPMODE 0 passes; any other value stops the command before a step is sent.
    if (mode.Long() != 0) {
      CliFail("Drive is not in digital velocity mode (OPMODE " + mode.Text() +
              "); write OPMODE=0 first. Nothing was started.");
      return kExitDriveFailure;
    }
  }
  // Each run takes its own lock. The step is +velocity for stepTimeMs, then -velocity for the same
  // time.
  const auto step = [&] {
    CDriveLock lock(ctx.Drive());
    return ctx.Drive().StepFunction(o.stepTimeMs, velocity, o.stepTimeMs, -velocity);
  };
  // Without --record the step runs once, with no recording, and the command returns at once.
  if (o.out.empty()) {
    if (!step()) return ctx.DriveFailure("step function");
    ctx.Out().Line("Step function started: " + args[0] + " RPM for " + std::to_string(o.stepTimeMs) +
                   " ms, then the reverse");
    return kExitOk;
  }
  // Record the step from shortly before it: the velocity command crossing half the step.
  if (o.forced) {
    o.forced = false;
    o.settings.triggerSource = 0;
    o.settings.channels[0].selection = 3;  // velocity command on channel 1
    // Channel 2 gets signal 5 only when no second channel was chosen.
    if (o.settings.channels[1].selection == 0) o.settings.channels[1].selection = 5;
    // Example: velocity 1000 gives a trigger level of 500 on channel 1, rising edge.
    o.settings.triggerLevel = static_cast<int>(velocity / 2);
    o.settings.edge = 0;
    o.settings.triggerDelay = -20;
  }
  // The step is passed as the armed action, so Record sends it about 400 ms after the acquisition
  // starts.
  return Record(ctx, o, step);
}

}  // namespace

CliGroup ScopeCommands() {
  static constexpr CliCommand kCommands[] = {
      {"record", "--channels V,I,... --rate MS --out FILE [--trigger force|free|1..4 --level N --edge rising|falling --delay MS --wait S]",
       "one recording of up to four signals into FILE\n(.csv, .txt, .svg or .jpg, as the scope window exports it)",
       "Signals: S_SET, PFB, PE, VCMD, V, ICMDVAL, I, VBUS (or the names the window shows).\n"
       "Rates in msec: 0.25, 0.50, 1.00, 2.50, 10.00, 25.00. The trigger defaults to force.\n"
       "The drive keeps 2048 samples in all, shared by the channels. Ctrl-C stops the wait;\n"
       "--wait S gives up when no recording is ready after S seconds.",
       RecordCommand, 0, kNeedsDrive | kLocksPerPoll},
      {"step", "VELOCITY [--time MS] [--record FILE] [--channels ...] [--rate MS]",
       "reversing step: VELOCITY RPM for --time ms (500), then -VELOCITY",
       "The drive must be enabled and in digital velocity mode (OPMODE 0). With --record the\n"
       "velocity command and feedback are recorded around the step (trigger on the command\n"
       "crossing half the step, 20 ms before it).",
       StepCommand, 1, kNeedsDrive | kLocksPerPoll},
  };
  return {"scope", kCommands};
}

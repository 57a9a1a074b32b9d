// Long drive operations: non-volatile save and load, factory defaults, cold start, the erase
// of every motion task and firmware download, with the same tasks, texts and time-outs as the
// operation dialogs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/OperationSettingsOf.h"
#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "comm/PortDevices.h"
#include "ops/FirmwareFile.h"
#include "ops/FirmwareTasks.h"
#include "ops/LongOperationTasks.h"
#include "ops/OperationChain.h"

namespace {

using namespace std::chrono_literals;

// RunChain and RunTask both sleep this long between progress updates, so a Ctrl-C is noticed on
// the next pass of the loop.
constexpr auto kPollPause = 100ms;
// This is appended to each refusal made before anything reaches the drive.
constexpr std::string_view kNothingSent = "; nothing was sent";

// The words after the command: the flags it knows and the rest in order.
struct CommandWords {
  std::vector<std::string> flags;
  std::vector<std::string> positional;
  bool Has(std::string_view flag) const {
    for (const auto& f : flags)
      if (f == flag) return true;
    return false;
  }
};

// Any word beginning with "--" must be one of the known flags, and every other word is positional.
// For example, with maxPositional 1, "a.bin b.bin" fails on "unexpected argument 'b.bin'". A word
// with a single dash, such as -y, counts as positional.
std::optional<CommandWords> SplitWords(CliArgs args, std::initializer_list<std::string_view> known,
                                       size_t maxPositional) {
  CommandWords words;
  for (const auto& arg : args) {
    if (arg.rfind("--", 0) != 0) {
      words.positional.push_back(arg);
      continue;
    }
    bool isKnown = false;
    // A flag given twice is kept twice. Has only asks whether it is present.
    for (const auto flag : known) isKnown = isKnown || arg == flag;
    if (!isKnown) {
      CliFail("unknown option '" + arg + "' (see 'z520ctl help')" + std::string(kNothingSent));
      return std::nullopt;
    }
    words.flags.push_back(arg);
  }
  if (words.positional.size() > maxPositional) {
    CliFail("unexpected argument '" + words.positional[maxPositional] + "'" + std::string(kNothingSent));
    return std::nullopt;
  }
  return words;
}

// Operations that change what the drive keeps ask first: on a terminal the operator answers,
// elsewhere --yes must say it.
bool Confirmed(CCliContext& ctx, const CommandWords& words, const std::string& what) {
  if (words.Has("--yes")) return true;
  // Without a terminal on stdin and without --yes, the operation is refused rather than waiting
  // for an answer.
  if (::isatty(STDIN_FILENO) != 1) {
    CliFail(what + ": not run on a terminal, so add --yes to confirm" + std::string(kNothingSent));
    return false;
  }
  // The prompt names the drive's address and port so the operator can see which drive will be
  // changed.
  const std::string port = PortDevices().DisplayName(ctx.Drive().PortNumber());
  std::fprintf(stderr, "%s on the drive at address %d on %s.\nContinue? [y/N] ", what.c_str(),
               ctx.Drive().SlaveAddress(), port.c_str());
  std::fflush(stderr);
  std::string answer;
  std::getline(std::cin, answer);
  // Only these four spellings confirm. An empty line, or end of input that leaves the answer
  // empty, refuses.
  if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") return true;
  CliFail("not confirmed" + std::string(kNothingSent));
  return false;
}

// A bar on a terminal; elsewhere one plain line whenever the step's text changes.
class CStepProgress {
 public:
  explicit CStepProgress(CCliOutput& out) : m_out(out) {}
  void Show(const std::string& text, int permille) {
    if (m_bar.Enabled()) {
      m_bar.Show(text, permille);
      return;
    }
    if (text == m_lastText) return;
    m_lastText = text;
    m_out.Line(text + " ...");
  }
  void Clear() { m_bar.Clear(); }

 private:
  CCliOutput& m_out;
  CTerminalProgress m_bar;
  std::string m_lastText;
};

// Runs the chain to its end, or until Ctrl-C; a failed step's text goes to stderr.
int RunChain(CCliContext& ctx, std::vector<OperationStep> steps, const std::string& name) {
  // Stop signals are caught before the chain starts so the loop below can see a stop request.
  CCliContext::CatchStopSignals();
  CStepProgress progress(ctx.Out());
  COperationChain chain(std::move(steps));
  std::vector<std::string> done;
  chain.Start();
  while (!chain.IsFinished()) {
    if (CCliContext::StopRequested()) {
      // The caption is read before Stop so the message names the step that was running when the
      // stop came.
      const std::string running = chain.RunningCaption();
      chain.Stop();
      progress.Clear();
      CliFail(name + " stopped during \"" + running + "\"; the drive may not have finished it");
      return kExitDriveFailure;
    }
    // The caption is taken before Poll. If Poll moves the chain to another caption without a
    // failure, the earlier step is counted as done.
    const std::string caption = chain.RunningCaption();
    progress.Show(caption, chain.Progress());
    std::this_thread::sleep_for(kPollPause);
    chain.Poll();
    if (chain.RunningCaption() != caption && !chain.Failed()) done.push_back(caption);
  }
  progress.Clear();
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Field("operation", name).Field("ok", !chain.Failed());
    w.Key("done").BeginArray();
    for (const auto& step : done) w.String(step);
    w.EndArray();
    // FailedStep is dereferenced only when the chain has failed.
    if (chain.Failed()) w.Field("failedStep", chain.Steps()[*chain.FailedStep()].caption).Field("error", chain.FailureText());
    w.EndObject();
  } else {
    for (const auto& step : done) out.Line(step + ": done");
  }
  if (!chain.Failed()) return kExitOk;
  // The JSON result is written out before the failure text goes to stderr.
  if (out.Json()) out.Flush();
  CliFail(chain.Steps()[*chain.FailedStep()].caption + " failed: " + chain.FailureText());
  return kExitDriveFailure;
}

int SaveNV(CCliContext& ctx, CliArgs args) {
  // These operations take no flags and no other words, so any extra word is a usage error.
  if (!SplitWords(args, {}, 0)) return kExitUsage;
  return RunChain(ctx, SaveNVSteps(ctx.Drive(), OperationSettingsOf(ctx.Settings())), "save-nv");
}

int LoadNV(CCliContext& ctx, CliArgs args) {
  if (!SplitWords(args, {}, 0)) return kExitUsage;
  return RunChain(ctx, LoadNVSteps(ctx.Drive()), "load-nv");
}

int FactoryDefaults(CCliContext& ctx, CliArgs args) {
  const auto words = SplitWords(args, {"--clear-tasks", "--save", "--cold-start", "--yes"}, 0);
  if (!words) return kExitUsage;
  // A refusal returns kExitUsage and nothing is sent to the drive.
  if (!Confirmed(ctx, *words, "This resets every parameter to its factory default")) return kExitUsage;
  const FactoryDefaultsChoice choice{words->Has("--clear-tasks"), words->Has("--save"), words->Has("--cold-start"),
                                     std::nullopt};
  return RunChain(ctx, FactoryDefaultsSteps(ctx.Drive(), OperationSettingsOf(ctx.Settings()), choice),
                  "factory-defaults");
}

int ColdStart(CCliContext& ctx, CliArgs args) {
  const auto words = SplitWords(args, {"--save", "--yes"}, 0);
  if (!words) return kExitUsage;
  const std::string what = words->Has("--save") ? "This saves the parameters and restarts the drive"
                                                : "This restarts the drive; parameters not saved are lost";
  if (!Confirmed(ctx, *words, what)) return kExitUsage;
  return RunChain(ctx, ColdStartSteps(ctx.Drive(), OperationSettingsOf(ctx.Settings()), words->Has("--save"), true),
                  "cold-start");
}

int EraseTasks(CCliContext& ctx, CliArgs args) {
  const auto words = SplitWords(args, {"--yes"}, 0);
  if (!words) return kExitUsage;
  if (!Confirmed(ctx, *words, "This erases every motion task")) return kExitUsage;
  // The lambda holds ctx by reference. This is sound because the chain starts and finishes within
  // RunChain, before EraseTasks returns.
  std::vector<OperationStep> steps{{"Erase All Motion Tasks", [&ctx] {
                                      return std::unique_ptr<CWorkerThread>(StartTask<CEraseAllMotionTasks>(
                                          ctx.Drive(), longop::kEraseAllMotionTasksMenuDuration, std::nullopt));
                                    }}};
  return RunChain(ctx, std::move(steps), "erase-tasks");
}

// ---- firmware ----

constexpr std::string_view kCompletedSteps =
    "Download Firmware Completed. To complete the operation:\n"
    "1. Flip the S13-4 switch back to the up position. This cannot be monitored or confirmed by the software in "
    "the current state of the drive.\n"
    "2. Recycle the power on the drive. The drive should reboot in normal mode and be ready to use with the new "
    "version of the firmware.\n"
    "3. Perform a reset to factory defaults after the drive has rebooted. That completes the firmware download "
    "process.";

// Why the drive cannot be restarted into download mode now, or nothing when it can.
std::optional<std::string> NotReadyReason(const firmware::Conditions& c, bool ready) {
  // With --ready, the drive must not answer. Without it, a silent drive is pointed to --ready. An
  // answering drive must be disabled in hardware or software and have dipSwitch equal to 1.
  if (ready) {
    if (c.NothingAnswers()) return std::nullopt;
    return "the drive answers normally, so it is not in firmware download mode: run 'z520ctl firmware FILE' "
           "without --ready to restart it into download mode";
  }
  if (c.NothingAnswers())
    return "the drive does not answer; if it already is in firmware download mode, send the image with "
           "'z520ctl firmware --ready FILE'";
  // A drive counts as enabled only when neither the hardware nor the software state is kDisabled.
  if (c.hardware != EnableState::kDisabled && c.software != EnableState::kDisabled)
    return "the drive is enabled: disable it first ('z520ctl disable')";
  if (c.dipSwitch != 1) return "the option card's switch S13-4 is up: put it down first";
  return std::nullopt;
}

// Runs one task to its end with the bar showing `label()`; false when stopped by Ctrl-C.
template <typename Task, typename Label, typename Stoppable>
bool RunTask(Task& task, CStepProgress& progress, Label label, Stoppable stoppable) {
  // stoppable() is tested first, so StopRequested is consulted only while stopping is allowed.
  // Both exits call Join(true).
  while (task.Progress() < CWorkerThread::kProgressDone) {
    if (stoppable() && CCliContext::StopRequested()) {
      task.Join(true);
      return false;
    }
    progress.Show(label(), task.Progress());
    std::this_thread::sleep_for(kPollPause);
  }
  task.Join(true);
  return true;
}

int Firmware(CCliContext& ctx, CliArgs args) {
  // The firmware command accepts at most one positional word, the BIN file.
  const auto words = SplitWords(args, {"--ready", "--yes", "--check"}, 1);
  if (!words) return kExitUsage;
  if (words->positional.empty()) {
    CliFail("firmware needs the BIN file" + std::string(kNothingSent));
    return kExitUsage;
  }
  // The file is checked before the drive is touched, so --check and a bad file never reach the
  // drive.
  const auto check = firmware::CheckFile(words->positional[0]);
  if (!check.valid) {
    CliFail(check.message + std::string(kNothingSent));
    return kExitUsage;
  }
  const int blocks = firmware::BlockCount(check.image.size());
  CCliOutput& out = ctx.Out();
  if (words->Has("--check")) {
    if (out.Json())
      out.Writer().BeginObject().Field("file", check.path.string()).Field("valid", true)
          .Field("bytes", check.image.size()).Field("blocks", blocks).EndObject();
    else
      out.Line(check.fileText + ": firmware image of " + std::to_string(check.image.size()) + " bytes in " +
               std::to_string(blocks) + " blocks\n" + check.infoText);
    return kExitOk;
  }
  const bool ready = words->Has("--ready");
  // The drive's conditions are read only after the file check and when --check is not given.
  if (const auto reason = NotReadyReason(firmware::ReadConditions(ctx.Drive()), ready)) {
    CliFail(*reason + std::string(kNothingSent));
    return kExitDriveFailure;
  }
  if (!Confirmed(ctx, *words, "This replaces the drive's firmware with " + check.fileText)) return kExitUsage;

  CCliContext::CatchStopSignals();
  CStepProgress progress(out);
  const OperationSettings settings = OperationSettingsOf(ctx.Settings());
  if (!ready) {
    // The drive restarts into download mode and does not answer: the task ends after the time.
    auto restart = StartTask<CColdStartTask>(ctx.Drive(), settings.coldStartDuration, false);
    // The cold start can always be stopped. A stop leaves the drive possibly in download mode,
    // hence the --ready advice.
    if (!RunTask(*restart, progress, [] { return std::string("Cold Start"); }, [] { return true; })) {
      progress.Clear();
      CliFail("stopped after the cold start; send the image with 'z520ctl firmware --ready FILE'");
      return kExitDriveFailure;
    }
  }
  auto download = StartTask<CDownloadFirmwareTask>(ctx.Drive(), check.image);
  // The lambdas below read the task's step text and block count through this reference while
  // RunTask polls it.
  const auto& task = *download;
  // Once blocks flow the download is not stopped half-way.
  const bool finished = RunTask(*download, progress, [&task] { return task.StepText(); },
                                [&task] { return task.CurrentBlocks().current < 1; });
  progress.Clear();
  if (!finished) {
    CliFail("stopped before any block was sent; send the image with 'z520ctl firmware --ready FILE'");
    return kExitDriveFailure;
  }
  // A non-empty status text is how the download reports failure.
  const std::string status = download->GetStatusText();
  if (!status.empty()) {
    const int failedBlock = download->FailedBlock();
    CliFail(status + "\n" + std::string(firmware::kResendAdvice));
    if (out.Json()) {
      out.Writer().BeginObject().Field("ok", false).Field("error", status).Field("failedBlock", failedBlock).EndObject();
      out.Flush();
    }
    return kExitDriveFailure;
  }
  if (out.Json())
    out.Writer().BeginObject().Field("ok", true).Field("bytes", check.image.size()).Field("blocks", blocks).EndObject();
  else
    out.Line(firmware::DownloadedText(blocks, blocks) + "\n" + std::string(kCompletedSteps));
  return kExitOk;
}

// Every drive operation here needs a drive. Firmware adds kCheckWithoutDrive for its --check form.
constexpr unsigned kDriveOperation = kNeedsDrive | kLocksPerPoll;

}  // namespace

// The usage and help texts here must match the flags each handler passes to SplitWords.
CliGroup OperationsCommands() {
  static constexpr CliCommand kCommands[] = {
      {"save-nv", "", "save the drive's parameters to its permanent memory (NVSAVE)",
       "Waits until the drive reports the save done, at most the SaveNVDuration and\n"
       "SaveNVTimeoutDuration settings together.",
       SaveNV, 0, kDriveOperation},
      {"load-nv", "", "load the parameters from the drive's permanent memory (NVLOAD)", "", LoadNV, 0,
       kDriveOperation},
      {"factory-defaults", "[--clear-tasks] [--save] [--cold-start] [--yes]",
       "reset the drive to factory defaults (UNCONFIGURE), then\noptionally erase every motion task, save, cold start",
       "Asks \"Continue? [y/N]\" on a terminal; elsewhere --yes confirms. A failed step ends\n"
       "the run: the steps after it are not done.",
       FactoryDefaults, 0, kDriveOperation},
      {"cold-start", "[--save] [--yes]", "restart the drive (with --save: save its parameters first)",
       "Waits until the drive answers again. Asks \"Continue? [y/N]\" on a terminal; elsewhere\n"
       "--yes confirms.",
       ColdStart, 0, kDriveOperation},
      {"erase-tasks", "[--yes]", "erase every motion task (1..180 and 201..300)",
       "The drive erases tasks 1..180 itself (30 s); the defined tasks 201..300 are then\n"
       "cleared one by one.",
       EraseTasks, 0, kDriveOperation},
      {"firmware", "[--check] [--ready] [--yes] FILE", "check a firmware BIN file and download it to the drive",
       "--check only checks the file (no drive needed). Otherwise the drive must be disabled\n"
       "and its option card's switch S13-4 down; it is restarted into download mode and the\n"
       "image sent in blocks of 248 bytes. --ready sends to a drive already in download mode\n"
       "(one that no longer answers normally, as after a download that stopped part-way).\n"
       "A file that fails the check exits 2 and nothing is sent.",
       Firmware, 1, kDriveOperation | kCheckWithoutDrive},
  };
  return {"drive operations", kCommands};
}

// CNS files: saving a drive's configuration, writing it back, and comparing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "cli/CliProgram.h"
#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "params/CNSDiff.h"
#include "params/CNSTasks.h"
#include "params/Parameter.h"
#include "base/PollingStatus.h"
#include "status/StatusPanelPoller.h"

namespace {

// Polls the task with a progress bar until it ends; Ctrl-C asks it to stop. True when it
// ran to its end without a stop.
bool Follow(CWorkerThread& task, std::string_view label) {
  // Stop signals are caught before the first poll, so a Ctrl-C that arrives while the task is
  // starting is still seen by the loop.
  CCliContext::CatchStopSignals();
  CTerminalProgress progress;
  bool stopped = false;
  // The loop keeps polling after a stop request and ends only when the task itself reports
  // kProgressDone. The stopped flag makes sure RequestStop is sent once, however often
  // StopRequested stays true.
  while (task.Progress() < CWorkerThread::kProgressDone) {
    if (CCliContext::StopRequested() && !stopped) {
      task.RequestStop();
      stopped = true;
    }
    progress.Show(label, task.Progress());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  task.Join(false);
  progress.Clear();
  // The result is false whenever Ctrl-C was seen, even if the task finished its work before
  // noticing the request. Callers therefore report such a run as stopped.
  return !stopped;
}

// Reads a CNS file and lists on stderr the lines it could not use; false when it cannot be read.
bool ReadCnsFile(const std::string& path, CCNSFile& file) {
  // A file that opens but has unusable lines still counts as read. Those lines are only reported,
  // and the rest of the file is used.
  if (const auto ec = file.ReadFile(path)) {
    CliFail("cannot read " + path + ": " + ec.message());
    return false;
  }
  // Each problem is printed as "path:line: reason: text", so a terminal or editor can jump to the
  // offending line.
  for (const auto& problem : file.Problems())
    std::fprintf(stderr, "%s:%d: %s: %s\n", path.c_str(), problem.line, problem.reason.c_str(), problem.text.c_str());
  return true;
}

// The caller must already have a JSON object open, because this adds the "pdids" key and an array
// of one object per row.
void EmitPdidRows(CJsonWriter& w, const std::vector<CnsDiffRow>& rows) {
  w.Key("pdids").BeginArray();
  for (const auto& row : rows)
    w.BeginObject().Field("pdid", row.pdid).Field("name", row.name).Field("drive", row.driveValue)
        .Field("file", row.fileValue).Field("unit", row.unit).EndObject();
  w.EndArray();
}

// JSON output always carries every row plus "differ", even when there are no rows. Text output
// collapses an empty diff into one line.
void EmitDiff(CCliOutput& out, const CnsDiff& diff, std::string_view firstSide, std::string_view secondSide) {
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Field("differ", !diff.Empty());
    EmitPdidRows(w, diff.pdids);
    w.Key("tasks").BeginArray();
    for (const auto& row : diff.tasks)
      w.BeginObject().Field("task", row.number).Field("drive", TaskDiffText(row.drive))
          .Field("file", TaskDiffText(row.file)).EndObject();
    w.EndArray().EndObject();
    return;
  }
  if (diff.Empty()) {
    out.Line("No differences");
    return;
  }
  // snprintf cuts a row at 511 characters, so an overlong name or value is shortened rather than
  // overflowing.
  char line[512];
  for (const auto& row : diff.pdids) {
    // An empty value prints as "(none)", which marks a PDID that only one side has.
    std::snprintf(line, sizeof line, "%-5d %-24s %s %-14s %s %-14s %s", row.pdid, row.name.c_str(),
                  std::string(firstSide).c_str(), row.driveValue.empty() ? "(none)" : row.driveValue.c_str(),
                  std::string(secondSide).c_str(), row.fileValue.empty() ? "(none)" : row.fileValue.c_str(),
                  row.unit.c_str());
    out.Line(line);
  }
  for (const auto& row : diff.tasks) {
    out.Line("task " + std::to_string(row.number) + ": " + std::string(firstSide) + " " + TaskDiffText(row.drive));
    // The indent is the length of "task N: ", so the second side lines up under the first. For
    // task 12 that is 2 digits + 7 = 9 spaces, the width of "task 12: ".
    out.Line(std::string(std::to_string(row.number).size() + 7, ' ') + std::string(secondSide) + " " +
             TaskDiffText(row.file));
  }
}

// Writability is checked before the drive is touched, so an unusable path fails as a usage error
// without any bus traffic.
int Backup(CCliContext& ctx, CliArgs args) {
  const std::string& path = args[0];
  std::string reason;
  if (!CanWriteFileAt(path, reason)) {
    CliFail(reason);
    return kExitUsage;
  }
  // The upload task both reads the drive and writes the file at path. Only its outcome is
  // inspected here.
  auto task = StartTask<CUploadCNSTask>(ctx.Drive(), std::filesystem::path(path));
  if (!Follow(*task, "Reading the drive's settings")) {
    CliFail("backup stopped; " + path + " was not changed");
    return kExitDriveFailure;
  }
  // A run that was not stopped can still end incomplete. The task's own status text then explains
  // the failure.
  if (!task->Completed()) {
    CliFail(task->GetStatusText() + " " + path + " was not changed.");
    return kExitDriveFailure;
  }
  const CCNSFile& file = task->File();
  // The counts printed come from the file the task built, not from the drive.
  const int tasks = static_cast<int>(file.TaskNumbers().size());
  if (ctx.Out().Json()) {
    ctx.Out().Writer().BeginObject().Field("file", path).Field("pdids", file.ValueCount()).Field("tasks", tasks)
        .Field("motor", file.MotorModel()).Field("drive", file.DriveModel())
        .Field("firmware", file.FirmwareVersion()).EndObject();
  } else {
    ctx.Out().Line("Saved " + std::to_string(file.ValueCount()) + " PDID values and " + std::to_string(tasks) +
                   " motion tasks to " + path);
  }
  return kExitOk;
}

// PDIDs and tasks are both written unless excluded; yes skips the confirmation prompt.
struct RestoreOptions {
  bool pdids = true;
  bool tasks = true;
  bool yes = false;
};

// args[0] is the file, so options start at index 1. Repeating an option is harmless, but any
// unknown word rejects the whole command line.
bool ParseRestoreOptions(CliArgs args, RestoreOptions& options) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--no-tasks") {
      options.tasks = false;
    } else if (args[i] == "--no-pdids") {
      options.pdids = false;
    } else if (args[i] == "--yes") {
      options.yes = true;
    } else {
      CliFail("unknown option '" + args[i] + "' (--no-tasks, --no-pdids, --yes)");
      return false;
    }
  }
  return true;
}

// A configuration goes only into a drive that cannot move.
bool DriveIsDisabled(CCliContext& ctx) {
  CDriveApi& drive = ctx.Drive();
  const CDriveLock lock(drive);
  CPDIDValue status;
  if (!drive.ReadPDIDByName("STATUS", status)) return false;
  const auto [hardware, software] = EnableStatesFromStatusWord(status.Long());
  return hardware == EnableState::kDisabled || software == EnableState::kDisabled;
}

// On a pipe no question is asked, and the command fails. Unattended runs must therefore pass
// --yes.
bool Confirmed(const std::string& question) {
  if (!::isatty(STDIN_FILENO)) {
    CliFail("not asking on a pipe: give --yes to write to the drive");
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::string answer;
  std::getline(std::cin, answer);
  // Only "y", "Y" and "yes" agree. An empty line or end of input counts as no.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// The steps run in this order: options, file, plan, drive state, confirmation, write. Everything
// that can be refused without the drive is refused before the drive is read or written.
int Restore(CCliContext& ctx, CliArgs args) {
  RestoreOptions restore;
  if (!ParseRestoreOptions(args, restore)) return kExitUsage;
  CCNSFile file;
  if (!ReadCnsFile(args[0], file)) return kExitUsage;
  CnsDownloadOptions options;
  options.pdids = restore.pdids;
  options.motionTasks = restore.tasks;
  const CnsDownloadPlan plan = PlanCnsDownload(file, options);
  // Refused values are reported but do not end the command. The remaining writes in the plan still
  // go ahead.
  for (const auto& refused : plan.refused) CliFail(RefusedValueText(refused));
  // Tasks count only when --no-tasks was not given, so a file holding only tasks with --no-tasks
  // writes nothing and stops below.
  const int tasks = restore.tasks ? static_cast<int>(file.TaskNumbers().size()) : 0;
  if (plan.writes.empty() && tasks == 0) {
    CliFail(args[0] + " holds nothing to write; the drive was left alone");
    return kExitUsage;
  }
  if (!DriveIsDisabled(ctx)) {
    // A non-zero LastStatus means STATUS could not be read. That is reported as a drive failure
    // instead of claiming the drive is enabled.
    if (ctx.Drive().LastStatus() != 0) return ctx.DriveFailure("read STATUS");
    CliFail("the drive is enabled: disable it first ('z520ctl disable'); nothing was written");
    return kExitDriveFailure;
  }
  const std::string summary =
      std::to_string(plan.writes.size()) + " PDID values and " + std::to_string(tasks) + " motion tasks";
  if (!restore.yes && !Confirmed("Write " + summary + " from " + args[0] + " to the drive?")) return kExitUsage;
  auto task = StartTask<CDownloadCNSTask>(ctx.Drive(), file, options);
  // The stop result is kept but checked after the status text, so a drive error is reported in
  // preference to a Ctrl-C.
  const bool ranToEnd = Follow(*task, "Writing " + args[0]);
  // The counts come from the task and show how much reached the drive, including after a failure
  // or stop.
  const std::string written = std::to_string(task->WrittenPdids()) + " PDID values and " +
                              std::to_string(task->WrittenTasks()) + " motion tasks";
  if (!task->GetStatusText().empty()) {
    CliFail(task->GetStatusText() + " The download is incomplete: " + written + " were written.");
    return kExitDriveFailure;
  }
  if (!ranToEnd) {
    CliFail("restore stopped after " + written);
    return kExitDriveFailure;
  }
  if (ctx.Out().Json()) {
    ctx.Out().Writer().BeginObject().Field("file", args[0]).Field("pdids", task->WrittenPdids())
        .Field("tasks", task->WrittenTasks()).Field("refused", plan.refused.size()).EndObject();
  } else {
    ctx.Out().Line("Wrote " + written + " to the drive. Save to non-volatile memory and cold start the drive to keep them.");
  }
  return kExitOk;
}

// The diff command is registered without a drive. Only this one-file path reaches the drive,
// through RunWithDrive.
int DiffAgainstDrive(CCliContext& ctx, const std::string& path, const CCNSFile& file) {
  return RunWithDrive(ctx, true, [&] {
    // Default download options compare exactly what a plain restore would write.
    auto task = StartTask<CCNSDiffTask>(ctx.Drive(), file, CnsDownloadOptions{});
    if (!Follow(*task, "Comparing the drive with " + path)) {
      CliFail("diff stopped");
      return static_cast<int>(kExitDriveFailure);
    }
    if (!task->Completed()) {
      CliFail(task->GetStatusText());
      return static_cast<int>(kExitDriveFailure);
    }
    EmitDiff(ctx.Out(), task->Diff(), "drive", "file");
    ctx.Out().Flush();
    // Differences give kExitDriveFailure, the non-zero exit status the command's help promises
    // when the sides differ. Each return is cast to int so the lambda has one return type.
    return static_cast<int>(task->Diff().Empty() ? kExitOk : kExitDriveFailure);
  });
}

// Only the upper bound is checked here; args[0] is relied on to exist.
int Diff(CCliContext& ctx, CliArgs args) {
  if (args.size() > 2) {
    CliFail("diff takes one file (against the drive) or two files");
    return kExitUsage;
  }
  CCNSFile first;
  if (!ReadCnsFile(args[0], first)) return kExitUsage;
  if (args.size() == 1) return DiffAgainstDrive(ctx, args[0], first);
  CCNSFile second;
  if (!ReadCnsFile(args[1], second)) return kExitUsage;
  // Two files are compared without the drive, labelled "A" and "B" in the output.
  const CnsDiff diff = DiffCnsFiles(first, second);
  EmitDiff(ctx.Out(), diff, "A", "B");
  return diff.Empty() ? kExitOk : kExitDriveFailure;
}

}  // namespace

CliGroup FileCommands() {
  // The table is static so it outlives this call, whatever the returned group keeps of it.
  static constexpr CliCommand kCommands[] = {
      {"backup", "FILE.cns", "save the drive's configuration PDIDs and motion tasks\nin a CNS file",
       "The file is replaced only when every value was read; a failed or stopped backup leaves\n"
       "an existing file as it was.",
       Backup, 1, kNeedsDrive | kLocksPerPoll},
      {"restore", "FILE.cns [--no-tasks] [--no-pdids] [--yes]",
       "write a CNS file's PDIDs and motion tasks to the drive",
       "Lines the file's reader could not use are listed with their line numbers first; a file\n"
       "with nothing usable writes nothing. The drive must be disabled. Without --yes it asks\n"
       "on a terminal. The first refused write ends it. Save to non-volatile memory afterwards.",
       Restore, 1, kNeedsDrive | kLocksPerPoll},
      {"diff", "FILE.cns [B.cns]",
       "compare the drive with a CNS file, or two CNS files;\nexit status 1 when they differ",
       "Against the drive, only what a restore would write is compared.", Diff, 1, kNoDrive},
  };
  return {"CNS files", kCommands};
}

// Motion tasks: reading and changing the drive's stored moves, starting and stopping them,
// jogging and the operation mode.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <array>
#include <optional>
#include <string>
#include <thread>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "ops/Jog.h"
#include "ops/MotionTaskEditing.h"
#include "ops/MotionTaskPlot.h"
#include "base/AtomicFile.h"
#include "params/MotionTask.h"
#include "params/MotionTaskTable.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "status/FaultText.h"

namespace {

// JSON lists every field even for an empty task, with "defined" telling the two cases apart. Text
// reports an empty task in one line.
void EmitTask(CCliOutput& out, const CMotionTask& t) {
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
  // snprintf limits the line to 159 characters.
  char line[160];
  std::snprintf(line, sizeof line,
                "Motion task %u: position %lld, velocity %u RPM, accel %u RPM/s, decel %u RPM/s, control 0x%08X, "
                "next %u, dwell %u ms",
                t.number, static_cast<long long>(t.position), t.velocity, t.acceleration, t.deceleration,
                t.controlWord, t.nextTask, t.dwell);
  out.Line(line);
}

// CMotionTask::IsValidNumber decides validity. The range in the message is for the user.
std::optional<int> TaskNumber(const std::string& text) {
  const auto number = ParseCliInt(text);
  if (!number || !CMotionTask::IsValidNumber(*number)) {
    CliFail("'" + text + "' is no motion task number (1..180, 201..300)");
    return std::nullopt;
  }
  return number;
}

int GetTask(CCliContext& ctx, CliArgs args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  CMotionTask task;
  if (!ctx.Drive().GetMotionTask(*number, task)) return ctx.DriveFailure("get-task " + args[0]);
  EmitTask(ctx.Out(), task);
  return kExitOk;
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
  // The setters capture task by reference and write through the cast to each field's own width.
  // The first entry whose name matches is used.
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

// "clear" writes an empty task without reading the drive first, and any arguments after "clear"
// are ignored. Otherwise the current task is read and then changed.
int SetTask(CCliContext& ctx, CliArgs args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  CDriveApi& drive = ctx.Drive();
  CMotionTask task = CMotionTask::Empty(static_cast<uint16_t>(*number));
  if (args[1] != "clear") {
    if (!drive.GetMotionTask(*number, task)) return ctx.DriveFailure("get-task " + args[0]);
    if (!task.IsDefined()) {
      // A new task starts as a plain absolute move that the fields then shape.
      task = CMotionTask{};
      task.controlWord = 0x2000;
    }
    // The number is set again because the fresh CMotionTask{} above does not carry it.
    task.number = static_cast<uint16_t>(*number);
    // Assignments apply left to right, so a repeated field takes its last value. The first bad
    // assignment stops the command before anything is written.
    for (size_t i = 1; i < args.size(); ++i) {
      if (!SetTaskField(task, args[i])) {
        CliFail("bad field '" + args[i] + "' (position velocity accel decel control next dwell)");
        return kExitUsage;
      }
    }
  }
  if (!drive.SetMotionTask(task, nullptr, nullptr)) return ctx.DriveFailure("set-task " + args[0]);
  // The task is read back so the output shows what the drive stored, not what was sent.
  CMotionTask readBack;
  if (!drive.GetMotionTask(*number, readBack)) return ctx.DriveFailure("get-task " + args[0]);
  EmitTask(ctx.Out(), readBack);
  return kExitOk;
}

// ---- tasks ----

constexpr std::string_view kColumnNames[] = {"Task", "Move Type", "End Cond", "Accel", "Velocity",
                                             "Decel",  "Distance", "Dwell",    "Next"};
// These are the widths of the nine columns in kColumnNames, in the same order.
constexpr int kColumnWidths[] = {5, 10, 9, 8, 9, 8, 12, 6, 5};

// Each cell is left-justified to its width, with a space before every cell but the first. "1" in
// the Task column becomes "1    ". Longer text is not cut to the width, only to the 47 characters
// that cell holds, and trailing spaces are trimmed from the line.
std::string Row(const std::array<std::string, 9>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    char cell[48];
    std::snprintf(cell, sizeof cell, i == 0 ? "%-*s" : " %-*s", kColumnWidths[i], cells[i].c_str());
    line += cell;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int Tasks(CCliContext& ctx, CliArgs) {
  CMotionTaskTable table;
  CTerminalProgress progress;
  CCliContext::CatchStopSignals();
  // Progress is shown in thousandths: 45 tasks done out of 280 gives 160. Returning false from the
  // callback asks the reader to stop.
  const bool read = ReadMotionTaskTable(ctx.Drive(), table, [&](int done, int total) {
    progress.Show("Reading motion tasks", done * 1000 / total);
    return !CCliContext::StopRequested();
  });
  progress.Clear();
  // A Ctrl-C is checked before the read result, so a stopped read is reported as stopped rather
  // than as a drive failure.
  if (CCliContext::StopRequested()) {
    CliFail("tasks: stopped; nothing listed");
    return kExitDriveFailure;
  }
  if (!read) return ctx.DriveFailure("tasks");
  CCliOutput& out = ctx.Out();
  // Only defined tasks are listed, in both JSON and text.
  const auto defined = table.DefinedNumbers();
  if (out.Json()) {
    auto& w = out.Writer().BeginArray();
    for (const int n : defined) {
      const CMotionTask t = table.Get(n);
      w.BeginObject().Field("task", n).Field("moveType", t.MoveTypeText()).Field("endCond", t.EndConditionListText())
          .Field("accel", t.acceleration).Field("velocity", t.velocity).Field("decel", t.deceleration)
          .Field("distance", t.position).Field("dwell", t.dwell).Field("next", t.NextTaskShown())
          .Field("control", t.controlWord).EndObject();
    }
    w.EndArray();
    return kExitOk;
  }
  if (defined.empty()) {
    out.Line("No motion tasks are defined");
    return kExitOk;
  }
  std::array<std::string, 9> header;
  for (size_t i = 0; i < header.size(); ++i) header[i] = kColumnNames[i];
  out.Line(Row(header));
  for (const int n : defined) out.Line(Row(MotionTaskRowCells(table.Get(n))));
  return kExitOk;
}

// ---- moving ----

constexpr uint8_t kHardwareDisabledBit = 0x01;
// Both bits are tested in the low byte of STATUS; hardware is checked before software.
constexpr uint8_t kSoftwareDisabledBit = 0x02;

// Why the motor must not be set moving now, or nothing when it may: the drive must be enabled
// in hardware and software and free of faults.
std::optional<std::string> MoveRefusal(CDriveApi& drive) {
  CDriveLock lock(drive);
  CPDIDValue status;
  if (!drive.ReadPDIDByName("STATUS", status)) return "the drive's enable state cannot be read";
  if ((status.Byte() & kHardwareDisabledBit) != 0) return "the drive is disabled in hardware (check the enable input)";
  if ((status.Byte() & kSoftwareDisabledBit) != 0) return "the drive is disabled in software (z520ctl enable)";
  StatusVariables variables;
  if (!drive.GetStatusVariables(variables)) return "the drive's faults cannot be read";
  if (SummaryOf(variables) == FaultSummary::kFaulted)
    return "the drive has a fault (z520ctl status shows it; z520ctl reset-faults clears it)";
  return std::nullopt;
}

// A refused move leaves the drive untouched and still gives a non-zero exit status.
int RefuseMove(std::string_view command, const std::string& reason) {
  CliFail(std::string(command) + ": not started: " + reason);
  return kExitDriveFailure;
}

// The task is checked for being defined before the enable and fault state, so an empty task is
// refused even on a faulted drive.
int Move(CCliContext& ctx, CliArgs args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  CDriveApi& drive = ctx.Drive();
  CMotionTask task;
  {
    // This scope releases the lock after reading the task, before MoveRefusal takes its own.
    CDriveLock lock(drive);
    if (!drive.GetMotionTask(*number, task)) return ctx.DriveFailure("get-task " + args[0]);
  }
  if (!task.IsDefined()) return RefuseMove("move", "motion task " + args[0] + " is not defined");
  if (const auto refusal = MoveRefusal(drive)) return RefuseMove("move", *refusal);
  const auto outcome = StartMotionTask(drive, *number);
  switch (outcome.result) {
    case StartMotionResult::kStarted:
      ctx.Out().Line("Motion task " + args[0] + " started");
      return kExitOk;
    case StartMotionResult::kWrongMode:
      return RefuseMove("move", "the drive is in " + std::string(OpmodeText(outcome.opmode)) +
                                    " mode; motion tasks need motion task mode (z520ctl opmode 8)");
    case StartMotionResult::kModeUnreadable:
      return ctx.DriveFailure("Unable to read the drive operation mode");
    // A failed write leaves the switch and is reported as a drive failure, like any other result
    // that does not return.
    case StartMotionResult::kWriteFailed:
      break;
  }
  return ctx.DriveFailure("move " + args[0]);
}

int Stop(CCliContext& ctx, CliArgs) {
  if (!StopMotion(ctx.Drive())) return ctx.DriveFailure("stop");
  ctx.Out().Line("STOP written");
  return kExitOk;
}

// Keeps writing STOP for a while: after a dropped line the drive may answer again.
bool StopWithRetries(CDriveApi& drive) {
  constexpr auto kTrying = std::chrono::seconds(3);
  const auto until = std::chrono::steady_clock::now() + kTrying;
  do {
    if (StopJog(drive)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// True once standard input has ended (or cannot be read); waits up to the given time.
bool InputEnded(std::chrono::milliseconds wait) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return false;
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // End of file, or a read error other than EINTR or EAGAIN, ends the jog. This is why standard
  // input from /dev/null stops it at once.
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

// The sign gives the direction and the magnitude gives the rate. Zero is rejected because it has
// no direction.
int Jog(CCliContext& ctx, CliArgs args) {
  const auto signedRate = ParseCliInt(args[0]);
  if (!signedRate || *signedRate == 0) {
    CliFail("jog: '" + args[0] + "' is no jog rate; give whole RPM, negative for CCW");
    return kExitUsage;
  }
  CDriveApi& drive = ctx.Drive();
  const JogDriveState state = ReadJogDriveState(drive);
  int rate = 0;
  std::string message;
  // The rate is checked against the drive's maximum before the mode is looked at, so an over-large
  // rate fails as a usage error.
  if (!ParseJogRate(std::to_string(std::abs(*signedRate)), state.maximumRate, rate, message)) {
    CliFail("jog: " + message + " (VLIMP/VLIMN); nothing was written");
    return kExitUsage;
  }
  if (!state.opmodeRead) return ctx.DriveFailure("Unable to read the drive operation mode");
  if (!JogChoiceOfOpmode(state.opmode))
    return RefuseMove("jog", "the drive is in " + std::string(OpmodeText(state.opmode)) +
                                 " mode; jogging needs mode 0, 4 or 8 (z520ctl opmode 8)");
  if (const auto refusal = MoveRefusal(drive)) return RefuseMove("jog", *refusal);
  // Stop signals are caught before the jog starts, so a Ctrl-C during the start is honoured by the
  // loop below.
  CCliContext::CatchStopSignals();
  if (!StartJog(drive, rate, *signedRate < 0 ? -1 : 1)) {
    // Even when the start fails, STOP is written, in case the drive began moving.
    const bool stopped = StopWithRetries(drive);
    CliFail(stopped ? "jog: the jog could not be started; STOP written"
                    : "jog: the jog could not be started and STOP could not be written: the drive may still be moving");
    return kExitDriveFailure;
  }
  std::fprintf(stderr, "Jogging at %d RPM; Ctrl-C or end of input stops\n", *signedRate);
  // The line is checked while jogging, so a dropped line is noticed and reported.
  bool lineFailed = false;
  // Each pass waits up to 200 ms for input, then reads V as a check that the line still answers.
  // With SetSingleAttempt, a dead line breaks the loop at once instead of after retries.
  while (!CCliContext::StopRequested() && !InputEnded(std::chrono::milliseconds(200))) {
    CPDIDValue velocity;
    // The lock lives for one pass only, so StopWithRetries after the loop runs without it.
    CDriveLock lock(drive);
    drive.SetSingleAttempt();
    if (!drive.ReadPDIDByName("V", velocity)) {
      lineFailed = true;
      break;
    }
  }
  // STOP is written on every way out of the loop: Ctrl-C, end of input or a failed line.
  const bool stopped = StopWithRetries(drive);
  if (!stopped) {
    CliFail("jog: STOP could not be written: the drive may still be moving");
    return kExitDriveFailure;
  }
  if (lineFailed) {
    CliFail("jog: the line failed during the jog; STOP was written once it answered again");
    return kExitDriveFailure;
  }
  ctx.Out().Line("Jog stopped");
  return kExitOk;
}

// ---- the profile plot ----

constexpr int kPlotWidth = 640;
// 640 x 480 pixels is the size the task-plot help text promises.
constexpr int kPlotHeight = 480;

int TaskPlot(CCliContext& ctx, CliArgs args) {
  const auto number = TaskNumber(args[0]);
  if (!number) return kExitUsage;
  // Exactly three arguments are required, in the order N, --svg, FILE; any other form is rejected
  // before the drive is read.
  if (args.size() != 3 || args[1] != "--svg" || args[2].empty()) {
    CliFail("task-plot takes N --svg FILE");
    return kExitUsage;
  }
  CDriveApi& drive = ctx.Drive();
  CMotionTaskTable table;
  // The chain of linked tasks is read so the plot can follow "next" links.
  if (!ReadLinkedMotionTasks(drive, *number, table)) return ctx.DriveFailure("get-task");
  const CMotionTask first = table.Get(*number);
  if (!first.IsDefined()) {
    CliFail("task-plot: motion task " + args[0] + " is not defined; nothing was written");
    return kExitDriveFailure;
  }
  double gear[2] = {0, 0};
  {
    // Both gear values are read under one lock. They are taken as signed 32-bit numbers before
    // becoming doubles.
    CDriveLock lock(drive);
    const char* names[2] = {"PGEARI", "PGEARO"};
    for (int i = 0; i < 2; ++i) {
      CPDIDValue value;
      if (!drive.ReadPDIDByName(names[i], value)) return ctx.DriveFailure(std::string("read ") + names[i]);
      gear[i] = static_cast<int32_t>(value.Long());
    }
  }
  CMotionTaskPlot::Input input;
  input.record = &first;
  input.table = &table;
  input.pgeari = gear[0];
  input.pgearo = gear[1];
  input.width = kPlotWidth;
  input.height = kPlotHeight;
  const std::string svg = MotionTaskPlotSvg(input);
  // The SVG replaces the file only after it has been written in full. On failure the message says
  // FILE was not written.
  if (const auto error = ReplaceFileAtomically(args[2], svg)) {
    CliFail("task-plot: " + args[2] + " could not be written: " + error.message());
    return kExitDriveFailure;
  }
  // The plot is built a second time here only to report its notes. input still points at first and
  // table, which are both alive at this point.
  CMotionTaskPlot plot;
  plot.Build(input);
  if (ctx.Out().Json()) {
    ctx.Out().Writer().BeginObject().Field("task", *number).Field("file", args[2])
        .Field("absoluteMove", plot.AbsoluteMove()).Field("brokenLink", plot.Profile().brokenLink)
        .Field("loop", plot.Profile().loopPoint >= 0).EndObject();
    return kExitOk;
  }
  ctx.Out().Line("Profile of motion task " + args[0] + " written to " + args[2]);
  if (plot.AbsoluteMove())
    ctx.Out().Line("Note: absolute moves are plotted from 0, their true distances being unknown.");
  if (plot.Profile().brokenLink) ctx.Out().Line("Note: the chain links to a task that is not defined (?).");
  return kExitOk;
}

int Opmode(CCliContext& ctx, CliArgs args) {
  CDriveApi& drive = ctx.Drive();
  // Without an argument the mode is only shown. With one, it is checked, written and then shown.
  if (!args.empty()) {
    const auto mode = ParseCliInt(args[0]);
    std::string message;
    const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName("OPMODE")));
    // A value is built even when parsing failed (with -1), but the check below stops at !mode
    // before the range is tested.
    const CPDIDValue value = CPDIDValue::Make(type, mode.value_or(-1));
    if (!mode || !CParameter::CheckRangeFromTable("OPMODE", value, message)) {
      CliFail("opmode: " + (mode ? message : "'" + args[0] + "' is no mode number") + "; nothing was written");
      return kExitUsage;
    }
    if (!WriteOpmode(drive, *mode)) return ctx.DriveFailure("opmode " + args[0]);
  }
  CPDIDValue value;
  {
    CDriveLock lock(drive);
    if (!drive.ReadPDIDByName("OPMODE", value)) return ctx.DriveFailure("Unable to read the drive operation mode");
  }
  const int mode = static_cast<int32_t>(value.Long());
  if (ctx.Out().Json())
    ctx.Out().Writer().BeginObject().Field("opmode", mode).Field("text", OpmodeText(mode)).EndObject();
  else
    ctx.Out().Line("OPMODE = " + std::to_string(mode) + " (" + std::string(OpmodeText(mode)) + ")");
  return kExitOk;
}

}  // namespace

CliGroup MotionTaskCommands() {
  // The table is static so it outlives this call, whatever the returned group keeps of it.
  static constexpr CliCommand kCommands[] = {
      {"get-task", "N", "read motion task N (1..180, 201..300)", "", GetTask, 1, kNeedsDrive},
      {"set-task", "N FIELD=VALUE...",
       "change motion task N; fields: position velocity accel\ndecel control next dwell; 'set-task N clear' empties it",
       "Fields not given keep the task's current values; an empty task starts as an absolute\n"
       "move. Numbers may be decimal or 0x hexadecimal. The task is read back and printed.",
       SetTask, 2, kNeedsDrive},
      {"tasks", "", "list the defined motion tasks as the Motion Tasks page shows them", "", Tasks, 0,
       kNeedsDrive | kLocksPerPoll},
      {"task-plot", "N --svg FILE", "draw motion task N's velocity profile (with its linked\ntasks) as an SVG file",
       "Drawn by the same code as the Motion Tasks page's plot, 640 x 480 pixels.", TaskPlot, 3,
       kNeedsDrive | kLocksPerPoll},
      {"move", "N", "start motion task N (motion task mode, enabled drive without faults)", "", Move, 1,
       kNeedsDrive | kLocksPerPoll},
      {"stop", "", "stop the motor (STOP)", "", Stop, 0, kNeedsDrive | kLocksPerPoll},
      {"jog", "RATE", "turn the motor at RATE RPM (negative: CCW) until Ctrl-C\nor end of input, then STOP",
       "The rate lies within 1 and the lower of VLIMP and VLIMN (at most 10000). While jogging\n"
       "the line is checked; when it fails, STOP is tried for a few seconds and the exit status\n"
       "is 1. Standard input from /dev/null ends the jog at once: pipe from a program or use a terminal.",
       Jog, 1, kNeedsDrive | kLocksPerPoll},
      {"opmode", "[MODE]", "show the operation mode, or set it first (8 motion tasks,\n0 digital velocity, ...)", "",
       Opmode, 0, kNeedsDrive | kLocksPerPoll},
  };
  return {"motion tasks", kCommands};
}

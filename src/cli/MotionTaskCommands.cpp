// Motion tasks: reading and changing the drive's stored moves.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "params/MotionTask.h"

namespace {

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
  char line[160];
  std::snprintf(line, sizeof line,
                "Motion task %u: position %lld, velocity %u RPM, accel %u RPM/s, decel %u RPM/s, control 0x%08X, "
                "next %u, dwell %u ms",
                t.number, static_cast<long long>(t.position), t.velocity, t.acceleration, t.deceleration,
                t.controlWord, t.nextTask, t.dwell);
  out.Line(line);
}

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
    task.number = static_cast<uint16_t>(*number);
    for (size_t i = 1; i < args.size(); ++i) {
      if (!SetTaskField(task, args[i])) {
        CliFail("bad field '" + args[i] + "' (position velocity accel decel control next dwell)");
        return kExitUsage;
      }
    }
  }
  if (!drive.SetMotionTask(task, nullptr, nullptr)) return ctx.DriveFailure("set-task " + args[0]);
  CMotionTask readBack;
  if (!drive.GetMotionTask(*number, readBack)) return ctx.DriveFailure("get-task " + args[0]);
  EmitTask(ctx.Out(), readBack);
  return kExitOk;
}

}  // namespace

CliGroup MotionTaskCommands() {
  static constexpr CliCommand kCommands[] = {
      {"get-task", "N", "read motion task N (1..180, 201..300)", "", GetTask, 1, kNeedsDrive},
      {"set-task", "N FIELD=VALUE...",
       "change motion task N; fields: position velocity accel\ndecel control next dwell; 'set-task N clear' empties it",
       "Fields not given keep the task's current values; an empty task starts as an absolute\n"
       "move. Numbers may be decimal or 0x hexadecimal. The task is read back and printed.",
       SetTask, 2, kNeedsDrive},
  };
  return {"motion tasks", kCommands};
}

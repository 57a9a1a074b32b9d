#pragma once

// z520ctl's commands, gathered from one table per command group.
//
// Adding a group (say "files"):
//   1. Write src/cli/FileCommands.cpp with a constant table of CliCommand rows and a function
//      returning it as a group:
//        namespace { int Upload(CCliContext& ctx, CliArgs args) { ... } }
//        CliGroup FileCommands() {
//          static constexpr CliCommand kCommands[] = {
//              {"upload", "FILE", "send a parameter file to the drive", "", Upload, 1, kNeedsDrive},
//          };
//          return {"files", kCommands};
//        }
//   2. In CommandRegistry.cpp declare "CliGroup FileCommands();" and add FileCommands to kGroups
//      where --help should list it. The global --help, `help COMMAND`, name suggestions and
//      dispatch then know every command of the group; nothing else changes.
// A handler gets its arguments (the words after the command; at least minArgs of them) and
// returns a CliExit. It prints text with ctx.Out().Line() or, when ctx.Out().Json(), builds one
// document in ctx.Out().Writer(), printed when the handler returns. A refused drive call ends
// with `return ctx.DriveFailure("what")`, a bad argument with CliFail(reason) and kExitUsage.
// With kNeedsDrive the drive (ctx.Drive()) is connected first and, unless kLocksPerPoll, its
// lock is held for the whole handler. Long work shows a CTerminalProgress and ends early on
// Ctrl-C through CCliContext::CatchStopSignals() and StopRequested().

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliContext.h"

using CliArgs = std::span<const std::string>;
using CliHandler = int (*)(CCliContext& ctx, CliArgs args);

// What a command needs before its handler runs.
enum CliCommandBits : unsigned {
  kNoDrive = 0,
  kNeedsDrive = 1u << 0,     // connect to the drive (settings, --port, --device, --simulate)
  kLocksPerPoll = 1u << 1,   // the handler takes the drive's lock per exchange itself
  kCheckWithoutDrive = 1u << 2,  // with "--check" among its arguments it runs without a drive
};

struct CliCommand {
  std::string_view name;     // the command word
  std::string_view args;     // what follows the name in the usage line ("NAME|NUMBER...")
  std::string_view summary;  // the --help listing; '\n' continues on the next line
  std::string_view details;  // more for `help COMMAND`; may be empty
  CliHandler handler;
  size_t minArgs;            // fewer arguments are a usage mistake, caught before connecting
  unsigned bits;             // CliCommandBits
};

struct CliGroup {
  std::string_view title;
  std::span<const CliCommand> commands;
};

// Every group in the order --help lists them.
std::span<const CliGroup> CliGroups();

// The command of this name, or null.
const CliCommand* FindCliCommand(std::string_view name);

// "usage: z520ctl ...", the options and every command by group: the text of --help.
std::string CliUsageText();

// One command's usage line, summary and details: the text of `help COMMAND`.
std::string CliCommandHelp(const CliCommand& command);

// Command names close to a mistyped one (a typo or two, or a prefix), best first.
std::vector<std::string_view> NearCliCommandNames(std::string_view name);

// "unknown command 'NAME'", with the near names if there are any.
std::string UnknownCommandMessage(std::string_view name);

#pragma once

#include <functional>
#include <span>
#include <string_view>

class CCliContext;

// Runs z520ctl on its command line (without the program name); returns the exit status.
int RunZ520ctl(std::span<const std::string_view> args);

// Connects to the drive the options name (a simulated one with --simulate) and runs `body`
// with it in ctx.Drive(), holding the drive's lock throughout unless `lockPerPoll`. For a
// command whose need of a drive depends on its arguments; the registry's kNeedsDrive does
// the same before the handler.
int RunWithDrive(CCliContext& ctx, bool lockPerPoll, const std::function<int()>& body);

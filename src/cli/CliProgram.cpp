/*
 * Runs one z520ctl invocation: parses options, loads settings and port device mappings, finds the
 * command and runs it directly or through RunWithDrive. RunWithDrive resolves the connection from
 * the settings with the command line over them, starts a simulated drive if asked, connects a
 * CDriveApi under its lock, runs the body with that drive on the context and saves the history.
 * RunHandler flushes output after every handler, whatever its exit code.
 */
#include "cli/CliProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DataFolder.h"
#include "app/MainSettings.h"
#include "app/PortDeviceSettings.h"
#include "app/SettingsFile.h"
#include "cli/CliContext.h"
#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "comm/PortDevices.h"
#include "comm/Trace.h"
#include "sim/SimulatedDrive.h"

namespace {

constexpr uint32_t kDefaultBaud = 38400;

struct Connection {
  int port = 0;
  uint32_t baud = kDefaultBaud;
  uint8_t address = 1;
  int retries = 3;
  CDriveApi::Waits waits;
};

// Settings first, then the command line over them.
std::optional<Connection> ResolveConnection(const CliOptions& o, const CMainSettings& settings) {
  Connection c;
  c.port = o.port.value_or(settings.commPort);
  // A zero baud rate in the settings falls back to 38400; --baud overrides both.
  c.baud = static_cast<uint32_t>(o.baud.value_or(settings.baudRate != 0 ? settings.baudRate : static_cast<int>(kDefaultBaud)));
  const int address = o.address.value_or(settings.modbusAddress);
  c.retries = o.retries.value_or(settings.commportRetries);
  // The waits come only from the settings; no option sets them.
  c.waits = {settings.setMotionTaskDelay, settings.getNextDataPkgDelay, settings.downloadFWRequestDelay};
  if (c.baud != 9600 && c.baud != 19200 && c.baud != 38400) {
    CliFail("baud rate " + std::to_string(c.baud) + " is not one of 9600, 19200, 38400");
    return std::nullopt;
  }
  if (address < 0 || address > 247) {
    CliFail("Modbus address " + std::to_string(address) + " is out of range");
    return std::nullopt;
  }
  if (c.retries < 1 || c.retries > 5) {
    CliFail("retries must be 1..5");
    return std::nullopt;
  }
  c.address = static_cast<uint8_t>(address);
  // A --port from the command line gets its own message; the next check catches an unusable port
  // from the settings when no --port was given.
  if (!o.simulate && !o.device && o.port && !CPortDevices::IsValidPort(c.port)) {
    CliFail("port " + std::to_string(c.port) + " is no port number 1..40: see 'z520ctl ports', or give --device PATH");
    return std::nullopt;
  }
  if (!o.simulate && !o.device && !CPortDevices::IsValidPort(c.port)) {
    CliFail("no serial port chosen: give --port N (see 'z520ctl ports'), --device PATH, or try --simulate");
    return std::nullopt;
  }
  return c;
}

int RunHandler(const CliCommand& command, CCliContext& ctx, CliArgs args) {
  const int code = command.handler(ctx, args);
  // Flushes even after a failure; a document DriveFailure already printed left the writer empty,
  // so nothing is printed twice.
  ctx.Out().Flush();
  return code;
}

}  // namespace

// Connects to the drive (a simulated one with --simulate), runs the body on it and saves
// the run's history where --history asks.
int RunWithDrive(CCliContext& ctx, bool lockPerPoll, const std::function<int()>& body) {
  const CliOptions& options = ctx.Options();
  const auto connection = ResolveConnection(options, ctx.Settings());
  if (!connection) return kExitUsage;

  std::unique_ptr<CSimulatedDrive> simulated;
  if (options.simulate) {
    SimDriveOptions driveOptions;
    driveOptions.address = connection->address;
    SimLineOptions lineOptions;
    lineOptions.baudRate = connection->baud;
    // Started before the CDriveApi is built, so its device path exists when passed below; declared
    // earlier, it is also destroyed after the drive.
    simulated = std::make_unique<CSimulatedDrive>(driveOptions, lineOptions);
    if (!simulated->Start()) {
      CliFail(std::string("cannot start the simulated drive: ") + std::strerror(simulated->LastError()));
      return kExitPort;
    }
  }

  // Declared before the drive, which keeps a pointer to it, so it outlives the drive.
  CTrace history;
  CDriveApi drive(connection->port, connection->baud, connection->address, connection->retries, connection->waits);
  drive.SetHistory(&history);
  drive.SetNoticeSink([](const std::string& notice) { CliFail(notice); });
  drive.SetLineEcho(ctx.Settings().lineEcho);
  if (simulated) drive.SetDevicePath(simulated->DevicePath());
  // Set after the simulated path, so --device wins when both are given.
  if (options.device) drive.SetDevicePath(*options.device);
  {
    // The lock covers only the connect and is released before the body runs.
    CDriveLock lock(drive);
    if (!drive.Connect()) {
      CliFail(drive.OpenErrorAdvice());
      return kExitPort;
    }
  }
  ctx.SetDrive(&drive);
  int code = kExitOk;
  // A command flagged kLocksPerPoll takes the lock itself around each poll; any other runs its
  // whole body under one lock.
  if (lockPerPoll) {
    code = body();
  } else {
    CDriveLock lock(drive);
    code = body();
  }
  // Clears the context's pointer before the local drive goes out of scope.
  ctx.SetDrive(nullptr);
  if (options.history) {
    std::error_code ec;
    if (!history.SaveHtml(*options.history, 0, ec)) {
      CliFail("cannot write the history to " + options.history->string() + ": " + ec.message());
      // A failed save turns a successful run into kExitDriveFailure but keeps an earlier failure's
      // code.
      return code != kExitOk ? code : kExitDriveFailure;
    }
  }
  return code;
}

namespace {

int RunOnDrive(const CliCommand& command, CCliContext& ctx, CliArgs args) {
  return RunWithDrive(ctx, (command.bits & kLocksPerPoll) != 0, [&] { return RunHandler(command, ctx, args); });
}

}  // namespace

int RunZ520ctl(std::span<const std::string_view> args) {
  CliOptions options;
  if (!ParseCliOptions(args, options)) return kExitUsage;
  if (options.help) {
    std::fputs(CliUsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.words.empty()) {
    std::fputs(CliUsageText().c_str(), stderr);
    return kExitUsage;
  }

  CSettingsFile settingsFile;
  settingsFile.Load(SettingsFilePath(DataFolder(options.dataDir)));
  const CMainSettings settings = LoadMainSettings(settingsFile);
  LoadPortDeviceSettings(settingsFile, PortDevices());
  // Command-line mappings are applied after those from the settings file.
  for (const auto& mapping : options.portDevices) {
    if (!PortDevices().ParseOverride(mapping)) {
      CliFail("--port-device expects N=PATH with N from 1 to 40, not '" + mapping + "'");
      return kExitUsage;
    }
  }

  const std::string& name = options.words.front();
  const CliCommand* command = FindCliCommand(name);
  if (command == nullptr) {
    CliFail(UnknownCommandMessage(name));
    return kExitUsage;
  }
  const std::vector<std::string> commandArgs(options.words.begin() + 1, options.words.end());
  if (commandArgs.size() < command->minArgs) {
    CliFail("'" + name + "' needs more arguments (see --help)\nusage: z520ctl " + name + " " +
            std::string(command->args));
    return kExitUsage;
  }

  CCliContext ctx(options, settings);
  // A kCheckWithoutDrive command runs unconnected when "--check" is among its arguments; a command
  // without kNeedsDrive never connects.
  const bool checkOnly = (command->bits & kCheckWithoutDrive) != 0 &&
                         std::find(commandArgs.begin(), commandArgs.end(), "--check") != commandArgs.end();
  if ((command->bits & kNeedsDrive) == 0 || checkOnly) return RunHandler(*command, ctx, commandArgs);
  return RunOnDrive(*command, ctx, commandArgs);
}

// z520ctl: the command-line front end for engineers and scripts.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DataFolder.h"
#include "app/PortDeviceSettings.h"
#include "app/SettingsFile.h"
#include "comm/PortDevices.h"

namespace {

constexpr const char* kUsage =
    "usage: z520ctl [--data-dir DIR] [--port-device N=PATH]... COMMAND\n"
    "commands:\n"
    "  ports   list the serial port numbers that are present, with their device paths\n";

struct Options {
  std::optional<std::filesystem::path> dataDir;
  std::vector<std::string> portDevices;
  std::string command;
};

// Returns false after printing the reason when the command line is not usable.
bool ParseOptions(const std::vector<std::string_view>& args, Options& options, int& exitCode) {
  for (size_t i = 0; i < args.size(); ++i) {
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size()) return std::string(args[++i]);
      std::fprintf(stderr, "z520ctl: %.*s needs a value\n", static_cast<int>(args[i].size()), args[i].data());
      return std::nullopt;
    };
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      exitCode = 0;
      return false;
    }
    if (args[i] == "--data-dir" || args[i] == "--port-device") {
      const bool isDataDir = args[i] == "--data-dir";
      const auto v = value();
      if (!v) {
        exitCode = 2;
        return false;
      }
      if (isDataDir)
        options.dataDir = *v;
      else
        options.portDevices.push_back(*v);
    } else if (options.command.empty()) {
      options.command = args[i];
    } else {
      std::fprintf(stderr, "z520ctl: unexpected argument '%.*s'\n%s", static_cast<int>(args[i].size()),
                   args[i].data(), kUsage);
      exitCode = 2;
      return false;
    }
  }
  return true;
}

// Port mapping: settings first, then the command line over them.
bool ApplyPortMapping(const Options& options) {
  CSettingsFile settings;
  settings.Load(SettingsFilePath(DataFolder(options.dataDir)));
  LoadPortDeviceSettings(settings, PortDevices());
  for (const auto& mapping : options.portDevices) {
    if (!PortDevices().ParseOverride(mapping)) {
      std::fprintf(stderr, "z520ctl: --port-device expects N=PATH with N from 1 to 40, not '%s'\n", mapping.c_str());
      return false;
    }
  }
  return true;
}

int ListPorts() {
  const auto ports = EnumerateComPorts();
  if (ports.empty()) {
    std::puts("No serial ports found. Plug in the adapter, or map a port with --port-device N=PATH.");
    return 0;
  }
  for (unsigned port : ports) std::puts(PortDevices().DisplayName(static_cast<int>(port)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!ParseOptions({argv + 1, argv + argc}, options, exitCode)) return exitCode;
  if (!ApplyPortMapping(options)) return 2;
  if (options.command == "ports") return ListPorts();
  std::fputs(kUsage, stderr);
  return 2;
}

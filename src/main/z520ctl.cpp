// z520ctl: the command-line front end for engineers and scripts.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "comm/PortDevices.h"

namespace {

constexpr const char* kUsage =
    "usage: z520ctl [--port-device N=PATH]... COMMAND\n"
    "commands:\n"
    "  ports   list the serial port numbers that are present, with their device paths\n";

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
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string_view command;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port-device" && i + 1 < args.size()) {
      if (!PortDevices().ParseOverride(args[++i])) {
        std::fprintf(stderr, "z520ctl: --port-device expects N=PATH with N from 1 to 40\n");
        return 2;
      }
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (command.empty()) {
      command = args[i];
    } else {
      std::fprintf(stderr, "z520ctl: unexpected argument '%.*s'\n%s", static_cast<int>(args[i].size()),
                   args[i].data(), kUsage);
      return 2;
    }
  }
  if (command == "ports") return ListPorts();
  std::fputs(kUsage, stderr);
  return 2;
}

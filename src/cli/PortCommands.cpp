// Ports and scan: which serial ports there are, and which of them has a drive on it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/PingScan.h"
#include "comm/PortDevices.h"
#include "comm/Trace.h"

namespace {

// Shared by ListPorts and Scan, which both report an empty port list.
constexpr std::string_view kNoPortsAdvice = "Plug in the adapter, or map a port with --port-device N=PATH.";

int ListPorts(CCliContext& ctx, CliArgs) {
  const auto ports = EnumerateComPorts();
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginArray();
    for (unsigned port : ports)
      w.BeginObject().Field("port", port).Field("device", PortDevices().Path(static_cast<int>(port))).EndObject();
    w.EndArray();
    return kExitOk;
  }
  // An empty list is reported but still exits kExitOk; Scan treats the same case as a failure.
  if (ports.empty()) out.Line("No serial ports found. " + std::string(kNoPortsAdvice));
  for (unsigned port : ports) out.Line(PortDevices().DisplayName(static_cast<int>(port)));
  return kExitOk;
}

// ---- scan: the Communications Scan on a terminal ----

std::optional<std::vector<unsigned>> ScanPorts(CliArgs args) {
  // With no arguments every present port is scanned. Given numbers are checked only for range, not
  // for whether the port is present.
  if (args.empty()) return EnumerateComPorts();
  std::vector<unsigned> ports;
  for (const auto& arg : args) {
    const auto port = ParseCliInt(arg);
    // One bad number rejects the whole list before any scanning starts.
    if (!port || !CPortDevices::IsValidPort(*port)) {
      CliFail("'" + arg + "' is no port number 1..40");
      return std::nullopt;
    }
    ports.push_back(static_cast<unsigned>(*port));
  }
  return ports;
}

void ShowScanProgress(const CPingScanTask& task, CTerminalProgress& progress) {
  const ScanFieldTexts fields = ScanDisplayTexts(task.Snapshot());
  // Until the worker reports a port, the snapshot has no port text and nothing is drawn.
  if (fields.port.empty()) return;
  progress.Show("Checking " + fields.port + " at " + fields.baudRate + " baud, address " + fields.address,
                task.Progress());
}

void EmitScanResult(const ScanSnapshot& s, CCliOutput& out) {
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Field("found", s.found).Field("stopped", s.stopped);
    if (s.found)
      w.Field("port", s.port).Field("device", PortDevices().Path(s.port)).Field("baud", s.baudRate)
          .Field("address", s.address);
    w.EndObject();
    return;
  }
  if (s.found)
    out.Line("Drive found on " + PortDevices().DisplayName(s.port) + " at " + std::to_string(s.baudRate) +
             " baud, Modbus address " + std::to_string(s.address));
  else
    out.Line(s.stopped ? "Scan stopped; no drive found so far" : "No drive answered");
}

int Scan(CCliContext& ctx, CliArgs args) {
  // Retries are validated before the ports, so a bad setting fails without touching any port.
  const auto retries = ctx.Retries();
  if (!retries) return kExitUsage;
  const auto ports = ScanPorts(args);
  if (!ports) return kExitUsage;
  if (ports->empty()) {
    CliFail("no serial ports found. " + std::string(kNoPortsAdvice));
    return kExitDriveFailure;
  }
  CCliContext::CatchStopSignals();
  CTerminalProgress progress;
  CTrace history;
  auto task = StartTask<CPingScanTask>(*ports, *retries, &history);
  // The main thread only polls, every 100 ms, while the worker scans. Ctrl-C joins with true and
  // leaves the loop.
  while (task->Progress() < CWorkerThread::kProgressDone) {
    if (CCliContext::StopRequested()) {
      task->Join(true);
      break;
    }
    ShowScanProgress(*task, progress);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // This Join also covers the normal end, so the snapshot below is taken after the worker has been
  // joined.
  task->Join(false);
  progress.Clear();
  const ScanSnapshot result = task->Snapshot();
  EmitScanResult(result, ctx.Out());
  // A finished scan without a drive, stopped or not, exits kExitDriveFailure.
  return result.found ? kExitOk : kExitDriveFailure;
}

}  // namespace

CliGroup PortCommands() {
  static constexpr CliCommand kCommands[] = {
      {"ports", "", "serial ports present, with their device paths", "", ListPorts, 0, kNoDrive},
      {"scan", "[N...]",
       "look for a drive on ports N (default: every present port)\nat 38400, 19200 and 9600 baud and every address",
       "Stops at the first drive that answers and prints its port, speed and address; Ctrl-C\n"
       "ends the scan early. On a terminal a progress bar shows on stderr.",
       Scan, 0, kNoDrive},
  };
  return {"ports and scan", kCommands};
}

// Bus monitor: listens on a line where another station is master and shows every frame.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/BusFrameSplitter.h"
#include "comm/DriveCommPortApi.h"
#include "comm/PacketDecoder.h"
#include "comm/PortDevices.h"

namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// This rate is used only when neither --baud nor the saved settings give a non-zero rate.
constexpr uint32_t kDefaultBaud = 38400;
constexpr int kReadSliceMs = 20;  // how often a quiet line checks for Ctrl-C and the end
// The column order must match the fields joined in CFramePrinter::Print.
constexpr const char* kCsvHeader = "time,seconds,direction,address,function,length,crc,bytes,decoded";

// An unset csv, count or seconds means no log, no frame limit and no time limit. overwrite comes
// from --yes.
struct MonitorArgs {
  std::optional<std::filesystem::path> csv;
  std::optional<long> count;
  std::optional<double> seconds;
  bool overwrite = false;
};

// There are no positional arguments, so scanning starts at index 0. When an option is repeated,
// the last value wins.
std::optional<MonitorArgs> ParseMonitorArgs(CliArgs args) {
  MonitorArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    const bool takesValue = arg == "--csv" || arg == "--count" || arg == "--seconds";
    // A value-taking option in last place is caught here. Without this check it would fall through
    // to "unexpected argument".
    if (takesValue && !hasValue) {
      CliFail("monitor: " + arg + " needs a value");
      return std::nullopt;
    }
    if (arg == "--yes") {
      parsed.overwrite = true;
    } else if (arg == "--csv" && hasValue) {
      parsed.csv = args[++i];
    } else if (arg == "--count" && hasValue) {
      const auto n = ParseCliInt(args[++i]);
      if (!n || *n < 1) {
        CliFail("monitor: --count takes a whole number of frames from 1, not '" + args[i] + "'");
        return std::nullopt;
      }
      parsed.count = *n;
    } else if (arg == "--seconds" && hasValue) {
      const auto n = ParseCliInt(args[++i]);
      if (!n || *n < 1) {
        CliFail("monitor: --seconds takes a whole number of seconds from 1, not '" + args[i] + "'");
        return std::nullopt;
      }
      // The whole number of seconds is kept as a double and turned into a deadline in Monitor.
      parsed.seconds = *n;
    } else {
      CliFail("monitor: unexpected argument '" + arg + "'\nusage: z520ctl monitor [--csv FILE [--yes]] [--count N] [--seconds S]");
      return std::nullopt;
    }
  }
  return parsed;
}

// "14:03:07.125" in local time.
std::string TimeOfDay(WallClock::time_point t) {
  const std::time_t seconds = WallClock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return text;
}

// Each byte becomes two upper-case digits, with one space between bytes: {0x01, 0xAB} gives "01
// AB", and no bytes give "".
std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// Text is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The decoder's lines joined for one CSV cell, empty ones left out.
std::string OneLine(const std::string& text) {
  std::string joined;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) joined += (joined.empty() ? "" : "; ") + text.substr(start, end - start);
    start = end + 1;
  }
  return joined;
}

// The CSV log: created new, or replaced only when the operator said so.
class CCsvLog {
 public:
  // An error from exists counts as "not there", so the exclusive "wbx" mode is used in that case.
  bool Open(const std::filesystem::path& path, bool overwrite) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists && !overwrite && !AskToOverwrite(path)) return false;
    // "x": a file that appeared in the meantime is not replaced unasked either.
    m_file.reset(std::fopen(path.c_str(), exists ? "wb" : "wbx"));
    if (!m_file) {
      CliFail("monitor: cannot write " + path.string() + ": " + std::strerror(errno));
      return false;
    }
    // The header goes out at once, so an opened log is never empty. If the header cannot be
    // written, the open fails.
    return WriteLine(kCsvHeader);
  }
  bool IsOpen() const { return m_file != nullptr; }
  // Each frame reaches the disk at once, so a monitor that is killed loses nothing heard.
  bool WriteLine(const std::string& line) {
    // Lines end in CRLF. A failed write or flush is reported and makes the monitor stop.
    const bool ok = std::fputs((line + "\r\n").c_str(), m_file.get()) >= 0 && std::fflush(m_file.get()) == 0;
    if (!ok) CliFail("monitor: writing the CSV file failed: " + std::string(std::strerror(errno)));
    return ok;
  }

 private:
  static bool AskToOverwrite(const std::filesystem::path& path) {
    // Without a terminal there is no one to ask, so the existing file is kept and the command
    // fails.
    if (::isatty(STDIN_FILENO) != 1) {
      CliFail("monitor: " + path.string() + " exists; add --yes to replace it, or choose another file");
      return false;
    }
    std::fprintf(stderr, "%s exists. Replace it? [y/N] ", path.c_str());
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") return true;
    CliFail("monitor: " + path.string() + " left as it was");
    return false;
  }
  // Closer lets unique_ptr close the FILE. Calling reset on an open log closes the previous file
  // first.
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> m_file;
};

// Shows each frame heard, in text, JSON and the CSV log.
class CFramePrinter {
 public:
  // In JSON mode the array is opened here and must be closed by Finish, after the last frame.
  // m_start is the zero of the seconds column.
  CFramePrinter(CCliOutput& out, CCsvLog& csv) : m_out(out), m_csv(csv), m_start(Clock::now()) {
    if (m_out.Json()) m_out.Writer().BeginArray();
  }

  bool Print(const HeardFrame& frame) {
    // The wall time is moved back by the frame's age on the steady clock, so it stamps the first
    // byte rather than the moment of printing. For a frame whose first byte came 30 ms ago, the
    // time printed is 30 ms earlier than now.
    const auto wall = WallClock::now() - std::chrono::duration_cast<WallClock::duration>(Clock::now() - frame.firstByte);
    const double seconds = std::chrono::duration<double>(frame.firstByte - m_start).count();
    const std::string time = TimeOfDay(wall);
    const std::string direction = frame.request ? "request" : "response";
    const std::string decoded = DecodedPacketText(frame.bytes, frame.request);
    const std::string hex = Hex(frame.bytes);
    const int address = frame.bytes[0];
    // For a one-byte frame the function is -1. The CSV then leaves that cell empty, while JSON
    // shows -1.
    const int function = frame.bytes.size() > 1 ? frame.bytes[1] : -1;
    if (m_out.Json()) {
      m_out.Writer()
          .BeginObject()
          .Field("time", time)
          .Field("seconds", seconds)
          .Field("direction", direction)
          .Field("address", address)
          .Field("function", function)
          .Field("crc_ok", frame.intact)
          .Field("bytes", hex)
          .Field("decoded", decoded)
          .EndObject();
    } else {
      // Text output is a header line, then every decoder line indented by four spaces. Unlike
      // OneLine, empty decoder lines are kept.
      m_out.Line(time + "  " + direction + (frame.intact ? "" : " (CRC wrong)") + "  address " + std::to_string(address) +
                 "  " + hex);
      std::string rest = decoded;
      for (size_t start = 0; start < rest.size();) {
        const size_t end = std::min(rest.find('\n', start), rest.size());
        m_out.Line("    " + rest.substr(start, end - start));
        start = end + 1;
      }
      // Flushing after each frame shows frames live even when stdout is a pipe.
      std::fflush(stdout);
    }
    // Without a CSV log, printing cannot fail. With one, the write result decides whether
    // monitoring goes on.
    if (!m_csv.IsOpen()) return true;
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%.6f", seconds);
    return m_csv.WriteLine(time + "," + secondsText + "," + direction + "," + std::to_string(address) + "," +
                           (function < 0 ? "" : std::to_string(function)) + "," + std::to_string(frame.bytes.size()) +
                           "," + (frame.intact ? "ok" : "wrong") + "," + hex + "," + CsvField(OneLine(decoded)));
  }

  void Finish() {
    if (m_out.Json()) m_out.Writer().EndArray();
  }

 private:
  CCliOutput& m_out;
  CCsvLog& m_csv;
  Clock::time_point m_start;
};

// Opens the port without touching the line beyond its settings: nothing is ever sent.
std::unique_ptr<ISerialLine> OpenListeningPort(const CCliContext& ctx, std::string& device, uint32_t& baud) {
  // The rate is chosen in this order: --baud, then a non-zero saved rate, then 38400. --device
  // takes precedence over any port number.
  const CliOptions& o = ctx.Options();
  baud = static_cast<uint32_t>(o.baud.value_or(ctx.Settings().baudRate != 0 ? ctx.Settings().baudRate : kDefaultBaud));
  const int port = o.port.value_or(ctx.Settings().commPort);
  if (o.device) {
    device = *o.device;
  } else if (CPortDevices::IsValidPort(port)) {
    device = PortDevices().Path(port);
  } else {
    CliFail("monitor: no port chosen: give --port N or --device PATH");
    return nullptr;
  }
  int error = 0;
  auto line = OpenSerialLine(device, baud, error);
  // The out parameters are set even when opening fails, and the advice message uses the device
  // path.
  if (!line) CliFail(SerialOpenAdvice(error, device));
  return line;
}

// The port is opened before the CSV log, so a port that cannot be opened leaves no new file
// behind.
int Monitor(CCliContext& ctx, CliArgs args) {
  const auto parsed = ParseMonitorArgs(args);
  if (!parsed) return kExitUsage;
  if (ctx.Options().simulate) {
    CliFail("monitor: listens to a real line (--port or --device); --simulate has no line to listen to");
    return kExitUsage;
  }
  // Only a rate given on the command line is checked; a saved rate is used as it stands.
  if (ctx.Options().baud && *ctx.Options().baud != 9600 && *ctx.Options().baud != 19200 && *ctx.Options().baud != 38400) {
    CliFail("baud rate " + std::to_string(*ctx.Options().baud) + " is not one of 9600, 19200, 38400");
    return kExitUsage;
  }
  std::string device;
  uint32_t baud = 0;
  const auto line = OpenListeningPort(ctx, device, baud);
  if (!line) return kExitPort;
  CCsvLog csv;
  if (parsed->csv && !csv.Open(*parsed->csv, parsed->overwrite)) return kExitUsage;

  CCliContext::CatchStopSignals();
  CBusFrameSplitter splitter(baud);
  CFramePrinter printer(ctx.Out(), csv);
  // The silence is shown in milliseconds with one decimal: 1823 µs prints as 1.8.
  const auto silenceUs = std::chrono::duration_cast<std::chrono::microseconds>(splitter.Silence()).count();
  ctx.Out().Line("Listening on " + device + " at " + std::to_string(baud) + " baud; a frame ends at " +
                 std::to_string(silenceUs / 1000) + "." + std::to_string(silenceUs % 1000 / 100) +
                 " ms of silence. Ctrl-C ends.");
  std::fflush(stdout);

  const auto end = parsed->seconds ? std::optional(Clock::now() + std::chrono::seconds(static_cast<long>(*parsed->seconds)))
                                   : std::nullopt;
  long printed = 0;
  bool ok = true;
  // A batch can hold more frames than the count still allows. Those extra frames are dropped.
  // Print runs before the && so that, after a CSV failure, the rest of the batch is still shown;
  // the main loop then ends.
  const auto show = [&](const std::vector<HeardFrame>& frames) {
    for (const auto& frame : frames) {
      if (parsed->count && printed >= *parsed->count) return;
      ok = printer.Print(frame) && ok;
      ++printed;
    }
  };
  std::array<uint8_t, 512> buffer{};
  int code = kExitOk;
  while (!CCliContext::StopRequested() && !(parsed->count && printed >= *parsed->count) && ok &&
         !(end && Clock::now() >= *end)) {
    // ReadSome waits at most kReadSliceMs, so the stop, count and deadline checks run at least
    // that often on a quiet line.
    const size_t got = line->ReadSome(buffer, kReadSliceMs);
    if (got > 0) splitter.Add(std::span(buffer).first(got), Clock::now());
    // Take runs on every pass, even with no new bytes, because a frame ends by silence and only
    // the passing time reveals it.
    show(splitter.Take(Clock::now()));
    // A vanished device is checked only after an empty read, when nothing else was received.
    if (got == 0 && line->IsDeviceGone()) {
      CliFail("monitor: " + device + " went away");
      code = kExitPort;
      break;
    }
  }
  // Bytes still waiting at the end are handed over as frames. The count limit still applies to
  // them.
  show(splitter.Flush());
  printer.Finish();
  // A failed CSV write makes the exit status non-zero, unless the port failure has already set
  // one.
  if (!ok && code == kExitOk) code = kExitDriveFailure;
  return code;
}

}  // namespace

CliGroup MonitorCommands() {
  static constexpr CliCommand kCommands[] = {
      {"monitor", "[--csv FILE [--yes]] [--count N] [--seconds S]",
       "listen on the port without sending and show every frame\non the line, decoded and timestamped",
       "For a second adapter on an RS-485 pair whose master is another station (a PLC).\n"
       "Frames end at 3.5 characters of silence at the line's speed (--baud); frames that\n"
       "come closer together are told apart by their CRC. Requests and answers are told apart\n"
       "by their order. --csv logs every frame to FILE as well (an existing FILE is replaced\n"
       "only after asking, or with --yes); --count and --seconds end the listening, as Ctrl-C does.",
       Monitor, 0, kNoDrive},
  };
  return {"bus monitor", kCommands};
}

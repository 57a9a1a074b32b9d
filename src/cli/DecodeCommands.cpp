// Decode: explains a frame pasted from a line capture; needs no drive.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/PacketDecoder.h"

namespace {

// Every word except --response is joined with spaces into one hex text, so the bytes may be split
// over the arguments in any way, and --response may come anywhere.
int Decode(CCliContext& ctx, CliArgs args) {
  bool response = false;
  std::string hex;
  for (const auto& arg : args) {
    if (arg == "--response") {
      response = true;
      continue;
    }
    hex += arg + " ";
  }
  std::vector<uint8_t> frame;
  std::string error;
  if (!ParseHexBytes(hex, frame, error)) {
    CliFail("decode: " + error);
    return kExitUsage;
  }
  const DecodedPacket p = response ? DecodeResponse(frame) : DecodeRequest(frame);
  // The pairs refer to p's strings, so they are valid only while p lives.
  const std::pair<std::string_view, const std::string&> texts[] = {
      {"name", p.name}, {"length", p.length}, {"address", p.address}, {"function", p.function}, {"details", p.details}};
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginObject();
    for (const auto& [key, value] : texts) w.Field(key, value);
    w.EndObject();
    return kExitOk;
  }
  for (const auto& [key, value] : texts) {
    if (key != "details") {
      // Keys are padded to 10 columns (the longest, "function", has 8); details are printed
      // instead as indented lines.
      out.Line(std::string(key) + std::string(10 - key.size(), ' ') + value);
      continue;
    }
    size_t start = 0;
    while (start < value.size()) {
      // When no newline remains, find returns npos and min turns it into the end, so a last line
      // without '\n' is still printed and a trailing '\n' adds no empty line.
      const size_t end = std::min(value.find('\n', start), value.size());
      out.Line("  " + value.substr(start, end - start));
      start = end + 1;
    }
  }
  return kExitOk;
}

}  // namespace

CliGroup DecodeCommands() {
  static constexpr CliCommand kCommands[] = {
      {"decode", "[--response] HEX...",
       "explain a frame (e.g. 01 03 07 D0 00 02 C5 47); a frame\nthe drive sent needs --response",
       "The bytes may be separated by spaces or commas and may carry a 0x prefix.", Decode, 0, kNoDrive},
  };
  return {"decode", kCommands};
}

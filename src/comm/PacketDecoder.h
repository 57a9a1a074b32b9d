#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One recorded frame, a request or a response, as readable text for the history and the
// packet decode window. Only the frame is read: no drive, no CRC check. The decoders take
// any bytes at all; a frame cut anywhere still shows the fields it holds and is marked a
// fragment, and nothing is ever read beyond its end.
struct DecodedPacket {
  std::string name;      // the message, e.g. "Read register request"
  std::string length;    // "%d", then " (fragment)" when the layout needs more bytes
  std::string address;   // byte 0
  std::string function;  // byte 1 as "%d (0x%02X)"; empty for exception responses
  std::string details;   // the fields, lines separated by "\n"

  friend bool operator==(const DecodedPacket&, const DecodedPacket&) = default;
};

DecodedPacket DecodeRequest(std::span<const uint8_t> frame);
// Every frame whose function code has bit 7 set is an exception response.
DecodedPacket DecodeResponse(std::span<const uint8_t> frame);

// The account the history shows for a frame: the message name, then its fields, decoded as a
// request when the tool sent it and as a response otherwise.
std::string DecodedPacketText(std::span<const uint8_t> frame, bool sent);

// Frame bytes typed as hexadecimal text: "01 03 07 D0", "01,03,0x07,0xD0" and "010307D0"
// all give the same bytes. Blanks and commas separate; a run of digits without separators
// is read two digits a byte, so it must have an even count (a lone digit is one byte).
// False with a message naming the offending text when the text is not such a list or
// holds no byte; bytes is then empty.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes, std::string& error);

// The packet decoder and the hex parser of the decode window, on any bytes.
//
// Input: the frame itself; the same bytes are also read as typed hex text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "comm/PacketDecoder.h"

namespace {

// An empty frame is shown as "No Request" / "No Response" without a length.
void CheckDecoded(const DecodedPacket& packet, std::span<const uint8_t> frame) {
  if (frame.empty()) return;
  const std::string size = std::to_string(frame.size());
  FuzzCheck(packet.length == size || packet.length == size + " (fragment)",
            "length field does not give the frame's size");
}

// The decode window shows frames as "01 03 ..." or glued "0103..."; both must read back.
std::string HexText(std::span<const uint8_t> frame, std::string_view separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : frame) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
    text += separator;
  }
  return text;
}

void CheckHexRoundTrip(std::span<const uint8_t> frame, std::string_view separator) {
  std::vector<uint8_t> bytes;
  std::string error;
  const bool parsed = ParseHexBytes(HexText(frame, separator), bytes, error);
  FuzzCheck(parsed == !frame.empty(), "hex text of a frame not accepted");
  FuzzCheck(std::ranges::equal(bytes, frame), "hex text of a frame read back different bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> frame(data, size);
  CheckDecoded(DecodeRequest(frame), frame);
  CheckDecoded(DecodeResponse(frame), frame);
  (void)DecodedPacketText(frame, true);
  (void)DecodedPacketText(frame, false);

  std::vector<uint8_t> bytes;
  std::string error;
  const bool parsed = ParseHexBytes({reinterpret_cast<const char*>(data), size}, bytes, error);
  FuzzCheck(parsed != bytes.empty(), "hex parser's result and bytes disagree");
  FuzzCheck(parsed == error.empty(), "hex parser's result and message disagree");
  CheckHexRoundTrip(frame, " ");
  CheckHexRoundTrip(frame, ",");
  CheckHexRoundTrip(frame, "");
  return 0;
}

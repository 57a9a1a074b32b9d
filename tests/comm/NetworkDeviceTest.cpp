// Serial ports on a serial server: the device names and telnet's COM port control.
#include <gtest/gtest.h>

#include <vector>

#include "comm/NetworkSerialLine.h"
#include "comm/TelnetComPort.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// The expected result for one device name. kind, host and port are checked only when valid is
// true.
struct NameCase {
  const char* path;
  bool valid;
  NetworkDevice::Kind kind;
  const char* host;
  const char* port;
};

// Accepted names are "tcp:" or "rfc2217:", a host, and a decimal port from 1 to 65535. An IPv6
// host needs brackets, which are stripped from the result. Ports 0 and 65536, a port with letters,
// a missing host or port, a missing colon after "]", device paths and the "telnet:" prefix are all
// refused.
TEST(NetworkDevice, NamesAreParsedStrictly) {
  const NameCase cases[] = {
      {"tcp:127.0.0.1:4001", true, NetworkDevice::Kind::kRawTcp, "127.0.0.1", "4001"},
      {"rfc2217:moxa-3.plant:950", true, NetworkDevice::Kind::kRfc2217, "moxa-3.plant", "950"},
      {"tcp:[::1]:4001", true, NetworkDevice::Kind::kRawTcp, "::1", "4001"},
      {"tcp:::1:4001", false, {}, "", ""},  // IPv6 without brackets
      {"tcp:host", false, {}, "", ""},
      {"tcp::4001", false, {}, "", ""},
      {"tcp:host:", false, {}, "", ""},
      {"tcp:host:0", false, {}, "", ""},
      {"tcp:host:65536", false, {}, "", ""},
      {"tcp:host:40x1", false, {}, "", ""},
      {"tcp:[::1]4001", false, {}, "", ""},
      {"/dev/ttyUSB0", false, {}, "", ""},
      {"telnet:host:23", false, {}, "", ""},
  };
  for (const auto& c : cases) {
    const auto device = ParseNetworkDevice(c.path);
    ASSERT_EQ(device.has_value(), c.valid) << c.path;
    // Invalid names carry empty fields, so there is nothing more to compare.
    if (!device) continue;
    EXPECT_EQ(device->kind, c.kind) << c.path;
    EXPECT_EQ(device->host, c.host) << c.path;
    EXPECT_EQ(device->port, c.port) << c.path;
  }
  // IsNetworkDevicePath is looser than ParseNetworkDevice: "tcp:host" fails parsing but is still
  // taken as a network device.
  EXPECT_TRUE(IsNetworkDevicePath("tcp:host"));  // opened, it fails with advice on the form
  EXPECT_FALSE(IsNetworkDevicePath("/dev/ttyS0"));
}

// Each 0xFF is doubled, including a run of two, which becomes four. In ComPortCommand only the
// value's 0xFF is doubled, while the framing IAC SB and IAC SE stay single.
TEST(TelnetComPort, LineBytesDoubleEveryIac) {
  EXPECT_EQ(TelnetEscape(Bytes{0x01, 0xFF, 0x03, 0xFF, 0xFF}), (Bytes{0x01, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TelnetEscape(Bytes{}), Bytes{});
  // A baud rate with a 0xFF byte in its value is escaped inside the sub-negotiation too.
  EXPECT_EQ(ComPortCommand(kSetBaudRate, Bytes{0x00, 0x00, 0x01, 0xFF}),
            (Bytes{kIac, kSb, kComPort, kSetBaudRate, 0x00, 0x00, 0x01, 0xFF, 0xFF, kIac, kSe}));
}

// The server's stream in awkward pieces: split inside IAC pairs, options and sub-negotiations.
TEST(TelnetComPort, DecoderSeparatesLineBytesFromNegotiationAcrossPieces) {
  const Bytes stream = {0x01, kIac, kIac, 0x02,                                   // data 01 FF 02
                        kIac, kDo, kComPort, kIac, kWill, kBinary,               // agreed, no answers
                        kIac, kDo, 24,                                           // terminal type: refused
                        kIac, kWill, 1,                                          // server echo: refused
                        kIac, kSb, kComPort, kServerOffset + kSetBaudRate, 0x00, 0x00, 0x96, 0x00, kIac, kSe,
                        kIac, kSb, kComPort, kServerOffset + kSetParity, kParityOdd, kIac, kSe,
                        kIac, 241,                                               // NOP
                        0xFE, kIac, kIac};                                       // data FE FF
  // Cuts run from 0 to the full size, so an empty first or second piece is tried as well. The
  // decoder must carry a half-read IAC pair, option or sub-negotiation over to the next Feed call.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    CTelnetDecoder decoder;
    Bytes data, reply;
    decoder.Feed(std::span(stream).first(cut), data, reply);
    decoder.Feed(std::span(stream).subspan(cut), data, reply);
    EXPECT_EQ(data, (Bytes{0x01, 0xFF, 0x02, 0xFE, 0xFF})) << "cut at " << cut;
    // Unsupported options are refused with WONT in answer to DO and with DONT in answer to WILL.
    // The agreed COM port and binary options draw no reply.
    EXPECT_EQ(reply, (Bytes{kIac, kWont, 24, kIac, kDont, 1})) << "cut at " << cut;
    EXPECT_TRUE(decoder.ComPortAccepted());
    // An answer is looked up by the client's command code even though the server sent the code
    // plus kServerOffset. A command that got no answer yields an empty result.
    EXPECT_EQ(decoder.ComPortAnswer(kSetBaudRate), (Bytes{0x00, 0x00, 0x96, 0x00}));
    EXPECT_EQ(decoder.ComPortAnswer(kSetParity), Bytes{kParityOdd});
    EXPECT_FALSE(decoder.ComPortAnswer(kSetStopSize));
  }
}

// The second DO 24 draws no second WONT, and DONT for the COM port option marks it refused, not
// accepted.
TEST(TelnetComPort, RepeatedRequestsAreAnsweredOnceAndARefusalIsSeen) {
  CTelnetDecoder decoder;
  Bytes data, reply;
  const Bytes twice = {kIac, kDo, 24, kIac, kDo, 24, kIac, kDont, kComPort};
  decoder.Feed(twice, data, reply);
  EXPECT_EQ(reply, (Bytes{kIac, kWont, 24}));
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(decoder.ComPortRefused());
  EXPECT_FALSE(decoder.ComPortAccepted());
}

}  // namespace

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Telnet with the COM port control option (RFC 2217), as far as a client of a serial server
// needs it: the line bytes in both directions with 0xFF doubled, the option negotiation, and
// the server's answers to the line settings.
namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM port control sub-commands from the client; the server answers each with the code
// plus kServerOffset and the value it set.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kServerOffset = 100;
constexpr uint8_t kParityOdd = 2;
}  // namespace telnet

// The line bytes with every 0xFF doubled, as telnet carries them.
std::vector<uint8_t> TelnetEscape(std::span<const uint8_t> bytes);

// "IAC SB COM-PORT-OPTION command value... IAC SE", the value's 0xFF bytes doubled.
std::vector<uint8_t> ComPortCommand(uint8_t command, std::span<const uint8_t> value);

// What the client offers at once: binary in both directions and COM port control.
std::vector<uint8_t> TelnetClientGreeting();

// Takes the server's byte stream apart, in pieces as they arrive: line bytes to one side,
// the answers owed to its option requests to the other, and its COM port answers kept.
class CTelnetDecoder {
 public:
  // Appends the line bytes in raw to data and the negotiation answers to reply.
  void Feed(std::span<const uint8_t> raw, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);

  // The server agreed to (DO) or refused (DONT) COM port control.
  bool ComPortAccepted() const { return m_comPortAccepted; }
  bool ComPortRefused() const { return m_comPortRefused; }
  // The value of the server's answer to a setting (kSetBaudRate...), once it came.
  std::optional<std::vector<uint8_t>> ComPortAnswer(uint8_t command) const;

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  void OnOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
  void OnSubnegotiation();

  State m_state = State::kData;
  uint8_t m_verb = 0;
  std::vector<uint8_t> m_sub;
  // Options this side has already answered, so that a repeated request gets no answer and
  // two peers never negotiate in a loop.
  std::array<bool, 256> m_answeredDo{};
  std::array<bool, 256> m_answeredWill{};
  bool m_comPortAccepted = false;
  bool m_comPortRefused = false;
  std::array<std::optional<std::vector<uint8_t>>, 16> m_answers{};
};

/*
 * Builds the bytes a client of a telnet serial server sends, and takes apart what the server sends
 * back. Outgoing line bytes go through TelnetEscape, line settings through ComPortCommand, and the
 * connection opens with TelnetClientGreeting. CTelnetDecoder::Feed runs a byte-at-a-time state
 * machine whose state survives between calls, so a command split across two reads is still
 * decoded. It sends line bytes to data and option answers to reply, and it stores COM port answers
 * for ComPortAnswer.
 */
#include "comm/TelnetComPort.h"

#include <algorithm>

namespace {

using namespace telnet;

// A sub-negotiation longer than this is no COM port answer; the rest is dropped.
constexpr size_t kMaxSubnegotiation = 64;

// Options this side takes when the server asks for them (DO) or offers them (WILL).
constexpr uint8_t kOptionsWeDo[] = {kBinary, kSuppressGoAhead, kComPort};
// Only binary and suppress-go-ahead are accepted from the server; a server's WILL for COM port
// control gets DONT.
constexpr uint8_t kOptionsWeAccept[] = {kBinary, kSuppressGoAhead};

bool Contains(std::span<const uint8_t> list, uint8_t option) {
  return std::find(list.begin(), list.end(), option) != list.end();
}

}  // namespace

// Four spare bytes are reserved for doubled 0xFF; more simply grow the vector. Example: {0x01,
// 0xFF} becomes {0x01, 0xFF, 0xFF}.
std::vector<uint8_t> TelnetEscape(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> escaped;
  escaped.reserve(bytes.size() + 4);
  for (const uint8_t b : bytes) {
    escaped.push_back(b);
    if (b == kIac) escaped.push_back(kIac);
  }
  return escaped;
}

// Example: kSetDataSize with value {8} gives IAC SB 44 2 8 IAC SE.
std::vector<uint8_t> ComPortCommand(uint8_t command, std::span<const uint8_t> value) {
  std::vector<uint8_t> bytes = {kIac, kSb, kComPort, command};
  const auto escaped = TelnetEscape(value);
  bytes.insert(bytes.end(), escaped.begin(), escaped.end());
  bytes.insert(bytes.end(), {kIac, kSe});
  return bytes;
}

std::vector<uint8_t> TelnetClientGreeting() {
  return {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPort};
}

void CTelnetDecoder::Feed(std::span<const uint8_t> raw, std::vector<uint8_t>& data, std::vector<uint8_t>& reply) {
  // What the greeting offered needs no answer when the server agrees.
  m_answeredDo[kBinary] = m_answeredDo[kComPort] = true;
  m_answeredWill[kBinary] = true;
  for (const uint8_t b : raw) {
    switch (m_state) {
      case State::kData:
        if (b == kIac)
          m_state = State::kIac;
        else
          data.push_back(b);
        break;
      case State::kIac:
        if (b == kIac) {
          data.push_back(kIac);
          m_state = State::kData;
        } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
          // The verb is kept because its option byte may only arrive in the next call to Feed.
          m_verb = b;
          m_state = State::kOption;
        } else if (b == kSb) {
          m_sub.clear();
          m_state = State::kSub;
        } else {
          m_state = State::kData;  // NOP, go-ahead and the like carry nothing for the line
        }
        break;
      case State::kOption:
        OnOption(m_verb, b, reply);
        m_state = State::kData;
        break;
      case State::kSub:
        // Bytes beyond kMaxSubnegotiation are dropped, but the state stays in kSub so the closing
        // IAC SE is still found.
        if (b == kIac)
          m_state = State::kSubIac;
        else if (m_sub.size() < kMaxSubnegotiation)
          m_sub.push_back(b);
        break;
      case State::kSubIac:
        if (b == kIac) {
          if (m_sub.size() < kMaxSubnegotiation) m_sub.push_back(kIac);
          m_state = State::kSub;
        } else {
          // IAC SE ends it; anything else after IAC ends a broken one just the same.
          OnSubnegotiation();
          m_state = State::kData;
        }
        break;
    }
  }
}

void CTelnetDecoder::OnOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
  if (option == kComPort && verb == kDo) m_comPortAccepted = true;
  if (option == kComPort && verb == kDont) m_comPortRefused = true;
  // Each option is answered once per verb: a DO gets WILL for kOptionsWeDo and WONT otherwise (DO
  // 24 gives IAC WONT 24). DONT and WONT get no answer.
  if (verb == kDo && !m_answeredDo[option]) {
    m_answeredDo[option] = true;
    reply.insert(reply.end(), {kIac, Contains(kOptionsWeDo, option) ? kWill : kWont, option});
  } else if (verb == kWill && !m_answeredWill[option]) {
    m_answeredWill[option] = true;
    reply.insert(reply.end(), {kIac, Contains(kOptionsWeAccept, option) ? kDo : kDont, option});
  }
}

void CTelnetDecoder::OnSubnegotiation() {
  // Example: 44 101 followed by four baud bytes stores those four bytes as the answer to
  // kSetBaudRate (1). Commands of 16 and above are ignored.
  if (m_sub.size() < 2 || m_sub[0] != kComPort || m_sub[1] < kServerOffset) return;
  const size_t command = m_sub[1] - kServerOffset;
  if (command < m_answers.size()) m_answers[command] = std::vector<uint8_t>(m_sub.begin() + 2, m_sub.end());
}

// A later answer to the same command replaces the earlier one.
std::optional<std::vector<uint8_t>> CTelnetDecoder::ComPortAnswer(uint8_t command) const {
  return command < m_answers.size() ? m_answers[command] : std::nullopt;
}

#include "comm/BusFrameSplitter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "comm/Crc.h"

namespace {

constexpr int64_t kBitsPerCharacter = 11;  // start, 8 data, parity, stop
constexpr size_t kShortestFrame = 4;       // address, function, CRC
constexpr size_t kLongestFrame = 256;
// A damaged piece costs this much per byte, a frame with a right CRC one: the cut with the
// fewest damaged bytes wins, then the one with the fewest frames.
constexpr size_t kDamagedByteCost = 1000;
constexpr auto kMinimumLongSilence = std::chrono::milliseconds(50);
constexpr uint8_t kExceptionBit = 0x80;

struct Piece {
  size_t from;
  size_t to;
  bool intact;
};

// The cheapest cut of bytes into pieces, in order.
std::vector<Piece> Cut(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> cost(n + 1, kNone);
  std::vector<Piece> last(n + 1);
  cost[0] = 0;
  for (size_t from = 0; from < n; ++from) {
    if (cost[from] == kNone) continue;
    for (size_t to = from + 1; to <= n; ++to) {
      const size_t length = to - from;
      const bool intact = length >= kShortestFrame && length <= kLongestFrame &&
                          ComputeCrc(bytes.subspan(from, length)) == 0;
      const size_t c = cost[from] + (intact ? 1 : kDamagedByteCost * length);
      if (c < cost[to]) {
        cost[to] = c;
        last[to] = {from, to, intact};
      }
    }
  }
  std::vector<Piece> pieces;
  for (size_t at = n; at > 0; at = last[at].from) pieces.push_back(last[at]);
  std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

}  // namespace

CBusFrameSplitter::CBusFrameSplitter(uint32_t baudRate)
    : m_silence(std::chrono::nanoseconds(1'000'000'000LL * kBitsPerCharacter * 7 / 2 / std::max<uint32_t>(1, baudRate))),
      m_longSilence(std::max<Clock::duration>(m_silence * 20, kMinimumLongSilence)) {}

void CBusFrameSplitter::Add(std::span<const uint8_t> bytes, Clock::time_point at) {
  if (bytes.empty()) return;
  if (!m_held.empty() && at - m_times.back() >= m_silence) CutHeld(at - m_times.back() >= m_longSilence, m_ready);
  for (const uint8_t b : bytes) {
    m_held.push_back(b);
    m_times.push_back(at);
  }
  // A line that never falls silent still gets its frames out.
  if (m_held.size() >= kMaxHeld) CutHeld(true, m_ready);
}

std::vector<HeardFrame> CBusFrameSplitter::Take(Clock::time_point now) {
  if (!m_held.empty() && m_cutUpTo < m_held.size() && now - m_times.back() >= m_silence)
    CutHeld(false, m_ready);
  if (!m_held.empty() && now - m_times.back() >= m_longSilence) CutHeld(true, m_ready);
  return std::exchange(m_ready, {});
}

std::vector<HeardFrame> CBusFrameSplitter::Flush() {
  if (!m_held.empty()) CutHeld(true, m_ready);
  return std::exchange(m_ready, {});
}

// Cuts what is held; unless final, a damaged piece at the end stays held for more bytes.
void CBusFrameSplitter::CutHeld(bool final, std::vector<HeardFrame>& out) {
  const auto pieces = Cut(m_held);
  size_t keepFrom = m_held.size();
  for (const auto& piece : pieces) {
    if (!final && !piece.intact && piece.to == m_held.size()) {
      keepFrom = piece.from;
      break;
    }
    Emit(piece.from, piece.to, piece.intact, out);
  }
  m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  m_times.erase(m_times.begin(), m_times.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  m_cutUpTo = m_held.size();
}

void CBusFrameSplitter::Emit(size_t from, size_t to, bool intact, std::vector<HeardFrame>& out) {
  HeardFrame frame;
  frame.bytes.assign(m_held.begin() + static_cast<std::ptrdiff_t>(from), m_held.begin() + static_cast<std::ptrdiff_t>(to));
  frame.firstByte = m_times[from];
  frame.intact = intact;
  const uint8_t address = frame.bytes[0];
  const uint8_t function = frame.bytes.size() > 1 ? static_cast<uint8_t>(frame.bytes[1] & ~kExceptionBit) : 0;
  const bool answers = m_awaiting && m_awaiting->first == address && m_awaiting->second == function;
  frame.request = !answers;
  if (answers)
    m_awaiting.reset();
  else if (frame.bytes.size() > 1)
    m_awaiting = std::pair{address, function};
  out.push_back(std::move(frame));
}

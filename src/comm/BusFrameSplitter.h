#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One frame heard on a line where another station is master.
struct HeardFrame {
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point firstByte;
  bool intact = false;   // its CRC is right
  bool request = true;   // judged from its place: an answer follows its request
};

// Cuts the bytes heard on a line into frames. A frame ends where the line falls silent for
// 3.5 character times at the line's speed. Bytes can arrive faster than that (a master that
// sends its next request at once, a computer that gathers bytes before handing them over),
// so a stretch between two silences is further cut into the fewest frames with a right CRC;
// bytes that make no such frame are a damaged frame. A stretch that ends in such bytes is held
// until a longer silence, in case the rest of its frame was only held up.
class CBusFrameSplitter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxHeld = 512;

  explicit CBusFrameSplitter(uint32_t baudRate);

  // Bytes that arrived at `at`.
  void Add(std::span<const uint8_t> bytes, Clock::time_point at);
  // The frames that are complete by `now`, oldest first.
  std::vector<HeardFrame> Take(Clock::time_point now);
  // Everything still held, at the end of listening.
  std::vector<HeardFrame> Flush();

  Clock::duration Silence() const { return m_silence; }

 private:
  void CutHeld(bool final, std::vector<HeardFrame>& out);
  void Emit(size_t from, size_t to, bool intact, std::vector<HeardFrame>& out);

  Clock::duration m_silence;
  Clock::duration m_longSilence;
  std::vector<uint8_t> m_held;
  std::vector<Clock::time_point> m_times;  // each held byte's arrival
  size_t m_cutUpTo = 0;                    // held bytes already looked at after a silence
  std::vector<HeardFrame> m_ready;
  // The last request whose answer is awaited: address and function.
  std::optional<std::pair<uint8_t, uint8_t>> m_awaiting;
};

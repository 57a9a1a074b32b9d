// Frames heard on a line: cut by silence, by CRC where frames come too close, held when cut short.
#include <gtest/gtest.h>

#include <vector>

#include "comm/BusFrameSplitter.h"
#include "comm/Crc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = CBusFrameSplitter::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Appends the 16-bit CRC of the frame, high byte first, so the splitter can check the frame.
Bytes WithCrc(Bytes frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

const Bytes kRequest = WithCrc({0x01, 0x03, 0x07, 0xD0, 0x00, 0x02});
const Bytes kAnswer = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0x0B, 0xB8});
// The last case relies on kOtherRequest coming from a different address than kRequest.
const Bytes kOtherRequest = WithCrc({0x02, 0x03, 0x00, 0x02, 0x00, 0x02});

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One read from the line: its bytes and when they arrived, in microseconds after the start.
struct Arrival {
  int atUs;  // after the start
  Bytes bytes;
};
// intact says whether the frame passed its CRC; request says whether it was taken as a request
// rather than an answer.
struct Heard {
  Bytes bytes;
  bool intact;
  bool request;
};
struct SplitCase {
  const char* what;
  std::vector<Arrival> arrivals;
  std::vector<Heard> expected;
};

TEST(BusFrameSplitter, CutsFramesBySilenceAndByCrc) {
  // At 38400 baud 3.5 characters are 1.0 ms.
  const Bytes cutRequest(kRequest.begin(), kRequest.begin() + 3);
  const Bytes restOfRequest(kRequest.begin() + 3, kRequest.end());
  // Holds the answer's bytes followed by two zero bytes where its CRC should be, so it can only
  // come out as not intact.
  const Bytes damaged = {0x01, 0x03, 0x04, 0x00, 0x00, 0x0B, 0xB8, 0x00, 0x00};
  // Gaps of 5000 µs are well past the 1.0 ms silence. The 2 ms pause inside the request is also
  // past it, yet the request must stay one frame.
  const SplitCase cases[] = {
      {"request and answer with the gap between them",
       {{0, kRequest}, {5000, kAnswer}},
       {{kRequest, true, true}, {kAnswer, true, false}}},
      {"answer and the next request back to back, no gap",
       {{0, kRequest}, {5000, Join({kAnswer, kOtherRequest})}},
       {{kRequest, true, true}, {kAnswer, true, false}, {kOtherRequest, true, true}}},
      {"everything in one read (bytes gathered by the computer)",
       {{0, Join({kRequest, kAnswer, kRequest, kAnswer})}},
       {{kRequest, true, true}, {kAnswer, true, false}, {kRequest, true, true}, {kAnswer, true, false}}},
      {"a request held up half way for 2 ms is still one frame",
       {{0, cutRequest}, {2000, restOfRequest}, {8000, kAnswer}},
       {{kRequest, true, true}, {kAnswer, true, false}}},
      {"a damaged answer between good frames",
       {{0, kRequest}, {5000, damaged}, {200000, kRequest}},
       {{kRequest, true, true}, {damaged, false, false}, {kRequest, true, true}}},
      {"another address's request is not the answer",
       {{0, kRequest}, {5000, kOtherRequest}},
       {{kRequest, true, true}, {kOtherRequest, true, true}}},
  };
  // Each case starts a fresh splitter, so nothing held from one case leaks into the next.
  for (const auto& c : cases) {
    CBusFrameSplitter splitter(38400);
    const auto start = Clock::now();
    std::vector<HeardFrame> heard;
    for (const auto& a : c.arrivals) {
      const auto at = start + microseconds(a.atUs);
      // Take runs before Add at the same instant, so frames already ended by silence come out
      // before new bytes can join them.
      auto ready = splitter.Take(at);
      heard.insert(heard.end(), ready.begin(), ready.end());
      splitter.Add(a.bytes, at);
    }
    // Taking 100 ms after the last arrival lets even a held, cut-short frame end.
    auto rest = splitter.Take(start + microseconds(c.arrivals.back().atUs) + milliseconds(100));
    heard.insert(heard.end(), rest.begin(), rest.end());
    // An empty Flush proves Take released every byte on its own.
    EXPECT_TRUE(splitter.Flush().empty()) << c.what;
    ASSERT_EQ(heard.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].bytes, c.expected[i].bytes) << c.what << ", frame " << i;
      EXPECT_EQ(heard[i].intact, c.expected[i].intact) << c.what << ", frame " << i;
      EXPECT_EQ(heard[i].request, c.expected[i].request) << c.what << ", frame " << i;
    }
  }
}

TEST(BusFrameSplitter, ATruncatedFrameWaitsForTheLongSilenceThenComesOutDamaged) {
  // At 9600 baud, one tenth of the 38400 rate, 3.5 characters take four times as long: 4.0 ms.
  CBusFrameSplitter splitter(9600);  // 4.0 ms of silence ends a frame
  const auto start = Clock::now();
  const Bytes cut(kAnswer.begin(), kAnswer.begin() + 5);
  splitter.Add(cut, start);
  // At 10 ms the silence is already past 4.0 ms, but the five bytes fail the CRC, so the splitter
  // keeps waiting.
  EXPECT_TRUE(splitter.Take(start + milliseconds(10)).empty()) << "held in case the rest comes";
  const auto frames = splitter.Take(start + milliseconds(100));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, cut);
  EXPECT_FALSE(frames[0].intact);
  // firstByte keeps the time the first byte was added, not the time the frame came out.
  EXPECT_EQ(frames[0].firstByte, start);
}

}  // namespace

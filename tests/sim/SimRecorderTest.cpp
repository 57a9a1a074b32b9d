// The simulated drive's recorder, driven with hand-built frames on simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimFakeDriveState.h"
#include "sim/SimRecorder.h"

namespace {

using Frame = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint8_t kAddress = 1;
// Function byte of every request; an exception answer carries it with the top bit set, which is
// what ExceptionOf checks for.
constexpr uint8_t kExecute = 0x41;

// Codes returned in the answer to sub-command 20. The status test walks them from NotActive
// through NoTrigger, TriggerInit, Waiting and Tracing to Valid, and sees Invalid after Reset.
enum Status : uint16_t {
  kValid = 0,
  kInvalid = 1,
  kNotActive = 2,
  kTriggerInit = 3,
  kWaiting = 4,
  kTracing = 5,
  kNoTrigger = 6
};

// Field writers of the tool's side, kept apart from the drive's own helpers.
void Le16(Frame& f, uint16_t v) {
  // Low byte first, so 2048 is written as 0x00, 0x08.
  f.push_back(static_cast<uint8_t>(v & 0xFF));
  f.push_back(static_cast<uint8_t>(v >> 8));
}
void LeFloat(Frame& f, float v) {
  // The float goes out as its IEEE bit pattern, low byte first, four bytes in all.
  const auto bits = std::bit_cast<uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) f.push_back(static_cast<uint8_t>(bits >> shift));
}
void Name(Frame& f, std::string_view name) {
  // Fixed 20-byte field. Shorter names are zero-padded and longer ones are cut at 20, so a
  // 20-character name arrives with no zero terminator; the refusal test relies on this.
  for (size_t i = 0; i < 20; ++i) f.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// Every request starts with address, function and sub-command. Ok builds the same three bytes as
// the expected success answer.
Frame Command(uint8_t sub) { return {kAddress, kExecute, sub}; }

Frame ConfigFrame(uint16_t sampleUnits, uint16_t samples, std::array<std::string_view, 4> names) {
  Frame f = Command(16);
  // Two-byte payload length, high byte first: 0x54 = 84 = 2 (sample units) + 2 (samples) + 4 × 20
  // (names). The refusal test replaces byte 4 with 0x53 and expects the frame to be rejected.
  f.push_back(0x00);
  f.push_back(0x54);
  Le16(f, sampleUnits);
  Le16(f, samples);
  for (auto n : names) Name(f, n);
  return f;
}

Frame TriggerFrame(std::string_view signal, float level = 0.0f, int16_t delayMs = 0, uint16_t slope = 1) {
  Frame f = Command(18);
  // Length 0x1C = 28 = 20 (signal name) + 4 (level) + 2 (delay) + 2 (slope).
  f.push_back(0x00);
  f.push_back(0x1C);
  Name(f, signal);
  LeFloat(f, level);
  // A negative delay travels as its two's-complement bits, so -5 is sent as 0xFFFB.
  Le16(f, static_cast<uint16_t>(delayMs));
  Le16(f, slope);
  return f;
}

Frame StepFrame(uint16_t ms1, float rpm1, uint16_t ms2, float rpm2) {
  Frame f = Command(24);
  // This sub-command has a single length byte: 12 = 2 + 4 + 2 + 4, for two pairs of duration in ms
  // and velocity.
  f.push_back(12);
  Le16(f, ms1);
  LeFloat(f, rpm1);
  Le16(f, ms2);
  LeFloat(f, rpm2);
  return f;
}

int ExceptionOf(const Frame& answer) {
  // Returns the exception code, or 0 for any answer that is not a three-byte exception, so 0 also
  // means "no exception".
  return answer.size() == 3 && answer[0] == kAddress && answer[1] == (kExecute | 0x80) ? answer[2] : 0;
}

// Answer headers and sample data are big-endian, while the first package's descriptive fields are
// read little-endian through Le16At.
uint32_t Be32(const Frame& f, size_t at) {
  return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}
uint16_t Be16(const Frame& f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }
uint16_t Le16At(const Frame& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

// An uploaded recording, decoded the way the tool decodes it.
struct Upload {
  int totalBytes = 0;
  int samples = 0;
  int sampleTime = 0;
  std::array<std::string, 4> names;
  std::array<int, 4> widths{};
  std::vector<int> packageNumbers;
  std::vector<int> packageLengths;
  std::array<std::vector<double>, 4> values;
  std::string failure;
};

double DecodeSample(std::string_view name, const Frame& data, size_t at) {
  if (name == "S_SET" || name == "PFB" || name == "PE") return static_cast<int32_t>(Be32(data, at));
  if (name == "ICMDVAL" || name == "I") return static_cast<int16_t>(Be16(data, at));
  return std::bit_cast<float>(Be32(data, at));
}

// Runs the drive's clock on simulated time; the motor starts enabled in velocity mode.
class CBench {
 public:
  // Members are initialized before the constructor body runs, so m_t0 is already set here. The
  // recorder's clock starts at m_t0, and every Advance counts from it.
  CBench() { recorder.AdvanceTo(m_t0); }

  Frame Send(const Frame& frame) { return recorder.Handle(frame); }
  // Elapsed time is accumulated and handed over as an absolute point, so a series of advances adds
  // up exactly.
  void Advance(std::chrono::microseconds by) {
    m_elapsed += by;
    recorder.AdvanceTo(m_t0 + m_elapsed);
  }
  int Status() {
    const Frame answer = Send(Command(20));
    EXPECT_EQ(answer.size(), 5u);
    // -1 equals no Status value, so a malformed answer can never pass as kValid.
    return answer.size() == 5 ? Be16(answer, 3) : -1;
  }
  // Advances in 100 ms polls, as the tool does, until the record is valid or the time is up.
  bool AwaitRecord(std::chrono::milliseconds limit) {
    // Polls before each advance and once more after the loop, so a 1 s limit allows ten 100 ms
    // advances.
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
      if (Status() == kValid) return true;
      Advance(100ms);
    }
    return Status() == kValid;
  }

  Upload Fetch() {
    Upload u;
    const Frame first = Send(Command(21));
    // The first package is 5 header bytes plus 90 payload bytes: 2 for total bytes, 2 for samples,
    // 2 for sample time, 4 × 20 for names and 4 width bytes. The big-endian length at offset 3
    // must read 90.
    if (first.size() != 95 || Be16(first, 3) != 90) {
      u.failure = "first package refused: " + std::to_string(ExceptionOf(first));
      return u;
    }
    u.totalBytes = static_cast<int16_t>(Le16At(first, 5));
    u.samples = static_cast<int16_t>(Le16At(first, 7));
    u.sampleTime = static_cast<int16_t>(Le16At(first, 9));
    for (size_t c = 0; c < 4; ++c) {
      const char* name = reinterpret_cast<const char*>(first.data() + 11 + 20 * c);
      u.names[c] = std::string(name, strnlen(name, 20));
      // Widths are signed bytes, and 0 marks an unused channel.
      u.widths[c] = static_cast<int8_t>(first[91 + c]);
    }
    Frame data;
    // Packages are requested until totalBytes have arrived. The limit of 1000 ends the loop if the
    // recorder keeps answering without ever reaching that total.
    while (data.size() < static_cast<size_t>(u.totalBytes) && u.packageNumbers.size() < 1000) {
      const Frame next = Send(Command(22));
      // A package answer holds the echoed header, a big-endian package number at offset 3, a
      // length byte at offset 5, and exactly that many data bytes.
      if (next.size() < 6 || next.size() != 6u + next[5]) {
        u.failure = "package refused: " + std::to_string(ExceptionOf(next));
        return u;
      }
      u.packageNumbers.push_back(static_cast<int16_t>(Be16(next, 3)));
      u.packageLengths.push_back(next[5]);
      data.insert(data.end(), next.begin() + 6, next.end());
    }
    // A sample set holds one value per used channel, in channel order. For example, VCMD, V and
    // ICMDVAL make 4 + 4 + 2 = 10 bytes. Trailing bytes short of a whole set are ignored.
    const int setBytes = u.widths[0] + u.widths[1] + u.widths[2] + u.widths[3];
    for (size_t at = 0; setBytes > 0 && at + setBytes <= data.size(); at += setBytes) {
      size_t field = at;
      for (size_t c = 0; c < 4; ++c) {
        if (u.widths[c] > 0) u.values[c].push_back(DecodeSample(u.names[c], data, field));
        // An unused channel has width 0, so the offset does not move for it.
        field += static_cast<size_t>(u.widths[c]);
      }
    }
    return u;
  }

  CFakeDriveState state;
  CSimRecorder recorder{state};

 private:
  SimClock::time_point m_t0 = SimClock::time_point{} + 1000h;
  std::chrono::microseconds m_elapsed{0};
};

std::vector<uint8_t> Ok(uint8_t sub) { return {kAddress, kExecute, sub}; }

// Sub-command 17 lies between two handled ones, yet Handle answers it with exception 14.
TEST(SimRecorder, AnswersOnlyItsSubCommands) {
  for (int sub = 0; sub < 256; ++sub) {
    const bool ours = sub == 16 || sub == 18 || sub == 20 || sub == 21 || sub == 22 || sub == 24;
    EXPECT_EQ(CSimRecorder::Handles(static_cast<uint8_t>(sub)), ours) << sub;
  }
  CBench bench;
  EXPECT_EQ(ExceptionOf(bench.Send(Command(17))), 14);
}

TEST(SimRecorder, RecordStatusMovesThroughItsStates) {
  CBench bench;
  EXPECT_EQ(bench.Status(), kNotActive);
  EXPECT_EQ(bench.Send(ConfigFrame(1, 2048, {"V", "", "", ""})), Ok(16));
  EXPECT_EQ(bench.Status(), kNoTrigger);
  bench.Advance(1s);
  EXPECT_EQ(bench.Status(), kNoTrigger) << "nothing happens without a trigger";

  // A level trigger waits while the motor stands still.
  EXPECT_EQ(bench.Send(TriggerFrame("V", 500.0f)), Ok(18));
  // Arming the trigger gives TriggerInit. The first clock advance then moves the status to Waiting
  // for a level trigger, or to Tracing for IMM.
  EXPECT_EQ(bench.Status(), kTriggerInit);
  bench.Advance(1ms);
  EXPECT_EQ(bench.Status(), kWaiting);
  bench.Advance(2s);
  EXPECT_EQ(bench.Status(), kWaiting);
  // The step holds 1000 for 500 ms, then -1000 for 500 ms. Within the next 10 ms, V crosses 500
  // and tracing begins.
  EXPECT_EQ(bench.Send(StepFrame(500, 1000.0f, 500, -1000.0f)), Ok(24));
  bench.Advance(10ms);
  EXPECT_EQ(bench.Status(), kTracing);
  // Tracing began within that 10 ms window. At 410 ms it is still short of 512 ms, and by 610 ms
  // the record is done.
  bench.Advance(400ms);
  EXPECT_EQ(bench.Status(), kTracing) << "2048 samples at 250 us take 512 ms";
  bench.Advance(200ms);
  EXPECT_EQ(bench.Status(), kValid);

  // "IMM" starts tracing as soon as the trigger is armed.
  EXPECT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
  EXPECT_EQ(bench.Status(), kTriggerInit);
  bench.Advance(1ms);
  EXPECT_EQ(bench.Status(), kTracing);
  bench.Advance(520ms);
  EXPECT_EQ(bench.Status(), kValid);

  // Reset drops the configuration as well as the record: the status turns Invalid, and a trigger
  // is refused with 24 until the recorder is configured again.
  bench.recorder.Reset();
  EXPECT_EQ(bench.Status(), kInvalid);
  EXPECT_EQ(ExceptionOf(bench.Send(TriggerFrame("IMM"))), 24) << "a cold start forgets the configuration";
  EXPECT_EQ(bench.Send(ConfigFrame(1, 2048, {"V", "", "", ""})), Ok(16));
  EXPECT_EQ(bench.Status(), kNoTrigger);
}

TEST(SimRecorder, ImmediateRecordingShowsTheStepResponse) {
  CBench bench;
  ASSERT_EQ(bench.Send(ConfigFrame(1, 2048, {"VCMD", "V", "ICMDVAL", ""})), Ok(16));
  ASSERT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
  // The trigger fires 1 ms before the step is sent, so the record opens with the motor still at
  // rest.
  bench.Advance(1ms);
  ASSERT_EQ(bench.Send(StepFrame(500, 1000.0f, 500, -1000.0f)), Ok(24));
  ASSERT_TRUE(bench.AwaitRecord(1s));

  const Upload u = bench.Fetch();
  ASSERT_EQ(u.failure, "");
  // Samples per channel = 2048 / 3 channels = 682 by integer division, and total bytes = 682 × (4
  // + 4 + 2).
  EXPECT_EQ(u.samples, 682) << "2048 samples shared by three channels";
  EXPECT_EQ(u.sampleTime, 1);
  EXPECT_EQ(u.names, (std::array<std::string, 4>{"VCMD", "V", "ICMDVAL", ""}));
  EXPECT_EQ(u.widths, (std::array<int, 4>{4, 4, 2, 0}));
  EXPECT_EQ(u.totalBytes, 682 * 10);
  const auto& vcmd = u.values[0];
  const auto& v = u.values[1];
  const auto& current = u.values[2];
  ASSERT_EQ(v.size(), 682u);
  EXPECT_EQ(v[0], 0.0) << "the recording starts before the motion";
  EXPECT_EQ(vcmd.back(), 1000.0);
  // Index of the first sample at or above 900. At 250 µs per sample, 40 samples make the 10 ms in
  // the message.
  const auto rise = std::find_if(v.begin(), v.end(), [](double x) { return x >= 900.0; }) - v.begin();
  EXPECT_GT(rise, 1);
  EXPECT_LT(rise, 40) << "90 % within 10 ms";
  for (size_t i = 1; i < static_cast<size_t>(rise); ++i) EXPECT_GT(v[i], v[i - 1]) << "rising at " << i;
  EXPECT_NEAR(v.back(), 1000.0, 10.0);
  // The ceiling of 5500 is what the message calls 5.5 A.
  EXPECT_EQ(*std::max_element(current.begin(), current.end()), 5500.0) << "the step saturates at IPEAK 5.5 A";
  EXPECT_LT(std::abs(current.back()), 200.0);
}

struct TriggerCase {
  const char* what;
  float level;
  uint16_t slope;
};

TEST(SimRecorder, LevelTriggerFiresWhereTheSignalCrossesInItsDirection) {
  // Each case sets a level and a slope (1 rising, 0 falling) against a step up to 1000 for 100 ms,
  // then down to -1000 for 100 ms. The -500 level is crossed falling on the reversal and rising on
  // the return to rest.
  const TriggerCase cases[] = {
      {"rising through 500 on the way up", 500.0f, 1},
      {"falling through 500 on the reversal", 500.0f, 0},
      {"falling through -500 on the reversal", -500.0f, 0},
      {"rising through -500 on the way back to rest", -500.0f, 1},
  };
  for (const auto& c : cases) {
    CBench bench;
    ASSERT_EQ(bench.Send(ConfigFrame(1, 400, {"V", "", "", ""})), Ok(16));
    ASSERT_EQ(bench.Send(TriggerFrame("V", c.level, 0, c.slope)), Ok(18));
    bench.Advance(50ms);
    EXPECT_EQ(bench.Status(), kWaiting) << c.what;
    ASSERT_EQ(bench.Send(StepFrame(100, 1000.0f, 100, -1000.0f)), Ok(24));
    ASSERT_TRUE(bench.AwaitRecord(1s)) << c.what;
    const auto v = bench.Fetch().values[0];
    ASSERT_EQ(v.size(), 400u) << c.what;
    if (c.slope != 0) {
      EXPECT_GE(v[0], c.level) << c.what;
      EXPECT_GT(v[1], v[0]) << c.what;
    } else {
      EXPECT_LE(v[0], c.level) << c.what;
      EXPECT_LT(v[1], v[0]) << c.what;
    }
    // Allows the first sample to lie up to 400 from the level, for the movement within one sample
    // period.
    EXPECT_LT(std::abs(v[0] - c.level), 400.0) << c.what << ": the first sample is the crossing";
  }
}

// The same motion recorded with different trigger locations: a positive delay starts the
// record later, a negative one keeps samples from before the trigger.
TEST(SimRecorder, TriggerLocationShiftsTheRecord) {
  // Every run uses a fresh bench, so all three see identical motion from the same starting time
  // and differ only in delay.
  const auto record = [](int16_t delayMs) {
    CBench bench;
    EXPECT_EQ(bench.Send(ConfigFrame(1, 200, {"V", "PFB", "", ""})), Ok(16));
    EXPECT_EQ(bench.Send(TriggerFrame("V", 500.0f, delayMs, 1)), Ok(18));
    bench.Advance(50ms);
    EXPECT_EQ(bench.Send(StepFrame(200, 1000.0f, 200, -1000.0f)), Ok(24));
    EXPECT_TRUE(bench.AwaitRecord(1s));
    return bench.Fetch();
  };
  const Upload atTrigger = record(0);
  const Upload later = record(5);
  const Upload earlier = record(-5);
  ASSERT_EQ(atTrigger.values[0].size(), 200u);
  ASSERT_EQ(later.values[0].size(), 200u);
  ASSERT_EQ(earlier.values[0].size(), 200u);
  for (size_t c : {0u, 1u}) {
    // At 250 µs per sample, 5 ms is 20 samples, so the three records must be the same data shifted
    // by 20. The index stops at 179 so that i + 20 stays inside 200.
    for (size_t i = 0; i + 20 < 200; ++i) {
      ASSERT_EQ(later.values[c][i], atTrigger.values[c][i + 20]) << "5 ms later, channel " << c << " sample " << i;
      ASSERT_EQ(earlier.values[c][i + 20], atTrigger.values[c][i]) << "5 ms earlier, channel " << c << " sample " << i;
    }
  }
  // With -5 ms, sample 20 is the crossing, so sample 19 must still be below the level.
  EXPECT_LT(earlier.values[0][19], 500.0) << "the history ends just before the crossing";
  EXPECT_EQ(earlier.values[0][0], 0.0) << "the history shows the motor at rest";
}

struct LayoutCase {
  std::array<std::string_view, 4> names;
  int setBytes;
  int samples;
};

TEST(SimRecorder, PackagesAreNumberedAndCarryTheWholeRecord) {
  // The 2048 samples are shared among the used channels: one gives 2048, two give 1024 and four
  // give 512. setBytes is the sum of the widths, e.g. ICMDVAL 2 + VBUS 4 = 6, and empty names
  // leave gaps between channels.
  const LayoutCase cases[] = {
      {{"V", "", "", ""}, 4, 2048},
      {{"I", "", "", ""}, 2, 2048},
      {{"", "ICMDVAL", "", "VBUS"}, 6, 1024},
      {{"S_SET", "PFB", "PE", "I"}, 14, 512},
      {{"PFB", "I", "VBUS", "ICMDVAL"}, 12, 512},
  };
  for (const auto& c : cases) {
    CBench bench;
    ASSERT_EQ(bench.Send(ConfigFrame(4, 2048, c.names)), Ok(16));
    ASSERT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
    bench.Advance(1ms);
    ASSERT_EQ(bench.Send(StepFrame(1000, 500.0f, 1000, -500.0f)), Ok(24));
    ASSERT_TRUE(bench.AwaitRecord(3s));
    const Upload u = bench.Fetch();
    const auto label = testing::Message() << c.names[0] << "," << c.names[1] << "," << c.names[2] << "," << c.names[3];
    ASSERT_EQ(u.failure, "") << label;
    EXPECT_EQ(u.samples, c.samples) << label;
    EXPECT_EQ(u.sampleTime, 4) << label;
    EXPECT_EQ(u.totalBytes, c.samples * c.setBytes) << label;
    int sum = 0;
    for (size_t i = 0; i < u.packageNumbers.size(); ++i) {
      EXPECT_EQ(u.packageNumbers[i], static_cast<int>(i) + 1) << label;
      EXPECT_LE(u.packageLengths[i], 240) << label;
      // A package never exceeds 240 data bytes and always ends on a whole sample set.
      EXPECT_EQ(u.packageLengths[i] % c.setBytes, 0) << label << ": whole sample sets";
      sum += u.packageLengths[i];
    }
    EXPECT_EQ(sum, u.totalBytes) << label;
    for (size_t ch = 0; ch < 4; ++ch)
      EXPECT_EQ(u.values[ch].size(), c.names[ch].empty() ? 0u : size_t(c.samples)) << label;

    // Once the last package is sent, sub-command 22 gets exception 12. A fresh sub-command 21
    // rewinds, so numbering restarts at 1 with the same data.
    EXPECT_EQ(ExceptionOf(bench.Send(Command(22))), 12) << label << ": nothing after the last package";
    const Upload again = bench.Fetch();
    EXPECT_EQ(again.packageNumbers.front(), 1) << label << ": the first package rewinds";
    EXPECT_EQ(again.values, u.values) << label;
  }
}

TEST(SimRecorder, SamplesCarryTheSignalsInTheirEncodings) {
  CBench bench;
  // The jog runs with the drive in mode 8, the mode in which the refusal test sees a step refused
  // with 28.
  bench.state.mode = 8;
  ASSERT_EQ(bench.Send(ConfigFrame(40, 512, {"S_SET", "PE", "VBUS", "ICMDVAL"})), Ok(16));
  ASSERT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
  bench.recorder.SetJogVelocity(-300.0);
  ASSERT_TRUE(bench.AwaitRecord(6s));
  const Upload u = bench.Fetch();
  ASSERT_EQ(u.values[0].size(), 512u);
  // Jogging backwards at 300 RPM: the position command falls 5 revolutions a second.
  const double slope = (u.values[0][400] - u.values[0][200]) / (200 * 0.010);
  // -300 RPM / 60 = -5 rev/s, and × 65536 per revolution gives -327680 per second.
  EXPECT_NEAR(slope, -300.0 / 60.0 * 65536.0, 1.0);
  // The first 100 samples (1 s) are skipped to allow the motion to settle.
  for (size_t i = 100; i < 512; ++i) {
    EXPECT_LT(std::abs(u.values[1][i]), 2000.0) << i;
    EXPECT_NEAR(u.values[2][i], 325.0, 3.0) << i;
  }
  // Negative current shows up only if DecodeSample sign-extends the 16-bit ICMDVAL field.
  EXPECT_LT(*std::min_element(u.values[3].begin(), u.values[3].end()), -500.0) << "negative current, sign-extended";
}

// Stage reached before the refused frame is sent. kTracing waits 10 ms after IMM. kRecorded waits
// 600 ms, past the 512 ms that 2048 samples take, so the record is complete.
enum class Setup { kFresh, kConfigured, kTracing, kRecorded };

struct RefusalCase {
  const char* what;
  Setup setup;
  Frame frame;
  int exception;
  bool enabled = true;
  int mode = 0;
};

// These helpers derive malformed frames from valid ones: one byte short, one zero byte too many,
// or one byte replaced.
Frame Truncated(Frame f) {
  f.pop_back();
  return f;
}
Frame Extended(Frame f) {
  f.push_back(0);
  return f;
}
Frame WithByte(Frame f, size_t at, uint8_t value) {
  f[at] = value;
  return f;
}

TEST(SimRecorder, RefusesBadOrOutOfOrderRequestsAndKeepsItsState) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Each case pairs a frame with the exception code it must draw. enabled and mode are written
  // into the drive state before the setup runs.
  const RefusalCase cases[] = {
      {"unknown signal", Setup::kFresh, ConfigFrame(1, 2048, {"V", "FOO", "", ""}), 22},
      {"names are case-sensitive", Setup::kFresh, ConfigFrame(1, 2048, {"v", "", "", ""}), 22},
      {"IMM is no channel", Setup::kFresh, ConfigFrame(1, 2048, {"IMM", "", "", ""}), 22},
      {"name without terminator", Setup::kFresh, ConfigFrame(1, 2048, {"VVVVVVVVVVVVVVVVVVVV", "", "", ""}), 22},
      {"sample time 0", Setup::kFresh, ConfigFrame(0, 2048, {"V", "", "", ""}), 3},
      {"sample time too long", Setup::kFresh, ConfigFrame(401, 2048, {"V", "", "", ""}), 3},
      {"no samples", Setup::kFresh, ConfigFrame(1, 0, {"V", "", "", ""}), 23},
      {"no channel", Setup::kFresh, ConfigFrame(1, 2048, {"", "", "", ""}), 23},
      {"config length field", Setup::kFresh, WithByte(ConfigFrame(1, 2048, {"V", "", "", ""}), 4, 0x53), 3},
      {"config truncated", Setup::kFresh, Truncated(ConfigFrame(1, 2048, {"V", "", "", ""})), 3},
      {"trigger before config", Setup::kFresh, TriggerFrame("IMM"), 24},
      {"trigger on an unknown signal", Setup::kConfigured, TriggerFrame("FOO"), 22},
      {"trigger on no signal", Setup::kConfigured, TriggerFrame(""), 22},
      {"trigger level not a number", Setup::kConfigured, TriggerFrame("V", kNaN), 3},
      {"trigger too long", Setup::kConfigured, Extended(TriggerFrame("IMM")), 3},
      {"status with extra bytes", Setup::kConfigured, Extended(Command(20)), 3},
      {"first package before a record", Setup::kFresh, Command(21), 24},
      {"first package without trigger", Setup::kConfigured, Command(21), 24},
      {"first package while tracing", Setup::kTracing, Command(21), 24},
      {"next package while tracing", Setup::kTracing, Command(22), 24},
      {"next package before the first", Setup::kRecorded, Command(22), 24},
      {"step while disabled", Setup::kFresh, StepFrame(500, 1000.0f, 500, -1000.0f), 1, false},
      {"step in motion task mode", Setup::kFresh, StepFrame(500, 1000.0f, 500, -1000.0f), 28, true, 8},
      {"step in current mode", Setup::kFresh, StepFrame(500, 1000.0f, 500, -1000.0f), 28, true, 2},
      {"step time 1 zero", Setup::kFresh, StepFrame(0, 1000.0f, 500, -1000.0f), 25},
      {"step time 2 too long", Setup::kFresh, StepFrame(500, 1000.0f, 10001, -1000.0f), 25},
      {"step velocity 1 above VLIMP", Setup::kFresh, StepFrame(500, 3001.0f, 500, -1000.0f), 26},
      {"step velocity 1 not a number", Setup::kFresh, StepFrame(500, kNaN, 500, -1000.0f), 26},
      {"step velocity 2 below -VLIMN", Setup::kFresh, StepFrame(500, 1000.0f, 500, -3001.0f), 27},
      {"step length byte", Setup::kFresh, WithByte(StepFrame(500, 1000.0f, 500, -1000.0f), 3, 11), 3},
      {"step truncated", Setup::kFresh, Truncated(StepFrame(500, 1000.0f, 500, -1000.0f)), 3},
  };
  for (const auto& c : cases) {
    CBench bench;
    bench.state.enabled = c.enabled;
    bench.state.mode = c.mode;
    if (c.setup != Setup::kFresh) {
      ASSERT_EQ(bench.Send(ConfigFrame(1, 2048, {"V", "", "", ""})), Ok(16));
    }
    if (c.setup == Setup::kTracing || c.setup == Setup::kRecorded) {
      ASSERT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
      bench.Advance(c.setup == Setup::kTracing ? 10ms : 600ms);
    }
    // Status is read before and after, so any change caused by a refused request shows. V still at
    // 0 after another 100 ms proves no step started.
    const int statusBefore = bench.Status();
    EXPECT_EQ(ExceptionOf(bench.Send(c.frame)), c.exception) << c.what;
    EXPECT_EQ(bench.Status(), statusBefore) << c.what << ": a refused request changes nothing";
    bench.Advance(100ms);
    EXPECT_EQ(bench.state.Get("V"), 0.0) << c.what << ": no motion";
  }
}

TEST(SimRecorder, StepVelocityLimitsFollowTheDirectionalLimits) {
  CBench bench;
  // With VLIMN at 1000, -1500 is refused in either half of the step: as the second velocity it
  // gets 27, as the first it gets 26. +1500 still passes until VLIM 1200 caps the positive side
  // too.
  bench.state.Set("VLIMN", 1000.0);
  EXPECT_EQ(ExceptionOf(bench.Send(StepFrame(100, 1500.0f, 100, -1500.0f))), 27);
  EXPECT_EQ(ExceptionOf(bench.Send(StepFrame(100, -1500.0f, 100, 1500.0f))), 26);
  EXPECT_EQ(bench.Send(StepFrame(100, 1500.0f, 100, -1000.0f)), Ok(24));
  bench.state.Set("VLIM", 1200.0);
  EXPECT_EQ(ExceptionOf(bench.Send(StepFrame(100, 1500.0f, 100, -1000.0f))), 26) << "VLIM caps both directions";
}

TEST(SimRecorder, StopEndsTheStepAndTheMotorComesToRest) {
  CBench bench;
  // Each half lasts 5 s, so the reversal is still pending when Stop is called at 100 ms.
  ASSERT_EQ(bench.Send(StepFrame(5000, 1000.0f, 5000, -1000.0f)), Ok(24));
  bench.Advance(100ms);
  EXPECT_NEAR(bench.state.Get("V"), 1000.0, 10.0);
  bench.recorder.Stop();
  bench.Advance(200ms);
  EXPECT_NEAR(bench.state.Get("V"), 0.0, 5.0);
  EXPECT_EQ(bench.state.Get("VCMD"), 0.0);
  bench.Advance(6s);
  EXPECT_NEAR(bench.state.Get("V"), 0.0, 5.0) << "the second half of the step does not come back";
}

TEST(SimRecorder, LongGapsResumeWhereTheDriveWouldBe) {
  CBench bench;
  // A finished step after hours of silence: the motor is at rest again.
  ASSERT_EQ(bench.Send(StepFrame(500, 1000.0f, 500, -1000.0f)), Ok(24));
  // Ten hours pass in a single AdvanceTo. The 1 s step must be over, with V back at rest and the
  // bus at 325.
  bench.Advance(10h);
  EXPECT_NEAR(bench.state.Get("V"), 0.0, 1.0);
  EXPECT_NEAR(bench.state.Get("VBUS"), 325.0, 1.0);

  // A level trigger armed over a night of standstill is still waiting, and still works.
  ASSERT_EQ(bench.Send(ConfigFrame(1, 2048, {"V", "", "", ""})), Ok(16));
  ASSERT_EQ(bench.Send(TriggerFrame("V", 100.0f)), Ok(18));
  bench.Advance(12h);
  EXPECT_EQ(bench.Status(), kWaiting);
  ASSERT_EQ(bench.Send(StepFrame(500, 1000.0f, 500, -1000.0f)), Ok(24));
  ASSERT_TRUE(bench.AwaitRecord(1s));
  EXPECT_GE(bench.Fetch().values[0].front(), 100.0);

  // A slow recording at rest spans a long gap and completes.
  bench.Advance(5s);
  // At 10 ms per 40 units, 400 units is 100 ms per sample, so 2048 samples take 204.8 s, within
  // the single 210 s advance.
  ASSERT_EQ(bench.Send(ConfigFrame(400, 2048, {"VBUS", "", "", ""})), Ok(16));
  ASSERT_EQ(bench.Send(TriggerFrame("IMM")), Ok(18));
  bench.Advance(210s);
  EXPECT_EQ(bench.Status(), kValid);
  const Upload slow = bench.Fetch();
  ASSERT_EQ(slow.values[0].size(), 2048u);
  for (double volts : slow.values[0]) EXPECT_NEAR(volts, 325.0, 0.5);
}

// Frames of any length and content for the recorder's sub-commands: never a crash, and every
// answer is either an exception or starts like the request.
TEST(SimRecorder, HostileFramesGetAnswersNotCrashes) {
  CBench bench;
  // The fixed seed produces the same 20000 frames on every run, so a failure reproduces from its
  // frame number.
  std::mt19937 random(520);
  const uint8_t subs[] = {16, 18, 20, 21, 22, 24};
  const Frame templates[] = {
      ConfigFrame(1, 2048, {"V", "I", "", ""}), TriggerFrame("V", 10.0f), Command(20), Command(21), Command(22),
      StepFrame(10, 100.0f, 10, -100.0f)};
  for (int i = 0; i < 20000; ++i) {
    Frame f;
    // Even iterations take a valid template and flip 1 to 4 random bits. One time in four, the
    // frame is also resized to 0 to size + 3 bytes, either cutting it or zero-padding it.
    if (i % 2 == 0) {
      f = templates[random() % std::size(templates)];
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
        f[random() % f.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      if (random() % 4 == 0) f.resize(random() % (f.size() + 4));
    } else {
      // Odd iterations build 0 to 99 random bytes and force the sub-command to one of the
      // recorder's own, so the frame reaches its parsers.
      f.resize(random() % 100);
      for (auto& b : f) b = static_cast<uint8_t>(random());
      if (f.size() > 2) f[2] = subs[random() % std::size(subs)];
    }
    // Address and function are forced, so every frame of two or more bytes is addressed to the
    // recorder.
    if (f.size() >= 2) {
      f[0] = kAddress;
      f[1] = kExecute;
    }
    const Frame answer = bench.Send(f);
    // A frame shorter than two bytes must get an empty answer.
    if (f.size() < 2) {
      EXPECT_TRUE(answer.empty());
      continue;
    }
    const bool exception = ExceptionOf(answer) != 0;
    // A success answer echoes the request's first three bytes; every answer must be either that or
    // an exception.
    const bool echoes = f.size() >= 3 && answer.size() >= 3 && std::equal(f.begin(), f.begin() + 3, answer.begin());
    ASSERT_TRUE(exception || echoes) << "frame " << i;
    ASSERT_LE(answer.size(), 254u) << "fits a frame with its CRC";
    // The clock moves 3 ms every 50 frames, so traces advance and package requests meet records in
    // different states.
    if (i % 50 == 0) bench.Advance(3ms);
  }
}

}  // namespace

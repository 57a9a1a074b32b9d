/*
 * Tests the scope acquisition path in three stages: panel settings turned into an
 * AcquisitionConfig, raw recording bytes decoded into per-channel floats, and the acquisition task
 * run on its worker thread against a scripted drive. CScriptedDrive answers every drive call from
 * a Script held by reference and writes back what the task sent, so a test builds a Script, runs
 * the task until it reports done or a deadline passes, then checks both the task's results and
 * what the script recorded. VelocityRecording supplies a one-channel recording whose big-endian
 * float samples are 0, 10, 20 and so on, split into packages of script.chunk bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "scope/ScopeAcquisition.h"
#include "scope/ScopeSignals.h"

namespace {

using namespace scope;

// With default settings one channel is active and SamplePeriodUs(0) gives a 0.512 s span; making
// channels 2 to 4 active divides the same span four ways, 0.512 / 4 = 0.128 s.
TEST(ScopeSignals, RecordedSpanSharesTheMemoryAmongActiveChannels) {
  ScopeSettings settings;
  EXPECT_EQ(ActiveChannelCount(settings), 1);
  EXPECT_DOUBLE_EQ(RecordedSpanSeconds(SamplePeriodUs(0), 1), 0.512);
  // The loop starts at index 1 because channel 1 already counts as active with the default
  // settings.
  for (int c = 1; c < kChannels; ++c) settings.channels[static_cast<size_t>(c)].selection = 5;
  EXPECT_EQ(ActiveChannelCount(settings), 4);
  EXPECT_DOUBLE_EQ(RecordedSpanSeconds(SamplePeriodUs(0), 4), 0.128);
}

// Only triggerSource and the forced flag change between rows, so each row shows how these two pick
// the trigger signal and whether level and delay survive.
TEST(ScopeSignals, TriggerFieldsByStartKind) {
  ScopeSettings settings;
  settings.channels[0].selection = 4;  // channel 1: velocity feedback (its list has no "None")
  settings.triggerSource = 0;
  settings.triggerLevel = 150;
  settings.triggerDelay = 20;
  settings.edge = 1;
  // Rate index 2 must give a sample period of 1000 us in every row, whatever the trigger.
  settings.rateIndex = 2;
  // Each row gives a trigger source and forced flag and the signal, level, delay and edge the
  // config must carry: forcing zeroes level and delay, while free running keeps them, and source 1
  // points at channel 2, whose "None" selection yields signal 0.
  const struct {
    const char* name;
    int source;
    bool forced;
    int signal;
    float level;
    int delay;
    int rising;
  } cases[] = {
      {"channel trigger", 0, false, 5, 150.0f, 20, 0},
      {"forced", 0, true, kSignalImmediate, 0.0f, 0, 0},
      {"free running keeps level, delay, edge", kTriggerFreeRunning, false, kSignalImmediate, 150.0f, 20, 0},
      {"channel 2 is None", 1, false, 0, 150.0f, 20, 0},
  };
  // The same settings object is reused, so every row sees level 150, delay 20 and edge 1; only the
  // source differs.
  for (const auto& c : cases) {
    settings.triggerSource = c.source;
    const auto config = BuildAcquisitionConfig(settings, c.forced);
    EXPECT_EQ(config.samplePeriodUs, 1000) << c.name;
    // Selection 4 on channel 1 must come out as signal code 5 in the config, in every row.
    EXPECT_EQ(config.channelSignals[0], 5) << c.name;
    EXPECT_EQ(config.triggerSignal, c.signal) << c.name;
    EXPECT_EQ(config.triggerLevel, c.level) << c.name;
    EXPECT_EQ(config.triggerDelay, c.delay) << c.name;
    EXPECT_EQ(config.risingEdge, c.rising) << c.name;
  }
}

// --- Decoding ------------------------------------------------------------------------------

TEST(ScopeDecode, SignalsDecodeByTheirEncodingBigEndian) {
  // One set: S_SET (4), V (4), I (2), nothing.
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFE, 0x42, 0xC8, 0x00, 0x00, 0xFF, 0xFF,
                                      0x00, 0x00, 0x01, 0x00, 0xC2, 0xC8, 0x00, 0x00, 0x80, 0x00};
  // The set is 4 + 4 + 2 + 0 = 10 bytes, and two sets make the announced total of 20 bytes.
  DecodedChannels channels;
  // Arguments are the bytes, total byte count, sample count, per-channel signal codes and
  // per-channel widths; the returned string is empty on success and holds the reason otherwise.
  const auto error = DecodeSamples(bytes, 20, 2, {1, 5, 7, 0}, {4, 4, 2, 0}, channels);
  ASSERT_EQ(error, "");
  EXPECT_EQ(channels[0].values, (std::vector<float>{-2, 256}));
  EXPECT_EQ(channels[1].values, (std::vector<float>{100, -100}));
  EXPECT_EQ(channels[2].values, (std::vector<float>{-1, -32768}));  // 0xFFFF is -1
  // Channel 4 has signal 0 and width 0, so it must get no values at all.
  EXPECT_TRUE(channels[3].values.empty());
}

// The input buffer is long enough for every announced total, so any error must come from the
// checks on the announced numbers, not from running out of bytes.
TEST(ScopeDecode, BadAnnouncementsGiveAnErrorInsteadOfWritingPastTheArrays) {
  // 4096 + 255 zero bytes cover the largest total used below, 4096.
  const std::vector<uint8_t> bytes(4096 + 255, 0);
  const struct {
    const char* name;
    int total, samples;
    // Per case: announced total bytes, sample count, signal codes, per-channel widths and a piece
    // the error text must contain.
    std::array<int, kChannels> channelSignals, widths;
    const char* errorPiece;
  } cases[] = {
      {"total beyond samples", 4096, 2, {5, 0, 0, 0}, {4, 0, 0, 0}, "more than 2 samples of 4 bytes"},
      {"all widths 0", 400, 100, {0, 0, 0, 0}, {0, 0, 0, 0}, "no channel with samples"},
      {"width below the encoding", 400, 200, {5, 0, 0, 0}, {2, 0, 0, 0}, "2 bytes per sample for channel 1 (V)"},
      {"negative width", 400, 200, {0, 0, 0, 0}, {-4, 8, 0, 0}, "-4 bytes per sample"},
  };
  for (const auto& c : cases) {
    DecodedChannels channels;
    const auto error = DecodeSamples(bytes, c.total, c.samples, c.channelSignals, c.widths, channels);
    // Matching a substring leaves the rest of the message free to change while still proving which
    // check fired.
    EXPECT_NE(error.find(c.errorPiece), std::string::npos) << c.name << ": " << error;
    // Even when decoding fails, no channel may hold more than the announced sample count.
    for (const auto& channel : channels) EXPECT_LE(channel.values.size(), static_cast<size_t>(c.samples));
  }
}

// --- The task against a scripted drive ----------------------------------------------------

struct Script {
  // When true, ScopeConfig returns false, so the task's configuration step fails.
  bool configFails = false;
  // Count of ScopeRecordStatus reads that answer 4 before they answer 0; each read decrements it.
  int statusReadsBeforeValid = 2;
  // The number answered to each next-package request, in order; a request beyond the list makes
  // at() throw std::out_of_range.
  std::vector<int16_t> packageNumbers;  // answered in turn
  std::vector<uint8_t> data;            // the recording
  // Bytes handed out per package; the last package gets what remains.
  int chunk = 8;
  // Returned as-is by ScopeGetFirstDataPackage, giving the task its announced totals, widths and
  // channel codes.
  FirstDataPackage first;
  // What was sent.
  int trigger = -1;
  float level = -1;
  int delay = -1, edge = -1;
  // Returned by LastErrorText and expected at the end of the configuration failure message.
  std::string_view lastError = "Bad CRC";
};

// Locking and record-off do nothing and succeed; the remaining calls read from or write into the
// Script shared with the test.
class CScriptedDrive : public IScopeDrive {
 public:
  explicit CScriptedDrive(Script& script) : s(script) {}
  void Lock() override {}
  void Unlock() override {}
  bool WriteRecordOff() override { return true; }
  bool ScopeConfig(int32_t, int, const ScopeChannelCodes&) override { return !s.configFails; }
  bool ScopeTrigger(int signal, float level, int delay, int edge) override {
    s.trigger = signal, s.level = level, s.delay = delay, s.edge = edge;
    return true;
  }
  bool ScopeRecordStatus(uint16_t& status) override {
    // Post-decrement: with the default 2, reads one and two answer 4 and the third answers 0.
    status = s.statusReadsBeforeValid-- > 0 ? 4 : 0;
    return true;
  }
  bool ScopeGetFirstDataPackage(FirstDataPackage& package, WaitCallback, void*) override {
    package = s.first;
    return true;
  }
  bool ScopeGetNextDataPackage(int16_t& number, size_t& count, std::span<uint8_t> data, WaitCallback,
                               void*) override {
    // m_package counts next-package calls from 0, so call n answers the n-th listed number.
    number = s.packageNumbers.at(m_package);
    // Package n starts at byte n * chunk; with 24 data bytes and chunk 8 the three packages carry
    // 8 bytes each.
    const size_t from = m_package * static_cast<size_t>(s.chunk);
    count = std::min(static_cast<size_t>(s.chunk), s.data.size() - from);
    // The task's span must hold at least chunk bytes, since count can be that large.
    std::copy_n(s.data.begin() + static_cast<long>(from), count, data.begin());
    ++m_package;
    return true;
  }
  std::string LastErrorText() override { return std::string(s.lastError); }

 private:
  Script& s;
  size_t m_package = 0;
};

// Polls every 5 ms until progress reaches kProgressDone or 10 s pass, and returns the task either
// way, so a task that never finishes shows up as failed expectations instead of a hung run.
std::unique_ptr<CScopeAcquisitionTask> RunToEnd(Script& script, const AcquisitionConfig& config = {}) {
  auto task = StartTask<CScopeAcquisitionTask>(std::make_unique<CScriptedDrive>(script), config);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (task->Progress() < CWorkerThread::kProgressDone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return task;
}

// One channel with signal code 5 and 4 bytes per sample, so totalBytes is samples * 4; the int16_t
// casts limit samples to what fits.
Script VelocityRecording(int samples) {
  Script script;
  script.first.totalBytes = static_cast<int16_t>(samples * 4);
  script.first.samples = static_cast<int16_t>(samples);
  script.first.channelCodes = {5, 0, 0, 0};
  script.first.bytesPerSample = {4, 0, 0, 0};
  for (int i = 0; i < samples; ++i) {
    // Each sample is the float i * 10, written most significant byte first to match DecodeSamples'
    // big-endian reading.
    const auto bits = std::bit_cast<uint32_t>(static_cast<float>(i * 10));
    for (int shift = 24; shift >= 0; shift -= 8) script.data.push_back(static_cast<uint8_t>(bits >> shift));
  }
  // Lists samples * 4 / chunk + 1 numbers; for 6 samples that is 24 / 8 + 1 = 4, one more than the
  // three packages the data fill.
  for (int n = 1; n <= samples * 4 / script.chunk + 1; ++n) script.packageNumbers.push_back(static_cast<int16_t>(n));
  return script;
}

// A whole run: the six samples reach slot 1 decoded, slot 2 and the out-of-range slot 5 stay
// empty, and the trigger values reach the drive unchanged.
TEST(ScopeAcquisitionTask, UploadsAndDecodesARecording) {
  auto script = VelocityRecording(6);
  AcquisitionConfig config;
  config.triggerSignal = 5;
  config.triggerLevel = 50;
  config.risingEdge = 1;
  const auto task = RunToEnd(script, config);
  EXPECT_EQ(task->ErrorText(), "");
  EXPECT_TRUE(task->DataReady());
  EXPECT_EQ(task->GetChannelData(1), (std::vector<float>{0, 10, 20, 30, 40, 50}));
  EXPECT_TRUE(task->GetChannelData(2).empty());
  EXPECT_TRUE(task->GetChannelData(5).empty());
  EXPECT_EQ(script.trigger, 5);
  EXPECT_EQ(script.level, 50.0f);
  EXPECT_EQ(script.edge, 1);
}

// Each block runs a fresh script and checks the text the task ends with.
TEST(ScopeAcquisitionTask, FailuresEndWithTheirTexts) {
  {
    auto script = VelocityRecording(6);
    script.configFails = true;
    // The message is the task's own text, a newline, then the drive's LastErrorText.
    EXPECT_EQ(RunToEnd(script)->ErrorText(), "Scope configuration failed:\nBad CRC");
  }
  {
    auto script = VelocityRecording(6);
    script.packageNumbers = {1, 2, 4};  // the third request answered with package 4
    const auto task = RunToEnd(script);
    // Packages are counted from 1, and the message names both the expected and the received
    // number; a broken upload leaves no data.
    EXPECT_EQ(task->ErrorText(), "Failed to read data package 3. Received package 4 instead");
    EXPECT_FALSE(task->DataReady());
  }
  {
    auto script = VelocityRecording(6);
    script.first.samples = 2;  // 24 bytes announced for two samples
    // The task must pass on DecodeSamples' complaint that 24 bytes cannot be two 4-byte samples.
    EXPECT_NE(RunToEnd(script)->ErrorText().find("more than 2 samples"), std::string::npos);
  }
}

// Status never leaves 4, so the task keeps waiting; after 150 ms its progress is still 0, and
// joining with true must end it with no error text and no data.
TEST(ScopeAcquisitionTask, StopWhileWaitingForTheTriggerEndsWithoutAnError) {
  auto script = VelocityRecording(6);
  // 1 << 30 reads is far more than the task can make during the test, so the status never turns to
  // 0.
  script.statusReadsBeforeValid = 1 << 30;
  auto task = StartTask<CScopeAcquisitionTask>(std::make_unique<CScriptedDrive>(script), AcquisitionConfig{});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(task->Progress(), 0);
  task->Join(true);
  EXPECT_EQ(task->ErrorText(), "");
  EXPECT_FALSE(task->DataReady());
}

}  // namespace

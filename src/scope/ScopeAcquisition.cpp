/*
 * Records a scope trace on the drive and turns its bytes into one float array per channel. Run
 * goes through Configure (record off, channel setup, trigger), WaitForRecord (status polling),
 * Upload (first package, then numbered packages into one buffer) and DecodeSamples. Each step ends
 * the run at its first failure, leaving a status text through Fail. Every drive command holds the
 * drive lock through its own CDriveTurn, so the lock is never held across a pause. The channel
 * data can be read only once progress reaches done.
 */
#include "scope/ScopeAcquisition.h"

#include <bit>
#include <chrono>
#include <cstdio>

#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "params/PDIDValue.h"
#include "params/PdidTypes.h"

namespace scope {

namespace {

// Passes each IScopeDrive call straight to CDriveApi. Record off is written as the named PDID
// RECOFF, a signed byte of 1, and error text comes from the drive's last status.
class CDriveApiRecorder final : public IScopeDrive {
 public:
  explicit CDriveApiRecorder(CDriveApi& drive) : m_drive(drive) {}
  void Lock() override { m_drive.Lock(); }
  void Unlock() override { m_drive.Unlock(); }
  bool WriteRecordOff() override {
    return m_drive.WritePDIDByName("RECOFF", CPDIDValue::Make(kTypeSignedByte, 1));
  }
  bool ScopeConfig(int32_t sampleTimeUs, int samples, const ScopeChannelCodes& channels) override {
    return m_drive.ScopeConfig(sampleTimeUs, samples, channels);
  }
  bool ScopeTrigger(int signal, float level, int delay, int risingEdge) override {
    return m_drive.ScopeTrigger(signal, level, delay, risingEdge);
  }
  bool ScopeRecordStatus(uint16_t& status) override { return m_drive.ScopeRecordStatus(status); }
  bool ScopeGetFirstDataPackage(FirstDataPackage& package, WaitCallback callback, void* context) override {
    return m_drive.ScopeGetFirstDataPackage(package, callback, context);
  }
  bool ScopeGetNextDataPackage(int16_t& packageNumber, size_t& byteCount, std::span<uint8_t> data,
                               WaitCallback callback, void* context) override {
    return m_drive.ScopeGetNextDataPackage(packageNumber, byteCount, data, callback, context);
  }
  std::string LastErrorText() override { return std::string(ErrorText(m_drive.LastStatus())); }

 private:
  CDriveApi& m_drive;
};

// The drive's lock for one command.
class CDriveTurn {
 public:
  // Locks in the constructor and unlocks in the destructor. It cannot be copied, so each lock has
  // exactly one unlock.
  explicit CDriveTurn(IScopeDrive& drive) : m_drive(drive) { m_drive.Lock(); }
  ~CDriveTurn() { m_drive.Unlock(); }
  CDriveTurn(const CDriveTurn&) = delete;
  CDriveTurn& operator=(const CDriveTurn&) = delete;

 private:
  IScopeDrive& m_drive;
};

// The text is cut at 255 characters; snprintf always ends it with a zero.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The fewest bytes one sample of an encoding needs; DecodeSamples refuses any channel width below
// this.
int EncodingWidth(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::Int32:
    case SampleEncoding::Float: return 4;
    case SampleEncoding::Int16: return 2;
    case SampleEncoding::None: return 0;
  }
  return 0;
}

// A 2-byte sample may be the last bytes of the recording: only 4-byte encodings read 4.
uint32_t Word32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }

// Reads big-endian: Int16 bytes FF FE give -2, and Int32 bytes 00 00 01 00 give 256.
float DecodeOne(SampleEncoding encoding, const uint8_t* b) {
  switch (encoding) {
    case SampleEncoding::Int32: return static_cast<float>(static_cast<int32_t>(Word32(b)));
    case SampleEncoding::Float: return std::bit_cast<float>(Word32(b));
    case SampleEncoding::Int16:
      return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1])));
    case SampleEncoding::None: break;
  }
  return 0.0f;
}

constexpr auto kStatusPollPause = std::chrono::milliseconds(100);

}  // namespace

std::unique_ptr<IScopeDrive> MakeDriveApiRecorder(CDriveApi& drive) {
  return std::make_unique<CDriveApiRecorder>(drive);
}

// Widths are checked first: a negative width, or one below the encoding's need, is refused. A
// channel without an encoding still takes its width in each sample set, and its bytes are skipped.
// The channels are reset to their signals with no values before any size check, so after any later
// refusal they stay empty. A totalBytes of zero or below yields empty channels and no error.
std::string DecodeSamples(std::span<const uint8_t> bytes, int totalBytes, int samples,
                          const std::array<int, kChannels>& channelSignals, const std::array<int, kChannels>& widths,
                          DecodedChannels& channels) {
  int setBytes = 0;
  for (int c = 0; c < kChannels; ++c) {
    const int width = widths[static_cast<size_t>(c)];
    const auto encoding = Signal(channelSignals[static_cast<size_t>(c)]).encoding;
    if (width < 0 || (encoding != SampleEncoding::None && width < EncodingWidth(encoding)))
      return Format("The drive reported %d bytes per sample for channel %d (%s). The recording was not decoded.",
                    width, c + 1, std::string(Signal(channelSignals[static_cast<size_t>(c)]).variable).c_str());
    setBytes += width;
  }
  for (int c = 0; c < kChannels; ++c) channels[static_cast<size_t>(c)] = {channelSignals[static_cast<size_t>(c)], {}};
  if (totalBytes <= 0) return {};
  if (setBytes == 0)
    return Format("The drive announced %d bytes but no channel with samples. The recording was not decoded.",
                  totalBytes);
  // Rounded up and worked in long long. With totalBytes 10 and 4-byte sets there are 3 sets:
  // samples must be at least 3, and bytes must hold 12.
  const long long sets = (static_cast<long long>(totalBytes) + setBytes - 1) / setBytes;
  if (samples < 0 || sets > samples)
    return Format("The drive announced %d bytes, more than %d samples of %d bytes. The recording was not decoded.",
                  totalBytes, samples, setBytes);
  if (bytes.size() < static_cast<size_t>(sets * setBytes))
    return Format("Only %d of %d bytes arrived. The recording was not decoded.", static_cast<int>(bytes.size()),
                  totalBytes);
  // Steps by whole sets up to totalBytes, so a final partial set is decoded too. The check above
  // guarantees its bytes are present.
  for (long long i = 0; i < totalBytes; i += setBytes) {
    const uint8_t* place = bytes.data() + i;
    for (int c = 0; c < kChannels; ++c) {
      auto& channel = channels[static_cast<size_t>(c)];
      const auto encoding = Signal(channel.signal).encoding;
      if (encoding != SampleEncoding::None) {
        // Reserved for the announced sample count on the first value only.
        if (channel.values.empty()) channel.values.reserve(static_cast<size_t>(samples));
        channel.values.push_back(DecodeOne(encoding, place));
      }
      place += widths[static_cast<size_t>(c)];
    }
  }
  return {};
}

CScopeAcquisitionTask::CScopeAcquisitionTask(std::unique_ptr<IScopeDrive> drive, const AcquisitionConfig& config,
                                             int requestedSamples)
    : m_drive(std::move(drive)), m_config(config), m_samples(requestedSamples) {}

// channel counts from 1. Out of range or before done gives an empty vector; otherwise the values
// are copied out.
std::vector<float> CScopeAcquisitionTask::GetChannelData(int channel) const {
  if (channel < 1 || channel > kChannels || Progress() < kProgressDone) return {};
  return m_channels[static_cast<size_t>(channel - 1)].values;
}

// Both must hold: the run reached done, and the decode succeeded.
bool CScopeAcquisitionTask::DataReady() const { return Progress() >= kProgressDone && m_dataReady; }

// Passed with this as context to the package reads, which end the wait early when it returns true,
// that is, when a stop was requested. The two ints are ignored.
bool CScopeAcquisitionTask::AbortRequested(int, int, void* context) {
  return static_cast<CScopeAcquisitionTask*>(context)->IsStopRequested();
}

// Returns false so that callers can write return Fail(...).
bool CScopeAcquisitionTask::Fail(std::string text) {
  SetStatusText(text);
  MarkChanged();
  return false;
}

// Three commands, each under its own lock, with MarkChanged after each so the views can follow.
// The first failure of setup or trigger ends the run with the drive's error text.
bool CScopeAcquisitionTask::Configure() {
  {
    CDriveTurn turn(*m_drive);
    m_drive->WriteRecordOff();  // a failing drive is caught by the next command
  }
  MarkChanged();
  ScopeChannelCodes channels{};
  for (int c = 0; c < kChannels; ++c) channels[static_cast<size_t>(c)] = m_config.channelSignals[static_cast<size_t>(c)];
  {
    CDriveTurn turn(*m_drive);
    if (!m_drive->ScopeConfig(m_config.samplePeriodUs, m_samples, channels))
      return Fail("Scope configuration failed:\n" + m_drive->LastErrorText());
  }
  MarkChanged();
  {
    CDriveTurn turn(*m_drive);
    if (!m_drive->ScopeTrigger(m_config.triggerSignal, m_config.triggerLevel, m_config.triggerDelay,
                               m_config.risingEdge))
      return Fail("Scope trigger failed:\n" + m_drive->LastErrorText());
  }
  MarkChanged();
  return true;
}

// A failed status read is retried, not treated as a failure. The loop ends only with a valid
// record or a stop, and the lock is released during each pause.
bool CScopeAcquisitionTask::WaitForRecord() {
  for (;;) {
    uint16_t status = 1;
    bool read = false;
    {
      CDriveTurn turn(*m_drive);
      read = m_drive->ScopeRecordStatus(status);
    }
    // A stop requested after the record became valid still prevents the upload.
    if (read && status == kRecordValid) return !IsStopRequested();
    if (SleepUnlessStopped(kStatusPollPause)) return false;
  }
}

// After the first package, the buffer holds totalBytes plus 255 zeroed bytes. Each numbered
// package is read into the room left from offset, and the loop ends once offset reaches
// totalBytes.
bool CScopeAcquisitionTask::Upload(FirstDataPackage& first, std::vector<uint8_t>& buffer) {
  SetProgress(0);
  SetProgressRange(5);
  MarkChanged();
  {
    CDriveTurn turn(*m_drive);
    if (!m_drive->ScopeGetFirstDataPackage(first, &AbortRequested, this)) {
      if (IsStopRequested()) return false;
      return Fail("Failed to read first data package:\n" + m_drive->LastErrorText());
    }
  }
  MarkChanged();
  if (IsStopRequested()) return false;
  const int total = first.totalBytes;
  // A negative total gives only the 255 spare bytes, and the loop below does not run.
  buffer.assign(static_cast<size_t>(std::max(total, 0)) + 255, 0);
  int expected = 1;
  size_t offset = 0;
  SetProgressRange(0);
  while (offset < static_cast<size_t>(std::max(total, 0))) {
    int16_t number = 0;
    size_t count = 0;
    bool read = false;
    {
      CDriveTurn turn(*m_drive);
      read = m_drive->ScopeGetNextDataPackage(number, count, std::span(buffer).subspan(offset), &AbortRequested, this);
    }
    if (IsStopRequested()) return false;
    // An empty package would never reach the total; one longer than the room left was cut.
    if (!read || count == 0 || count > buffer.size() - offset)
      return Fail(Format("Failed to read data package %d. Successfully read %d out of %d bytes", expected,
                         static_cast<int>(offset), total));
    MarkChanged();
    // Packages must arrive numbered 1, 2, 3 and so on; any other number ends the upload.
    if (number != expected)
      return Fail(Format("Failed to read data package %d. Received package %d instead", expected, number));
    offset += count;
    ++expected;
    // total is above zero inside the loop, because offset starts at 0 and must stay below it.
    SetProgressFraction(static_cast<double>(offset) / total);
  }
  return true;
}

void CScopeAcquisitionTask::Run() {
  if (!Configure()) return;
  if (!WaitForRecord()) return;
  FirstDataPackage first;
  std::vector<uint8_t> buffer;
  if (!Upload(first, buffer)) return;
  // The drive's sample count replaces the requested one and limits the decode.
  m_samples = first.samples;
  std::array<int, kChannels> channelSignals{};
  std::array<int, kChannels> widths{};
  for (int c = 0; c < kChannels; ++c) {
    channelSignals[static_cast<size_t>(c)] = first.channelCodes[static_cast<size_t>(c)];
    widths[static_cast<size_t>(c)] = first.bytesPerSample[static_cast<size_t>(c)];
  }
  // Decodes the first.totalBytes the drive announced, not the byte count received, which can run
  // past it into the spare room.
  const std::string error = DecodeSamples(buffer, first.totalBytes, m_samples, channelSignals, widths, m_channels);
  if (!error.empty()) {
    Fail(error);
    return;
  }
  // Set only after a decode without error, so DataReady stays false after any failure.
  m_dataReady = true;
}

}  // namespace scope

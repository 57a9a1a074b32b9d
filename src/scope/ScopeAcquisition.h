#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/WorkerThread.h"
#include "comm/ScopeMessages.h"
#include "params/WaitCallback.h"
#include "scope/ScopeSignals.h"

class CDriveApi;

namespace scope {

// What an acquisition needs of the drive: its lock, the RECOFF write, the recorder's
// commands and the text of the last failure. CDriveApi provides it through
// MakeDriveApiRecorder; tests give a scripted drive.
class IScopeDrive {
 public:
  virtual ~IScopeDrive() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool WriteRecordOff() = 0;
  virtual bool ScopeConfig(int32_t sampleTimeUs, int samples, const ScopeChannelCodes& channels) = 0;
  virtual bool ScopeTrigger(int signal, float level, int delay, int risingEdge) = 0;
  virtual bool ScopeRecordStatus(uint16_t& status) = 0;
  virtual bool ScopeGetFirstDataPackage(FirstDataPackage& package, WaitCallback callback, void* context) = 0;
  virtual bool ScopeGetNextDataPackage(int16_t& packageNumber, size_t& byteCount, std::span<uint8_t> data,
                                       WaitCallback callback, void* context) = 0;
  virtual std::string LastErrorText() = 0;
};

std::unique_ptr<IScopeDrive> MakeDriveApiRecorder(CDriveApi& drive);

// The decoded samples of one channel, in the units the drive sends.
struct ChannelSamples {
  int signal = 0;
  std::vector<float> values;
};
using DecodedChannels = std::array<ChannelSamples, kChannels>;

// Splits the uploaded bytes into sample sets of w1..w4 bytes and decodes each channel's
// sample by its signal (big-endian). Never writes past `samples` values per channel: a total
// beyond samples × set size, or a set of width 0, gives an error text instead of data; a
// width smaller than the signal's encoding likewise. Empty text on success.
std::string DecodeSamples(std::span<const uint8_t> bytes, int totalBytes, int samples,
                          const std::array<int, kChannels>& channelSignals, const std::array<int, kChannels>& widths,
                          DecodedChannels& channels);

// One recording on the drive: configure, arm the trigger, wait for the record, upload the
// packages and decode them. Progress stays 0 while waiting for the trigger, runs 0-5 % for
// the first package and 5-100 % for the upload; the status text is the error text.
class CScopeAcquisitionTask : public CWorkerTask {
 public:
  CScopeAcquisitionTask(std::unique_ptr<IScopeDrive> drive, const AcquisitionConfig& config,
                        int requestedSamples = kRecordSamples);

  // Channel 1..4: the decoded values as floats; empty outside 1..4 or before the end.
  std::vector<float> GetChannelData(int channel) const;
  bool DataReady() const;
  const AcquisitionConfig& Config() const { return m_config; }
  std::string ErrorText() const { return GetStatusText(); }

 protected:
  void Run() override;

 private:
  bool Fail(std::string text);
  bool Configure();
  bool WaitForRecord();
  bool Upload(FirstDataPackage& first, std::vector<uint8_t>& buffer);
  static bool AbortRequested(int elapsedMs, int waitMs, void* context);

  std::unique_ptr<IScopeDrive> m_drive;
  AcquisitionConfig m_config;
  int m_samples;
  // Written by the thread before progress reaches 1000; read by the owner after it.
  DecodedChannels m_channels;
  bool m_dataReady = false;
};

}  // namespace scope

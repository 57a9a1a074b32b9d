#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerThread.h"
#include "base/PollingStatus.h"

class CDriveApi;

namespace firmware {

inline constexpr std::string_view kDelayStep = "Delay before requesting download firmware";
inline constexpr std::string_view kAcknowledgeStep = "Waiting for download firmware acknowledgement";
inline constexpr std::string_view kRequestFailed = "Failed download firmware request:\n  ";
// What to do after a download stopped part-way: the drive stays in its download mode.
inline constexpr std::string_view kResendAdvice =
    "The drive stays in firmware download mode and does not answer normally. Do not switch it off: "
    "send the image again with \"Press If Drive Ready For Firmware Download\" "
    "(z520ctl firmware --ready FILE).";

// "Failed download firmware block %d:\n  "
std::string BlockFailedText(int block);
// "Downloaded %d of %d"
std::string DownloadedText(int current, int total);

// The three conditions of a download, each EnableState-like: 0 no answer, 1 and 2 as below.
struct Conditions {
  int hardware = EnableState::kUnknown;  // 2: disabled
  int software = EnableState::kUnknown;  // 2: disabled
  int dipSwitch = EnableState::kUnknown;  // 1: S13-4 down, 2: up
  // The drive is disabled and its switch is down: it may be restarted into download mode.
  bool ReadyForStart() const;
  // Nothing answers, as when the drive already is in download mode.
  bool NothingAnswers() const;
};

// Reads STATUS and OC.setup.SW3 once, holding the drive's lock for both.
Conditions ReadConditions(CDriveApi& drive);

}  // namespace firmware

// Watches the download's conditions every period; leaves the drive alone while a long
// operation runs.
class CFirmwareConditionTask : public CWorkerTask {
 public:
  CFirmwareConditionTask(CDriveApi& drive, std::chrono::milliseconds period) : m_drive(drive), m_period(period) {}
  firmware::Conditions Get() const;

 protected:
  void Run() override;

 private:
  CDriveApi& m_drive;
  const std::chrono::milliseconds m_period;
  firmware::Conditions m_conditions;  // under WorkerLock()
};

// Sends a firmware image: a 2-second pause, the download request, then the blocks of 248
// bytes, holding the drive's lock from the request to the last block. The image is the
// task's own copy.
class CDownloadFirmwareTask : public CWorkerTask {
 public:
  static constexpr int kWaitingBeforeRequest = -1;
  static constexpr int kWaitingForAcknowledge = 0;

  CDownloadFirmwareTask(CDriveApi& drive, std::vector<uint8_t> image) : m_drive(drive), m_image(std::move(image)) {}

  struct Blocks {
    int current = kWaitingBeforeRequest;
    int total = 0;
  };
  Blocks CurrentBlocks() const;
  // The block that was refused, 0 when none was (or the request itself failed).
  int FailedBlock() const;
  // The text under the bar for the current block.
  std::string StepText() const;

 protected:
  void Run() override;

 private:
  void SetCurrentBlock(int block);
  static bool OnRequestWait(int elapsedMs, int waitMs, void* context);

  CDriveApi& m_drive;
  const std::vector<uint8_t> m_image;
  Blocks m_blocks;       // under WorkerLock()
  int m_failedBlock = 0;  // under WorkerLock()
};

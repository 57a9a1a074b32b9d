/*
 * Reads the drive state that decides whether a firmware download may start, and runs two worker
 * tasks: one polls those conditions on a fixed period, the other sends a firmware image. Both
 * tasks keep their results in members guarded by WorkerLock(). Run fills them on the worker
 * thread, and Get, CurrentBlocks and FailedBlock read them from the window. The download passes
 * through a 2-second pause, the request, then numbered blocks, and StepText turns the current
 * block value into the line shown under the progress bar.
 */
#include "ops/FirmwareTasks.h"

#include <algorithm>

#include "base/LongOperation.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "ops/FirmwareFile.h"

using namespace std::chrono_literals;

namespace firmware {

namespace {

// Bits of the STATUS value; a set bit means that enable is off.
constexpr uint32_t kHardwareDisabledBit = 0x01;
constexpr uint32_t kSoftwareDisabledBit = 0x02;
constexpr uint8_t kSwitchDownBit = 0x08;  // OC.setup.SW3 bit 3: S13-4 down

}  // namespace

std::string BlockFailedText(int block) { return "Failed download firmware block " + std::to_string(block) + ":\n  "; }

std::string DownloadedText(int current, int total) {
  return "Downloaded " + std::to_string(current) + " of " + std::to_string(total);
}

bool Conditions::ReadyForStart() const {
  // Either disable is enough, but the switch must read as down; a switch that did not answer
  // (kUnknown) never qualifies.
  return (hardware == EnableState::kDisabled || software == EnableState::kDisabled) && dipSwitch == 1;
}

bool Conditions::NothingAnswers() const {
  return hardware == EnableState::kUnknown && software == EnableState::kUnknown && dipSwitch == EnableState::kUnknown;
}

Conditions ReadConditions(CDriveApi& drive) {
  Conditions found;
  // One lock spans both reads, so no other holder of the drive's lock comes in between them; a
  // read that fails leaves its field at kUnknown.
  CDriveLock lock(drive);
  CPDIDValue status;
  if (drive.ReadPDIDByName("STATUS", status)) {
    found.hardware = (status.Long() & kHardwareDisabledBit) != 0 ? EnableState::kDisabled : EnableState::kEnabled;
    found.software = (status.Long() & kSoftwareDisabledBit) != 0 ? EnableState::kDisabled : EnableState::kEnabled;
  }
  CPDIDValue dipSwitch;
  // A set bit 3 maps to 1 (switch down) and a clear one to 2: a byte of 0x0C gives 1, and 0x04
  // gives 2.
  if (drive.ReadPDIDByName("OC.setup.SW3", dipSwitch)) found.dipSwitch = (dipSwitch.Byte() & kSwitchDownBit) != 0 ? 1 : 2;
  return found;
}

}  // namespace firmware

namespace {

// The pause before the request: 2 s that fill the first 1 % of the bar.
constexpr int kPauseSteps = 20;
constexpr auto kPauseStep = 100ms;

}  // namespace

firmware::Conditions CFirmwareConditionTask::Get() const {
  CMutexLock lock(WorkerLock());
  return m_conditions;
}

void CFirmwareConditionTask::Run() {
  // SleepUnlessStopped returns true once a stop is asked, which ends the loop; the first read
  // therefore comes one period after the start.
  while (!SleepUnlessStopped(m_period)) {
    // While a long operation is active no read is made, and the last conditions stay as they were.
    if (IsLongOperationActive()) continue;
    const firmware::Conditions found = firmware::ReadConditions(m_drive);
    MarkChanged();
    CMutexLock lock(WorkerLock());
    m_conditions = found;
  }
}

CDownloadFirmwareTask::Blocks CDownloadFirmwareTask::CurrentBlocks() const {
  CMutexLock lock(WorkerLock());
  return m_blocks;
}

int CDownloadFirmwareTask::FailedBlock() const {
  CMutexLock lock(WorkerLock());
  return m_failedBlock;
}

std::string CDownloadFirmwareTask::StepText() const {
  const Blocks blocks = CurrentBlocks();
  if (blocks.current == kWaitingBeforeRequest) return std::string(firmware::kDelayStep);
  if (blocks.current == kWaitingForAcknowledge) return std::string(firmware::kAcknowledgeStep);
  return firmware::DownloadedText(blocks.current, blocks.total);
}

void CDownloadFirmwareTask::SetCurrentBlock(int block) {
  CMutexLock lock(WorkerLock());
  m_blocks.current = block;
}

// Progress callback for the request's wait: it sets the bar to elapsed over the whole wait (1500
// of 6000 ms gives 0.25) and returns the stop request, so a stop cuts the wait short; a zero wait
// leaves the bar alone.
bool CDownloadFirmwareTask::OnRequestWait(int elapsedMs, int waitMs, void* context) {
  auto& task = *static_cast<CDownloadFirmwareTask*>(context);
  if (waitMs > 0) task.SetProgressFraction(static_cast<double>(elapsedMs) / waitMs);
  return task.IsStopRequested();
}

void CDownloadFirmwareTask::Run() {
  SetCurrentBlock(kWaitingBeforeRequest);
  SetProgressRange(1);
  // Twenty 100 ms steps of 0.05 each reach a fraction of 1.0 after 2 s; a stop during the pause
  // returns before the drive is touched.
  for (int i = 1; i <= kPauseSteps; ++i) {
    if (SleepUnlessStopped(kPauseStep)) return;
    SetProgressFraction(i * 0.05);
  }
  SetProgressRange(9);
  const int total = firmware::BlockCount(m_image.size());
  {
    CMutexLock lock(WorkerLock());
    // The total is set together with the acknowledge marker, so StepText never pairs the new state
    // with an old total.
    m_blocks = {kWaitingForAcknowledge, total};
  }
  // The drive's lock is held from the request to the last block, so nothing else that takes it
  // reaches the drive meanwhile; SetSingleAttempt makes the request a single try.
  CDriveLock driveLock(m_drive);
  m_drive.SetSingleAttempt();
  if (!m_drive.DownloadFirmwareRequest(static_cast<uint32_t>(m_image.size()), static_cast<uint16_t>(total),
                                       &CDownloadFirmwareTask::OnRequestWait, this)) {
    SetStatusText(std::string(firmware::kRequestFailed) + std::string(ErrorText(m_drive.LastStatus())));
    MarkChanged();
    SetProgress(kProgressDone);
    return;
  }
  MarkChanged();
  SetProgressRange(-1);
  const std::span<const uint8_t> image(m_image);
  for (int block = 1; block <= total; ++block) {
    SetCurrentBlock(block);
    SetProgressFraction(static_cast<double>(block - 1) / total);
    // Blocks are counted from 1 and the last one may be short: with 248-byte blocks and a 600-byte
    // image, block 3 starts at 496 and carries 104 bytes.
    const size_t offset = static_cast<size_t>(block - 1) * firmware::kBlockSize;
    const size_t length = std::min(firmware::kBlockSize, image.size() - offset);
    // The first refused block is recorded for FailedBlock and its error becomes the status text;
    // no further block is sent, and progress still ends as done below.
    if (!m_drive.DownloadFirmwarePackage(static_cast<uint16_t>(block), image.subspan(offset, length))) {
      MarkChanged();
      {
        CMutexLock lock(WorkerLock());
        m_failedBlock = block;
      }
      SetStatusText(firmware::BlockFailedText(block) + std::string(ErrorText(m_drive.LastStatus())));
      break;
    }
    MarkChanged();
  }
  SetProgress(kProgressDone);
}

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/DriveBase.h"
#include "comm/DriveMessages.h"
#include "comm/DriveModbusApi.h"
#include "comm/ScopeMessages.h"
#include "comm/TransactionHistory.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

// The online drive: the drive interface over Modbus, with a small value cache, the table of
// descriptions read from this drive, and the drive commands beyond the interface. Callers
// hold Lock() around every operation or sequence.
class CDriveApi : public CDriveModbusApi, public CDriveBase, public CParameter {
 public:
  struct Waits {
    int setMotionTaskMs = 400;
    int dataPackageMs = 200;
    int firmwareRequestMs = 20000;
  };
  // Settings outside these ranges are forced into them.
  static Waits ClampWaits(Waits waits);

  CDriveApi(int portNumber, uint32_t baudRate, uint8_t slaveAddress, int retries, Waits waits);

  void SetHistory(ITransactionHistory* history) { m_history.store(history); }
  void SetWaits(Waits waits) { m_waits = ClampWaits(waits); }
  const Waits& GetWaits() const { return m_waits; }

  // The drive interface.
  bool Connect() override;
  bool IsOnline() override { return true; }
  bool ReadPDID(int pdid, CPDIDValue& value, std::string_view description = {}) override;
  bool ReadPDIDByName(std::string_view name, CPDIDValue& value) override;
  bool WritePDID(int pdid, const CPDIDValue& value, std::string_view description = {}) override;
  bool WritePDIDByName(std::string_view name, const CPDIDValue& value) override;
  bool ReadFullDescription(int pdid, CPDIDDescription& description) override;
  bool ReadString(int pdid, std::string& text) override;
  bool ReadStringByName(std::string_view name, std::string& text) override;
  bool WriteString(int pdid, std::string_view text) override;
  bool WriteStringByName(std::string_view name, std::string_view text) override;
  bool DisableDrive() override;
  bool EnableDrive() override;
  bool EraseAllMotionTasks(uint32_t& result) override;
  bool GetMotionTask(int taskNumber, CMotionTask& task) override;
  bool SetMotionTask(const CMotionTask& task, WaitCallback callback, void* context) override;
  void SetSingleAttempt() override { CDriveModbusApi::SetSingleAttempt(); }
  bool CheckRange(std::string_view name, const CPDIDValue& value, std::string& message) override;

  // Drive commands beyond the interface.
  bool LoadNV();
  bool SetFactoryDefaults();
  bool GetStatusVariables(StatusVariables& variables);
  // Drops the cached values and descriptions: the drive changed them, or the line to it was lost.
  void ForgetDriveState();
  bool ResetFaultsAndWarnings();
  bool ColdStart();
  // The result is written even when the exchange failed.
  bool GetCommandStatus(uint16_t& result);
  bool StepFunction(int time1, float velocity1, int time2, float velocity2);
  // sampleTimeUs in microseconds; the message carries it in units of 250 µs.
  bool ScopeConfig(int32_t sampleTimeUs, int samples, const ScopeChannelCodes& channelCodes);
  bool ScopeTrigger(int channelCode, float level, int location, int slope);
  bool ScopeRecordStatus(uint16_t& status);
  bool ScopeGetFirstDataPackage(FirstDataPackage& package, WaitCallback callback, void* context);
  // Copies the package's data into data (at most its size); byteCount tells how many came.
  bool ScopeGetNextDataPackage(int16_t& packageNumber, size_t& byteCount, std::span<uint8_t> data,
                               WaitCallback callback, void* context);
  bool ReadListIndices(uint16_t firstIndex, std::vector<uint16_t>& indices);
  bool DownloadFirmwareRequest(uint32_t binFileSize, uint16_t packageCount, WaitCallback callback, void* context);
  bool DownloadFirmwarePackage(uint16_t packageNumber, std::span<const uint8_t> data);
  void AddUnloggedTag(int32_t tag);
  void RemoveUnloggedTag(int32_t tag);
  // The settings' "DoNotLogPollingThreads": whether polling threads stay out of the history.
  void SetPollingUnlogged(bool unlogged) { m_pollingUnlogged.store(unlogged); }
  bool IsPollingUnlogged() const { return m_pollingUnlogged.load(); }

  // The description read from this drive, or one with an empty name.
  const CPDIDDescription& DriveDescription(int pdid) const;
  // Keeps a description known without asking the drive (the fast settings upload).
  void StoreDescription(int pdid, const CPDIDDescription& description);
  // Whether the cache holds this PDID (for tests and diagnostics).
  bool IsCached(int pdid) const;
  static bool IsCachedNumber(int pdid);

  // Pause after a successful "Set motion task": the drive stores the task before it takes
  // the next request.
  static constexpr int kSetMotionTaskPauseMs = 20;

 protected:
  void OnTransaction(std::span<const uint8_t> frame, std::string_view description, int direction,
                     int64_t elapsedUs, int attemptIndex, int status) override;

 private:
  bool Exchange(const DriveRequest& request, std::string_view description = {}, WaitCallback callback = nullptr,
                void* context = nullptr);
  bool ExchangeOptional(const std::optional<DriveRequest>& request, std::string_view description = {});
  bool FailWithoutSending();
  static bool InTable(int pdid) { return pdid >= 1 && pdid < kPdidTableSize; }
  std::span<const uint8_t> Answer() const { return m_answer; }

  std::array<CPDIDValue, kPdidTableSize> m_cache{};
  Waits m_waits;
  std::array<CPDIDDescription, kPdidTableSize> m_descriptions{};
  std::atomic<ITransactionHistory*> m_history{nullptr};
  std::atomic<bool> m_pollingUnlogged{false};
  std::array<uint8_t, kFrameBufferSize> m_answer{};
};

// Held by every polling worker for the run of its thread (panel and status pollers, tracking
// tasks): while the settings keep polling out of the history, the thread's exchanges are not
// recorded, so the history holds what the operator did. Undone at the end, because the
// thread's id goes to some later thread.
class CPollingThreadMark {
 public:
  explicit CPollingThreadMark(CDriveApi& drive);
  ~CPollingThreadMark();
  CPollingThreadMark(const CPollingThreadMark&) = delete;
  CPollingThreadMark& operator=(const CPollingThreadMark&) = delete;

 private:
  CDriveApi& m_drive;
  int32_t m_tag = 0;  // 0: not marked
};

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/DriveBase.h"
#include "params/MotionTask.h"
#include "params/Parameter.h"

class COfflineCollection;

// A drive configuration kept on the computer without a drive attached. It answers the same
// interface as a connected drive, so pages, CNS download and upload work on it unchanged.
class CDriveOffline : public CDriveBase, public CParameter {
 public:
  static constexpr uint32_t kLastNumber = 2000;
  static constexpr uint32_t kMotorNamePdid = 1008;
  static constexpr uint32_t kSmartMotorNamePdid = 1460;
  static constexpr int32_t kNoStringParameter = 160;
  // What a fresh drive's KVP starts at; the table's default suits no motor.
  static constexpr float kFreshKvp = 0.0051f;

  // Filled from the built-in table.
  explicit CDriveOffline(COfflineCollection* owner = nullptr);

  bool Connect() override;
  bool IsOnline() override;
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
  void SetSingleAttempt() override;
  bool CheckRange(std::string_view name, const CPDIDValue& value, std::string& message) override;

  // Every number with a value, ascending, then the motor names that are set: what the file
  // stores.
  std::vector<uint32_t> HeldNumbers() const;
  std::vector<uint16_t> StoredTaskNumbers() const;
  const std::string& Name() const { return m_name; }
  void SetName(std::string_view name);
  // An empty description for numbers outside 1..2000.
  CPDIDDescription StoredDescription(uint32_t number) const;
  void StoreDescription(uint32_t number, const CPDIDDescription& description);

  COfflineCollection* Owner() const { return m_owner; }
  void SetOwner(COfflineCollection* owner) { m_owner = owner; }
  bool IsChanged() const { return m_changed; }
  void ClearChanged() { m_changed = false; }

 private:
  static bool InRange(int pdid) { return pdid >= 1 && pdid <= static_cast<int>(kLastNumber); }
  std::string* StringSlot(int pdid);

  COfflineCollection* m_owner;
  std::array<CPDIDValue, kLastNumber + 1> m_values{};
  std::vector<CPDIDDescription> m_descriptions;
  std::vector<CMotionTask> m_tasks;
  std::string m_motorName;
  std::string m_smartMotorName;
  std::string m_name;
  bool m_changed = false;
};

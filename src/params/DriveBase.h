#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "params/WaitCallback.h"
#include "base/Mutex.h"
#include "params/PDIDDescription.h"
#include "params/PDIDValue.h"

class CMotionTask;

// What every feature works through, for a connected drive and an offline one alike. Every
// operation that makes a transaction leaves its status code as the last status. Callers
// bracket each operation, or each sequence that must not be interleaved, with Lock/Unlock.
class CDriveBase {
 public:
  CDriveBase() = default;
  virtual ~CDriveBase() = default;
  CDriveBase(const CDriveBase&) = delete;
  CDriveBase& operator=(const CDriveBase&) = delete;

  virtual bool Connect() = 0;
  virtual bool IsOnline() = 0;
  // An empty description lets the drive name the exchange itself.
  virtual bool ReadPDID(int pdid, CPDIDValue& value, std::string_view description = {}) = 0;
  virtual bool ReadPDIDByName(std::string_view name, CPDIDValue& value) = 0;
  virtual bool WritePDID(int pdid, const CPDIDValue& value, std::string_view description = {}) = 0;
  virtual bool WritePDIDByName(std::string_view name, const CPDIDValue& value) = 0;
  virtual bool ReadFullDescription(int pdid, CPDIDDescription& description) = 0;
  virtual bool ReadString(int pdid, std::string& text) = 0;
  virtual bool ReadStringByName(std::string_view name, std::string& text) = 0;
  virtual bool WriteString(int pdid, std::string_view text) = 0;
  virtual bool WriteStringByName(std::string_view name, std::string_view text) = 0;
  virtual bool DisableDrive() = 0;
  virtual bool EnableDrive() = 0;
  virtual bool EraseAllMotionTasks(uint32_t& result) = 0;
  virtual bool GetMotionTask(int taskNumber, CMotionTask& task) = 0;
  virtual bool SetMotionTask(const CMotionTask& task, WaitCallback callback, void* context) = 0;
  virtual void SetSingleAttempt() = 0;
  // False with message "<value> is outside of the valid range from <min> to <max>" when the
  // value lies outside the PDID's limits; the message is left alone otherwise.
  virtual bool CheckRange(std::string_view name, const CPDIDValue& value, std::string& message) = 0;

  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }
  bool IsLocked() const { return m_lock.IsHeld(); }

  // Handed to the history with every frame, so it can tell who made the exchange.
  int32_t RecordTag() const { return m_recordTag; }
  void SetRecordTag(int32_t tag) { m_recordTag = tag; }
  int32_t LastStatus() const { return m_lastStatus; }

 protected:
  void SetLastStatus(int32_t status) { m_lastStatus = status; }

 private:
  CMutex m_lock;
  int32_t m_recordTag = 0;
  int32_t m_lastStatus = 0;
};

using CDriveLock = CScopedLock<CDriveBase>;

/*
 * Implements CDriveBase entirely in memory for tests of the report builders. Set and SetString
 * store values keyed by the PDID resolved from a name, and Fail marks PDIDs whose reads must fail.
 * Reads answer from those maps, and each read while IsLocked() is false bumps unlockedReads.
 * Writes of values always succeed into the map, while string writes, enable/disable and
 * motion-task calls all return false.
 */
#pragma once

#include <bit>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comm/StatusCodes.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

// A drive of stored values for the core's report builders: values by name under the table's
// type, reads that fail on request, and a record of reads made without the drive's lock.
class CFakeDrive : public CDriveBase {
 public:
  // The encoding follows the table type: a float is stored as the bit pattern of its
  // single-precision value, and any other type is truncated through int64 to int32, so 3.9 becomes
  // 3.
  void Set(std::string_view name, double value) {
    const int pdid = CParameter::NumberFromName(name);
    const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
    if (type == kTypeFloat) {
      const float f = static_cast<float>(value);
      values[pdid] = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(f));
    } else {
      values[pdid] = CPDIDValue::Make(type, static_cast<int32_t>(static_cast<int64_t>(value)));
    }
  }
  void SetString(std::string_view name, std::string text) { strings[CParameter::NumberFromName(name)] = std::move(text); }
  void Fail(std::string_view name) { failing.insert(CParameter::NumberFromName(name)); }

  bool Connect() override { return true; }
  bool IsOnline() override { return false; }
  // A PDID that is marked failing or was never set returns false with kNoResponse as the last
  // status, and a success sets it back to 0. NoteRead runs first, so failed reads also count
  // toward unlockedReads.
  bool ReadPDID(int pdid, CPDIDValue& value, std::string_view = {}) override {
    NoteRead();
    if (failing.contains(pdid) || !values.contains(pdid)) {
      SetLastStatus(status::kNoResponse);
      return false;
    }
    SetLastStatus(0);
    value = values[pdid];
    return true;
  }
  // Only reads by name are appended to reads; direct ReadPDID calls are not recorded.
  bool ReadPDIDByName(std::string_view name, CPDIDValue& value) override {
    reads.emplace_back(name);
    return ReadPDID(CParameter::NumberFromName(name), value);
  }
  // Stores the value without any range check, replacing whatever was held.
  bool WritePDID(int pdid, const CPDIDValue& value, std::string_view = {}) override {
    values[pdid] = value;
    return true;
  }
  bool WritePDIDByName(std::string_view name, const CPDIDValue& value) override {
    return WritePDID(CParameter::NumberFromName(name), value);
  }
  // Descriptions come from the static parameter table and do not depend on the stored values.
  bool ReadFullDescription(int pdid, CPDIDDescription& description) override {
    description = CParameter::DescribeFromTable(static_cast<uint32_t>(pdid));
    return description.IsPresent();
  }
  // Unlike ReadPDID, this read leaves the last status untouched on both success and failure.
  bool ReadString(int pdid, std::string& text) override {
    NoteRead();
    if (failing.contains(pdid) || !strings.contains(pdid)) return false;
    text = strings[pdid];
    return true;
  }
  bool ReadStringByName(std::string_view name, std::string& text) override {
    return ReadString(CParameter::NumberFromName(name), text);
  }
  bool WriteString(int, std::string_view) override { return false; }
  bool WriteStringByName(std::string_view, std::string_view) override { return false; }
  bool DisableDrive() override { return false; }
  bool EnableDrive() override { return false; }
  bool EraseAllMotionTasks(uint32_t&) override { return false; }
  bool GetMotionTask(int, CMotionTask&) override { return false; }
  bool SetMotionTask(const CMotionTask&, WaitCallback, void*) override { return false; }
  void SetSingleAttempt() override {}
  // Accepts every value, so the builders never see a range rejection from this drive.
  bool CheckRange(std::string_view, const CPDIDValue&, std::string&) override { return true; }

  std::map<int, CPDIDValue> values;
  std::map<int, std::string> strings;
  std::set<int> failing;
  std::vector<std::string> reads;
  int unlockedReads = 0;

 private:
  void NoteRead() {
    if (!IsLocked()) ++unlockedReads;
  }
};

/*
 * Stands in for a drive in rule tests. Reads come from the values map by parameter name, and
 * writes are appended to writes and stored back into values, so later reads see them. Each call of
 * interest leaves a short text in calls, so a test can check the order of calls. Number-based
 * reads and writes turn the number into its name and go through the by-name methods. Tests steer
 * failures through unreadable, failReadsAfter, refuseSet, refuseGet and online, while the string,
 * description and erase calls always fail.
 */
#pragma once

#include <bit>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/DriveBase.h"
#include "params/MotionTask.h"
#include "params/MotionTaskTable.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

// A drive of stored values that records every write, for the rules that talk to a drive.
class CFakeDrive : public CDriveBase {
 public:
  struct Write {
    std::string name;
    CPDIDValue value;
  };

  // SetInt normalises its key through NumberFromName and NameFromNumber, while SetFloat stores the
  // name exactly as passed, so a float must be set under the table's own spelling.
  std::map<std::string, CPDIDValue> values;  // by name as the table spells it
  std::set<std::string> unreadable;
  std::vector<Write> writes;
  std::vector<std::string> calls;  // "disable", "set 5", "get 5", "read PFB"
  CMotionTaskTable tasks;
  std::set<int> refuseSet;   // task numbers whose SetMotionTask fails
  std::set<int> refuseGet;   // task numbers whose GetMotionTask fails
  bool online = true;
  // -1 never fails; 0 fails every read; n > 0 lets n reads past this check before failing, e.g. 2
  // gives two reads and fails the third.
  int failReadsAfter = -1;   // ReadPDID fails from this many reads on

  // The value gets the parameter's own type from TypeFromNumber, so a byte-sized parameter is
  // stored and read back as a byte.
  void SetInt(std::string_view name, int32_t v) {
    const int pdid = CParameter::NumberFromName(name);
    values[std::string(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)))] =
        CPDIDValue::Make(CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)), v);
  }
  void SetFloat(std::string_view name, float v) {
    values[std::string(name)] = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(v));
  }
  std::vector<std::string> WrittenNames() const {
    std::vector<std::string> names;
    for (const auto& w : writes) names.push_back(w.name);
    return names;
  }

  bool Connect() override { return true; }
  bool IsOnline() override { return online; }
  bool ReadPDID(int pdid, CPDIDValue& value, std::string_view = {}) override {
    return ReadPDIDByName(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)), value);
  }
  bool ReadPDIDByName(std::string_view name, CPDIDValue& value) override {
    calls.push_back("read " + std::string(name));
    // The read is logged before this check, so failing reads still appear in calls.
    if (failReadsAfter == 0) return false;
    if (failReadsAfter > 0) --failReadsAfter;
    const auto it = values.find(std::string(name));
    // A missing name and a name in unreadable both fail without touching value.
    if (it == values.end() || unreadable.contains(std::string(name))) return false;
    value = it->second;
    return true;
  }
  bool WritePDID(int pdid, const CPDIDValue& value, std::string_view = {}) override {
    return WritePDIDByName(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)), value);
  }
  bool WritePDIDByName(std::string_view name, const CPDIDValue& value) override {
    writes.push_back({std::string(name), value});
    // Writes never fail and update values, but a name in unreadable still fails reads after being
    // written.
    values[std::string(name)] = value;
    return true;
  }
  bool ReadFullDescription(int, CPDIDDescription&) override { return false; }
  bool ReadString(int, std::string&) override { return false; }
  bool ReadStringByName(std::string_view, std::string&) override { return false; }
  bool WriteString(int, std::string_view) override { return false; }
  bool WriteStringByName(std::string_view, std::string_view) override { return false; }
  bool DisableDrive() override {
    calls.push_back("disable");
    return true;
  }
  bool EnableDrive() override {
    calls.push_back("enable");
    return true;
  }
  bool EraseAllMotionTasks(uint32_t&) override { return false; }
  // A refused number is logged but leaves task untouched; otherwise the task comes from the
  // in-memory table.
  bool GetMotionTask(int n, CMotionTask& task) override {
    calls.push_back("get " + std::to_string(n));
    if (refuseGet.contains(n)) return false;
    task = tasks.Get(n);
    return true;
  }
  bool SetMotionTask(const CMotionTask& task, WaitCallback, void*) override {
    calls.push_back("set " + std::to_string(task.number));
    // A refused task is logged but never reaches the table.
    if (refuseSet.contains(task.number)) return false;
    tasks.Set(task);
    return true;
  }
  void SetSingleAttempt() override { calls.push_back("single"); }
  bool CheckRange(std::string_view, const CPDIDValue&, std::string&) override { return true; }
};

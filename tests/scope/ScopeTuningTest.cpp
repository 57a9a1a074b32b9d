/*
 * Tests the tuning helpers that compute KVP from a bandwidth, apply presets and write single
 * gains. CFloatDrive keeps named float values in a map, counts writes per name, fails writes to
 * one chosen name and describes only KVP, whose limits come from kvpMin and kvpMax; every other
 * call fails or does nothing. SetMotor fills the motor values the KVP calculation reads, with
 * different numbers in the Motor.* and MDB.* pairs so a result shows which pair was used.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

#include "params/DriveBase.h"
#include "params/PDIDDescription.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "scope/ScopeTuning.h"

namespace {

using namespace scope;

// A drive holding float values by name; KVP's description gives its range.
class CFloatDrive : public CDriveBase {
 public:
  // Name to value; reads of a missing name fail, which is how a test removes a motor value.
  std::map<std::string, float> values;
  // Successful writes per name, used to tell how many times KVP was written.
  std::map<std::string, int> writes;
  // Writes to this name return false and change nothing.
  std::string refuse;  // a name whose writes fail
  // KVP's minimum and maximum as its description reports them.
  float kvpMin = 0.001f, kvpMax = 443.0f;

  bool Connect() override { return true; }
  bool IsOnline() override { return true; }
  bool ReadPDID(int, CPDIDValue&, std::string_view) override { return false; }
  bool ReadPDIDByName(std::string_view name, CPDIDValue& value) override {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return false;
    // The float travels as its raw bits, and writes read them back through Float().
    value = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(found->second));
    return true;
  }
  bool WritePDID(int, const CPDIDValue&, std::string_view) override { return false; }
  bool WritePDIDByName(std::string_view name, const CPDIDValue& value) override {
    if (name == refuse) return false;
    values[std::string(name)] = value.Float();
    ++writes[std::string(name)];
    return true;
  }
  bool ReadFullDescription(int pdid, CPDIDDescription& description) override {
    // Only KVP has a description; a request for any other number fails.
    if (pdid != CParameter::NumberFromName("KVP")) return false;
    description.name = "KVP";
    description.type = kTypeFloat;
    description.minimum = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(kvpMin));
    description.maximum = CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(kvpMax));
    return true;
  }
  bool ReadString(int, std::string&) override { return false; }
  bool ReadStringByName(std::string_view, std::string&) override { return false; }
  bool WriteString(int, std::string_view) override { return false; }
  bool WriteStringByName(std::string_view, std::string_view) override { return false; }
  bool DisableDrive() override { return true; }
  bool EnableDrive() override { return true; }
  bool EraseAllMotionTasks(uint32_t&) override { return false; }
  bool GetMotionTask(int, CMotionTask&) override { return false; }
  bool SetMotionTask(const CMotionTask&, WaitCallback, void*) override { return false; }
  void SetSingleAttempt() override {}
  // Every value passes the range check, so only refuse and the description limits can stop a
  // write.
  bool CheckRange(std::string_view, const CPDIDValue&, std::string&) override { return true; }
};

// Motor.Jm and Motor.Kt are both 1 while MDB.Inertia is 4 and MDB.Kt 2, so the two sources give
// different KVP values.
void SetMotor(CFloatDrive& drive, float configured, float commutation) {
  drive.values = {{"Motor.Configured", configured}, {"Commutation.Mode", commutation}, {"Motor.Jm", 1.0f},
                  {"Motor.Kt", 1.0f}, {"MDB.Inertia", 4.0f}, {"MDB.Kt", 2.0f}, {"JRATIO", 0.0f}};
}

TEST(ScopeTuning, KvpFromTheGentleBandwidth) {
  // The first preset's bandwidth must give about 0.0157 with first argument 0 and both motor
  // numbers 1.
  EXPECT_NEAR(KvpForBandwidth(0, 1.0, 1.0, kTuningPresets[0].bandwidthHz), 0.0157, 1e-4);
  // With first argument 2 the result is three times the value for argument 0 at 25 Hz.
  EXPECT_NEAR(KvpForBandwidth(2, 1.0, 1.0, 25), 3 * 0.01570796, 1e-6);
  // A third argument of 0 makes the result 0.
  EXPECT_EQ(KvpForBandwidth(0, 1.0, 0.0, 25), 0.0);
}

// SetKvpFromBandwidth must return the value it wrote, clamped into KVP's described limits.
TEST(ScopeTuning, KvpUsesTheMotorDataByCommutationAndIsClamped) {
  const struct {
    const char* name;
    float configured, commutation, kt;
    float min, max;
    float expected;
  } cases[] = {
      {"Motor.* values", 1, 0, 1.0f, 0.001f, 443, 0.015708f},
      {"configured Quadhall: motor database", 1, 1, 1.0f, 0.001f, 443, 25 * 4e-4f * 6.2831855f / 2},
      {"not configured: Motor.*", 0, 1, 1.0f, 0.001f, 443, 0.015708f},
      {"Kt 0 clamps to the minimum", 1, 0, 0.0f, 0.001f, 443, 0.001f},
      {"above the maximum", 1, 0, 1.0f, 0.001f, 0.01f, 0.01f},
  };
  for (const auto& c : cases) {
    CFloatDrive drive;
    SetMotor(drive, c.configured, c.commutation);
    drive.values["Motor.Kt"] = c.kt;
    drive.kvpMin = c.min;
    drive.kvpMax = c.max;
    const auto kvp = SetKvpFromBandwidth(drive, 25);
    ASSERT_TRUE(kvp.has_value()) << c.name;
    EXPECT_NEAR(*kvp, c.expected, 1e-6) << c.name;
    EXPECT_NEAR(drive.values["KVP"], c.expected, 1e-6) << c.name;
  }
}

// Without JRATIO no KVP is computed, yet the preset still writes its other values and gains.
TEST(ScopeTuning, AMissingMotorValueWritesNoKvpButThePresetGoesOn) {
  CFloatDrive drive;
  SetMotor(drive, 1, 0);
  drive.values.erase("JRATIO");
  // The first field, 0.5, is what the tab writes as KVP.
  TuningGains gains{0.5f, 1, 1, 0};
  AdvancedFilters filters;
  ApplyPreset(drive, kTuningPresets[2], gains, filters);
  // One write in total means SetKvpFromBandwidth wrote nothing.
  EXPECT_EQ(drive.writes["KVP"], 1);  // only the tab's own write of its field
  EXPECT_EQ(drive.values["KVP"], 0.5f);
  EXPECT_EQ(drive.values["ARHPF"], 4000.0f);
  EXPECT_EQ(drive.values["KPP"], 40.0f);
  EXPECT_EQ(gains.kvi, 15.0f);
}

// Applying preset 3 must leave the drive with exactly the values preset 1 leaves.
TEST(ScopeTuning, DefaultIsTheMediumPreset) {
  CFloatDrive medium, fallback;
  SetMotor(medium, 1, 0);
  SetMotor(fallback, 1, 0);
  TuningGains g1, g2;
  AdvancedFilters f1, f2;
  ApplyPreset(medium, kTuningPresets[1], g1, f1);
  ApplyPreset(fallback, kTuningPresets[3], g2, f2);
  EXPECT_EQ(medium.values, fallback.values);
}

// A refused write returns false and keeps the field; a successful one also keeps the field's 12
// rather than taking the drive's earlier 0.
TEST(ScopeTuning, AFailedWriteLeavesTheField) {
  CFloatDrive drive;
  SetMotor(drive, 1, 0);
  drive.refuse = "KVI";
  float field = 7.5f;
  EXPECT_FALSE(WriteTuningValue(drive, "KVI", field));
  EXPECT_EQ(field, 7.5f);
  drive.values["KPP"] = 0;
  float kpp = 12.0f;
  EXPECT_TRUE(WriteTuningValue(drive, "KPP", kpp));
  EXPECT_EQ(kpp, 12.0f);
}

}  // namespace

/*
 * Fakes the drive state seen by the simulated motor. One map holds both the overrides stored by
 * Set and the values written through SetMeasured, and Parameter falls back to the parameter
 * table's default for any number the map lacks. Names become numbers through CParameter, so the
 * name and pdid methods address the same entries. The enabled and mode fields are public so tests
 * can flip them directly.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "sim/SimDriveState.h"

// The rest of the drive as the recorder and the motor see it: parameters start at the
// built-in table's defaults and can be overridden by name; measured values are kept.
class CFakeDriveState : public ISimDriveState {
 public:
  double Parameter(int pdid) const override {
    const auto it = values.find(pdid);
    return it != values.end() ? it->second : TableDefault(pdid);
  }
  void SetMeasured(int pdid, double value) override { values[pdid] = value; }
  bool IsEnabled() const override { return enabled; }
  int OperatingMode() const override { return mode; }

  void Set(std::string_view name, double value) { values[Number(name)] = value; }
  double Get(std::string_view name) const { return Parameter(Number(name)); }

  static int Number(std::string_view name) {
    const int32_t number = CParameter::NumberFromName(name);
    // An unknown name fails the current test but still returns the number, so the caller carries
    // on with it.
    EXPECT_GT(number, 0) << name;
    return number;
  }

  std::map<int, double> values;
  bool enabled = true;
  int mode = 0;

 private:
  // Returns 0.0 for non-positive numbers, numbers Limits rejects and unlisted types. Signed types
  // are cast from the unsigned field, so a stored byte 0xFF reads as -1.
  static double TableDefault(int pdid) {
    if (pdid <= 0) return 0.0;
    const auto number = static_cast<uint32_t>(pdid);
    CPDIDValue value, minimum, maximum;
    if (!CParameter::Limits(number, value, minimum, maximum)) return 0.0;
    switch (value.Type()) {
      case kTypeUnsignedByte:
        return value.Byte();
      case kTypeSignedByte:
        return static_cast<int8_t>(value.Byte());
      case kTypeUnsignedInt16:
        return value.Word();
      case kTypeSignedInt16:
        return static_cast<int16_t>(value.Word());
      case kTypeUnsignedInt32:
        return value.Long();
      case kTypeSignedInt32:
        return static_cast<int32_t>(value.Long());
      case kTypeFloat:
        return value.Float();
      default:
        return 0.0;
    }
  }
};

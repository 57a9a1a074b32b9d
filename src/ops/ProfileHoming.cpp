/*
 * Maps the drive's homing PDIDs to and from the homing page's choice indices, and reads or writes
 * all eight under one hold of the drive's lock. Each pair of mapping functions inverts the other
 * only on the raw values it names. Any other raw value folds into one choice, so a read followed
 * by a write can change the drive's value.
 */
#include "ops/ProfileHoming.h"

#include "params/DriveBase.h"
#include "params/PdidTypes.h"

// NREF 1 gives choice 2 and NREF 3 gives choice 1; any other raw value, such as 0 or 2, gives
// choice 0, which writes back as NREF 0.
int HomingMoveChoiceOfNref(int nref) { return nref == 1 ? 2 : nref == 3 ? 1 : 0; }
int NrefOfHomingMoveChoice(int choice) { return choice == 1 ? 3 : choice == 2 ? 1 : 0; }
int AutoHomeChoiceOf(int autohome) { return autohome == 0 ? 1 : 0; }
int AutoHomeOfChoice(int choice) { return choice == 0 ? 1 : 0; }
// DREF 0 is choice 1 and any nonzero DREF is choice 0, which writes back as 1, so a DREF of 5
// reads as choice 0 and is written as 1.
int DirectionChoiceOf(int dref) { return dref == 0 ? 1 : 0; }
int DrefOfDirectionChoice(int choice) { return choice == 1 ? 0 : 1; }

bool ReadHomingSettings(CDriveBase& drive, HomingSettings& s) {
  CDriveLock lock(drive);
  bool all = true;
  const auto read = [&](std::string_view name, auto&& take) {
    CPDIDValue value;
    // A failed read leaves that field as the caller passed it and clears the result, but the
    // remaining PDIDs are still read.
    if (drive.ReadPDIDByName(name, value))
      take(value);
    else
      all = false;
  };
  read("NREF", [&](const CPDIDValue& v) { s.moveType = HomingMoveChoiceOfNref(v.Byte()); });
  read("AUTOHOME", [&](const CPDIDValue& v) { s.autoHome = AutoHomeChoiceOf(v.Byte()); });
  read("DREF", [&](const CPDIDValue& v) { s.direction = DirectionChoiceOf(v.Byte()); });
  read("NREFMT", [&](const CPDIDValue& v) { s.followUpTask = static_cast<int16_t>(v.Word()); });
  read("ACCR", [&](const CPDIDValue& v) { s.acceleration = static_cast<int32_t>(v.Long()); });
  read("VREF", [&](const CPDIDValue& v) { s.velocity = static_cast<int32_t>(v.Long()); });
  read("DECR", [&](const CPDIDValue& v) { s.deceleration = static_cast<int32_t>(v.Long()); });
  read("ROFFS", [&](const CPDIDValue& v) { s.offset = static_cast<int32_t>(v.Long()); });
  return all;
}

bool WriteHomingSettings(CDriveBase& drive, const HomingSettings& s, std::string& failed) {
  struct Write {
    std::string_view name;
    CPDIDValue value;
  };
  // All values are built before the lock is taken, so the lock covers only the drive exchanges.
  const Write writes[] = {
      {"NREF", CPDIDValue::Make(kTypeUnsignedByte, NrefOfHomingMoveChoice(s.moveType))},
      {"AUTOHOME", CPDIDValue::Make(kTypeUnsignedByte, AutoHomeOfChoice(s.autoHome))},
      {"DREF", CPDIDValue::Make(kTypeUnsignedByte, DrefOfDirectionChoice(s.direction))},
      {"NREFMT", CPDIDValue::Make(kTypeSignedInt16, s.followUpTask)},
      {"ACCR", CPDIDValue::Make(kTypeSignedInt32, s.acceleration)},
      {"VREF", CPDIDValue::Make(kTypeSignedInt32, s.velocity)},
      {"DECR", CPDIDValue::Make(kTypeSignedInt32, s.deceleration)},
      {"ROFFS", CPDIDValue::Make(kTypeSignedInt32, s.offset)},
  };
  CDriveLock lock(drive);
  for (const auto& w : writes) {
    // Writes go in table order and stop at the first refusal; the PDIDs written before it keep
    // their new values on the drive.
    if (drive.WritePDIDByName(w.name, w.value)) continue;
    failed = w.name;
    return false;
  }
  return true;
}

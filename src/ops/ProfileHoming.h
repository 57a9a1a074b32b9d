#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CDriveBase;

// The homing parameters as the "Homing" page shows them: three choices and five numbers.
struct HomingSettings {
  int moveType = 0;   // 0 current position, 1 home switch, 2 home switch then zero mark
  int autoHome = 0;   // 0 auto home upon enabling, 1 not
  int direction = 0;  // 0 positive, 1 negative
  int32_t acceleration = 0;  // ACCR, RPM/s
  int32_t velocity = 0;      // VREF, RPM
  int32_t deceleration = 0;  // DECR, RPM/s
  int32_t offset = 0;        // ROFFS, user units
  int16_t followUpTask = 0;  // NREFMT

  friend bool operator==(const HomingSettings&, const HomingSettings&) = default;
};

// NREF 3 is the switch move, 1 the switch-and-zero-mark move; every other value shows as 0.
int HomingMoveChoiceOfNref(int nref);
int NrefOfHomingMoveChoice(int choice);
int AutoHomeChoiceOf(int autohome);
int AutoHomeOfChoice(int choice);
int DirectionChoiceOf(int dref);
int DrefOfDirectionChoice(int choice);

// Reads every homing PDID under the drive's lock; false (with what was read kept) when one
// read failed.
bool ReadHomingSettings(CDriveBase& drive, HomingSettings& settings);
// Writes every homing PDID under the drive's lock; false at the first refused write, with the
// PDID's name in `failed`.
bool WriteHomingSettings(CDriveBase& drive, const HomingSettings& settings, std::string& failed);

/*
 * Helpers for the jog dialog. They map the dialog's mode choices to and from the drive's OPMODE
 * and read the mode and velocity limits that bound the rate. They also check a typed rate and
 * write the jog, stop and mode values. Each drive exchange takes the drive's lock only for its own
 * duration.
 */
#include "ops/Jog.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "ops/MotionTaskEditing.h"
#include "params/DriveBase.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

constexpr int kDigitalVelocity = 0;
constexpr int kGearing = 4;

struct JogMode {
  int choice;
  int opmode;
};
// Pairs of choice index and drive opmode; both lookups below scan this table.
constexpr JogMode kJogModes[] = {{0, kMotionTaskOpmode}, {1, kDigitalVelocity}, {2, kGearing}};

// A limit as a whole RPM; a value that is no number counts as not read.
std::optional<int> WholeRpm(const CPDIDValue& value) {
  // A value that is not a float is read as a signed 32-bit long. Clamping to ±1e9 before
  // truncation keeps the int cast in range, and truncation goes toward zero: 2999.9 gives 2999 and
  // -12.7 gives -12.
  const double rpm = value.Type() == kTypeFloat ? static_cast<double>(value.Float()) : static_cast<int32_t>(value.Long());
  if (!std::isfinite(rpm)) return std::nullopt;
  return static_cast<int>(std::trunc(std::clamp(rpm, -1e9, 1e9)));
}

}  // namespace

std::string_view OpmodeText(int mode) { return CParameter::OperatingModeText(mode); }

// Each button is offered only when the drive is not already in that mode.
ChangeOpmodeButtons ChangeOpmodeButtonsFor(int mode) { return {mode != kMotionTaskOpmode, mode != kDigitalVelocity}; }

std::optional<int> JogChoiceOfOpmode(int mode) {
  for (const auto& m : kJogModes)
    if (m.opmode == mode) return m.choice;
  return std::nullopt;
}

int OpmodeOfJogChoice(int choice) {
  for (const auto& m : kJogModes)
    if (m.choice == choice) return m.opmode;
  // An unknown choice falls back to motion task mode.
  return kMotionTaskOpmode;
}

JogDriveState ReadJogDriveState(CDriveBase& drive) {
  JogDriveState state;
  CDriveLock lock(drive);
  CPDIDValue value;
  if (drive.ReadPDIDByName("OPMODE", value)) {
    state.opmode = static_cast<int32_t>(value.Long());
    state.opmodeRead = true;
  }
  for (const char* limit : {"VLIMP", "VLIMN"}) {
    if (!drive.ReadPDIDByName(limit, value)) continue;
    const auto rpm = WholeRpm(value);
    // Limits can only lower the rate: with VLIMP at 3000 and VLIMN at 5000 the maximum becomes
    // 3000. A limit that is unread or not a number changes nothing.
    if (rpm && *rpm <= state.maximumRate) state.maximumRate = *rpm;
  }
  return state;
}

int JogRateFromSetting(std::optional<int> stored) {
  return stored && *stored >= 1 && *stored <= kMostJogRate ? *stored : kDefaultJogRate;
}

bool ParseJogRate(std::string_view text, int maximum, int& rate, std::string& message) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no blanks or plus sign and stops at the first non-digit, so "12a" fails
  // because the end pointer stops short; an overflowing number also fails.
  const bool number = !text.empty() && error == std::errc{} && end == text.data() + text.size();
  if (number && value >= 1 && value <= maximum) {
    rate = value;
    return true;
  }
  // A value that parsed but is out of range is shown as its number, and anything else as typed:
  // "0" with a maximum of 3000 gives "0 is outside of the valid range from 1 to 3000".
  message = std::string(number ? std::to_string(value) : std::string(text)) +
            " is outside of the valid range from 1 to " + std::to_string(maximum);
  return false;
}

bool StartJog(CDriveBase& drive, int rate, int direction) {
  // One lock spans the OPMODE read and the writes, so among holders of the lock the mode that was
  // checked is the one the writes meet.
  CDriveLock lock(drive);
  CPDIDValue opmode;
  if (!drive.ReadPDIDByName("OPMODE", opmode)) return false;
  const int mode = static_cast<int32_t>(opmode.Long());
  const int velocity = rate * direction;
  if (mode == kDigitalVelocity) {
    const float rpm = static_cast<float>(velocity);
    // J takes the float's bit pattern: rate 30 and direction -1 write -30.0f.
    return drive.WritePDIDByName("J", CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(rpm)));
  }
  if (mode == kGearing || mode == kMotionTaskOpmode) {
    // MJOG is written only after the VJOG write succeeded.
    return drive.WritePDIDByName("VJOG", CPDIDValue::Make(kTypeSignedInt32, velocity)) &&
           drive.WritePDIDByName("MJOG", CPDIDValue::Make(kTypeUnsignedByte, 1));
  }
  return false;
}

bool StopJog(CDriveBase& drive) {
  CDriveLock lock(drive);
  return drive.WritePDIDByName("STOP", CPDIDValue::Make(kTypeSignedByte, 1));
}

bool WriteJogOpmode(CDriveBase& drive, int choice) {
  CDriveLock lock(drive);
  return drive.WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, OpmodeOfJogChoice(choice)));
}

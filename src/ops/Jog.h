#pragma once

#include <optional>
#include <string>
#include <string_view>

class CDriveBase;

// The operation mode's display text ("Motion Tasks", ..., "Unknown Opmode").
std::string_view OpmodeText(int mode);

// The "Change Operating Mode" dialog's answers.
inline constexpr int kSwitchToDigitalVelocity = 1232;
inline constexpr int kSwitchToMotionTasks = 1233;
struct ChangeOpmodeButtons {
  bool motionTasks;
  bool digitalVelocity;
};
ChangeOpmodeButtons ChangeOpmodeButtonsFor(int mode);

// The jog dialog's mode choices: 0 motion task mode, 1 digital velocity, 2 electronic gearing.
std::optional<int> JogChoiceOfOpmode(int mode);
int OpmodeOfJogChoice(int choice);

inline constexpr int kDefaultJogRate = 30;
inline constexpr int kMostJogRate = 10000;

// What the jog dialog reads when it opens or refreshes.
struct JogDriveState {
  int opmode = 8;              // 8 when unreadable
  bool opmodeRead = false;
  int maximumRate = kMostJogRate;
};
// OPMODE and the lower of VLIMP and VLIMN (truncated), each only when read and not above
// 10000, under the drive's lock.
JogDriveState ReadJogDriveState(CDriveBase& drive);

// A stored "JogRate" is taken when it lies in 1..10000.
int JogRateFromSetting(std::optional<int> stored);
// The typed rate: a whole number in 1..maximum, else the standard range message.
bool ParseJogRate(std::string_view text, int maximum, int& rate, std::string& message);

// One press of "CW" (+1) or "CCW" (-1): reads OPMODE, then writes J (digital velocity) or
// VJOG and MJOG (gearing, motion tasks); nothing with another or an unreadable mode. False
// when nothing was started.
bool StartJog(CDriveBase& drive, int rate, int direction);
// Releasing the button, leaving it or "Stop": STOP = 1.
bool StopJog(CDriveBase& drive);
bool WriteJogOpmode(CDriveBase& drive, int choice);

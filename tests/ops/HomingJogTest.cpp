/*
 * Checks the homing and jog helpers: the mappings between drive values and dialog choices, the
 * order and types of the values written to a CFakeDrive, and how unreadable values fall back or
 * fail. The failing paths also check that the drive's lock is given back.
 */
#include <gtest/gtest.h>

#include "ops/FakeDrive.h"
#include "ops/Jog.h"
#include "ops/ProfileHoming.h"

namespace {

TEST(Homing, NrefMapsToTheMoveChoiceAndBack) {
  struct Case {
    int nref, choice, written;
  };
  // Only NREF 0, 1 and 3 round-trip; 2 and any other value map to choice 0 and are written back as
  // 0.
  for (const auto& c : {Case{0, 0, 0}, Case{1, 2, 1}, Case{3, 1, 3}, Case{2, 0, 0}, Case{7, 0, 0}}) {
    EXPECT_EQ(HomingMoveChoiceOfNref(c.nref), c.choice) << c.nref;
    EXPECT_EQ(NrefOfHomingMoveChoice(HomingMoveChoiceOfNref(c.nref)), c.written) << c.nref;
  }
  // AUTOHOME and DREF are inverted: drive value 0 is choice 1 and 1 is choice 0, and the reverse
  // functions undo this.
  EXPECT_EQ(AutoHomeChoiceOf(0), 1);
  EXPECT_EQ(AutoHomeChoiceOf(1), 0);
  EXPECT_EQ(AutoHomeOfChoice(0), 1);
  EXPECT_EQ(AutoHomeOfChoice(1), 0);
  EXPECT_EQ(DirectionChoiceOf(0), 1);
  EXPECT_EQ(DirectionChoiceOf(1), 0);
  EXPECT_EQ(DrefOfDirectionChoice(1), 0);
  EXPECT_EQ(DrefOfDirectionChoice(0), 1);
}

TEST(Homing, ReadsAndWritesEveryParameterThroughTheDrive) {
  CFakeDrive drive;
  drive.SetInt("NREF", 3);
  drive.SetInt("AUTOHOME", 0);
  drive.SetInt("DREF", 1);
  drive.SetInt("NREFMT", 12);
  drive.SetInt("ACCR", 5000);
  drive.SetInt("VREF", 100);
  drive.SetInt("DECR", 6000);
  drive.SetInt("ROFFS", -4096);
  HomingSettings s;
  ASSERT_TRUE(ReadHomingSettings(drive, s));
  // Values arrive as choices: NREF 3 becomes 1, AUTOHOME 0 becomes 1 and DREF 1 becomes 0, with
  // NREFMT's 12 in the last field.
  EXPECT_EQ(s, (HomingSettings{1, 1, 0, 5000, 100, 6000, -4096, 12}));
  std::string failed;
  ASSERT_TRUE(WriteHomingSettings(drive, s, failed));
  // Writes follow this fixed order, with NREFMT right after the three choice values.
  EXPECT_EQ(drive.WrittenNames(),
            (std::vector<std::string>{"NREF", "AUTOHOME", "DREF", "NREFMT", "ACCR", "VREF", "DECR", "ROFFS"}));
  EXPECT_EQ(drive.writes[0].value.Byte(), 3) << "NREF 3 is written back unchanged";
  EXPECT_EQ(drive.writes[1].value.Byte(), 0);
  EXPECT_EQ(drive.writes[2].value.Byte(), 1);
  // The signed cast shows that -4096 survives as a Long value.
  EXPECT_EQ(static_cast<int32_t>(drive.writes[7].value.Long()), -4096);
  drive.unreadable.insert("VREF");
  // One unreadable parameter fails the whole read.
  EXPECT_FALSE(ReadHomingSettings(drive, s));
  EXPECT_FALSE(drive.IsLocked());
}

TEST(Jog, MaximumRateIsTheLowerVelocityLimit) {
  CFakeDrive drive;
  drive.SetInt("OPMODE", 8);
  drive.SetFloat("VLIMP", 3000.0f);
  drive.SetFloat("VLIMN", 2500.9f);
  const auto state = ReadJogDriveState(drive);
  // The lower of VLIMP 3000 and VLIMN 2500.9 is taken and truncated to 2500.
  EXPECT_EQ(state.maximumRate, 2500);
  EXPECT_EQ(state.opmode, 8);
  int rate = 0;
  std::string message;
  EXPECT_FALSE(ParseJogRate("2600", state.maximumRate, rate, message));
  EXPECT_EQ(message, "2600 is outside of the valid range from 1 to 2500");
  // Zero, empty, fractional, non-numeric and negative texts are all refused.
  for (const char* bad : {"0", "", "12.5", "abc", "-3"}) EXPECT_FALSE(ParseJogRate(bad, 2500, rate, message)) << bad;
  EXPECT_TRUE(ParseJogRate("2500", 2500, rate, message));
  EXPECT_EQ(rate, 2500);

  drive.SetFloat("VLIMP", 20000.0f);
  drive.unreadable = {"VLIMN", "OPMODE"};
  const auto fallback = ReadJogDriveState(drive);
  // With VLIMN unreadable, VLIMP alone gives 20000, above the cap of 10000.
  EXPECT_EQ(fallback.maximumRate, 10000) << "a limit above 10000 leaves the maximum";
  EXPECT_EQ(fallback.opmode, 8) << "an unreadable mode counts as motion task mode";
}

TEST(Jog, StoredRateOutsideTheRangeFallsBackTo30) {
  // A missing setting, 0 and 10001 all lie outside 1 to 10000 and give 30; both ends of the range
  // are kept.
  EXPECT_EQ(JogRateFromSetting(std::nullopt), 30);
  EXPECT_EQ(JogRateFromSetting(0), 30);
  EXPECT_EQ(JogRateFromSetting(10001), 30);
  EXPECT_EQ(JogRateFromSetting(10000), 10000);
  EXPECT_EQ(JogRateFromSetting(1), 1);
}

TEST(Jog, PressWritesByModeAndReleaseStops) {
  CFakeDrive drive;
  drive.SetInt("OPMODE", 8);
  ASSERT_TRUE(StartJog(drive, 50, -1));
  // In mode 8 the signed rate goes to VJOG before 1 goes to MJOG; direction -1 turns 50 into -50.
  ASSERT_EQ(drive.WrittenNames(), (std::vector<std::string>{"VJOG", "MJOG"}));
  EXPECT_EQ(static_cast<int32_t>(drive.writes[0].value.Long()), -50);
  EXPECT_EQ(drive.writes[1].value.Byte(), 1);
  ASSERT_TRUE(StopJog(drive));
  EXPECT_EQ(drive.writes.back().name, "STOP");
  EXPECT_EQ(drive.writes.back().value.Byte(), 1);

  drive.writes.clear();
  drive.SetInt("OPMODE", 0);
  ASSERT_TRUE(StartJog(drive, 30, 1));
  // In mode 0 a single float J carries the rate.
  ASSERT_EQ(drive.WrittenNames(), (std::vector<std::string>{"J"}));
  EXPECT_EQ(drive.writes[0].value.Type(), kTypeFloat);
  EXPECT_FLOAT_EQ(drive.writes[0].value.Float(), 30.0f);

  drive.writes.clear();
  drive.SetInt("OPMODE", 2);
  // Mode 2 and an unreadable mode both refuse without writing anything.
  EXPECT_FALSE(StartJog(drive, 30, 1));
  drive.unreadable.insert("OPMODE");
  EXPECT_FALSE(StartJog(drive, 30, 1));
  EXPECT_TRUE(drive.writes.empty());
  EXPECT_FALSE(drive.IsLocked());
}

TEST(Jog, ModeChoices) {
  // Modes 8, 0 and 4 are choices 0, 1 and 2; any other mode has no choice.
  EXPECT_EQ(JogChoiceOfOpmode(8), 0);
  EXPECT_EQ(JogChoiceOfOpmode(0), 1);
  EXPECT_EQ(JogChoiceOfOpmode(4), 2);
  EXPECT_EQ(JogChoiceOfOpmode(2), std::nullopt) << "the jog buttons stay disabled until a mode is chosen";
  CFakeDrive drive;
  ASSERT_TRUE(WriteJogOpmode(drive, 2));
  EXPECT_EQ(drive.writes.back().name, "OPMODE");
  // Choice 2 is written back as OPMODE 4, the reverse of JogChoiceOfOpmode.
  EXPECT_EQ(drive.writes.back().value.Long(), 4u);
}

TEST(ChangeOpmode, OffersOnlyTheOtherModes) {
  // Each mode offers only the button for the other mode.
  EXPECT_FALSE(ChangeOpmodeButtonsFor(8).motionTasks);
  EXPECT_TRUE(ChangeOpmodeButtonsFor(8).digitalVelocity);
  EXPECT_TRUE(ChangeOpmodeButtonsFor(0).motionTasks);
  EXPECT_FALSE(ChangeOpmodeButtonsFor(0).digitalVelocity);
  EXPECT_EQ(OpmodeText(8), "Motion Tasks");
  EXPECT_EQ(OpmodeText(7), "Unknown Opmode");
}

}  // namespace

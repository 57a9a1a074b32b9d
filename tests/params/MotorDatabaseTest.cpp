/*
 * Tests the built-in motor table and CMotorDatabase, which holds the 76 built-in rotary motors
 * plus user rotary and linear motors. The database writes the user motors as XML and reads them
 * back, starting each motor from default values. Saving moves the current file into numbered
 * backups. A damaged file is refused on load, and saving over it is refused as well unless the
 * second Save flag is set, in which case the damaged text becomes backup 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/AtomicFile.h"
#include "params/MotorDatabase.h"
#include "params/MotorTable.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces XXXXXX with a unique name and creates the folder. The destructor removes it and
// ignores errors.
class CTempFolder {
 public:
  CTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "z520-motors-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~CTempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// ReadWholeFile returns true on failure, so an unreadable file gives a marker text that no
// expected text matches.
std::string FileText(const fs::path& path) {
  std::string text;
  return ReadWholeFile(path, text) ? std::string("<unreadable>") : text;
}

// Lookup ignores case, and an unknown name falls back to the first row, RKX11B. IsBuiltInMotorName
// needs the whole name, so "RKX74" is refused.
TEST(MotorTable, LookupIgnoresCaseAndFallsBackToTheFirstRow) {
  EXPECT_STREQ(MotorRowOf("rkx42g").name, "RKX42G");
  EXPECT_FLOAT_EQ(MotorRowOf("rkx42g").kt, 0.74f);
  EXPECT_STREQ(MotorRowOf("RKX99Z").name, "RKX11B");
  EXPECT_TRUE(IsBuiltInMotorName("rkx74l"));
  EXPECT_FALSE(IsBuiltInMotorName("RKX74"));
}

// The fourth character of the name is the series digit. RKX42G has series 4, so 5 pole pairs and
// 640; RKX11B has series 1, so 3 pole pairs and 320.
TEST(MotorTable, RowsFollowTheSeriesRules) {
  ASSERT_EQ(MotorRows().size(), 76u);
  EXPECT_EQ(MotorRowNames().back(), "RKX74L");
  for (const MotorRow& row : MotorRows()) {
    const int series = row.name[3] - '0';
    EXPECT_EQ(row.polePairs, series <= 2 ? 3 : series == 3 ? 4 : 5) << row.name;
    EXPECT_EQ(row.maxBusVoltage, series == 1 ? 320 : 640) << row.name;
    EXPECT_GT(row.kt, 0.0f) << row.name;
    EXPECT_GT(row.ipeak, row.ics) << row.name;
    EXPECT_GT(row.resistance, 0.0f) << row.name;
    EXPECT_EQ(row.reserved, 0u) << row.name;
  }
}

// The folder is never used here, since ToXml touches no file. Fields left unset are written with
// their defaults, floats with six decimals and counts as whole numbers.
TEST(MotorDatabase, WritesUserMotorsInTheFileLayout) {
  CMotorDatabase database("/nonexistent", 1);
  RotaryMotor rotary;
  rotary.name = "My Rotary";
  rotary.ke = 10.2f;
  rotary.commutationOffset = -30;
  ASSERT_TRUE(database.AddRotary(rotary));
  LinearMotor linear;
  linear.name = "Lin";
  linear.poleSpacing = 32.5f;
  ASSERT_TRUE(database.AddLinear(linear));
  EXPECT_EQ(database.ToXml(),
            "<?xml version=\"1.0\" ?>\n"
            "<!-- User defined motors to be used with Z520 OC tools. -->\n"
            "<Motors>\n"
            "    <RotaryMotor name=\"My Rotary\">\n"
            "        <Ke value=\"10.200000\" />\n"
            "        <Kt value=\"0.950000\" />\n"
            "        <Inertia value=\"2.500000\" />\n"
            "        <Inductance value=\"9.000000\" />\n"
            "        <Resistance value=\"2.400000\" />\n"
            "        <PoleCount value=\"5\" />\n"
            "        <Ics value=\"4.800000\" />\n"
            "        <Ipeak value=\"19.000000\" />\n"
            "        <ThermalTime value=\"20.000000\" />\n"
            "        <MaxBusVoltage value=\"640\" />\n"
            "        <CommOff value=\"-30\" />\n"
            "    </RotaryMotor>\n"
            "    <LinearMotor name=\"Lin\">\n"
            "        <Ke value=\"60.000000\" />\n"
            "        <CoilingWeight value=\"0.000000\" />\n"
            "        <Inductance value=\"9.000000\" />\n"
            "        <EncoderResolution value=\"0.000000\" />\n"
            "        <PoleSpacing value=\"32.500000\" />\n"
            "        <Ics value=\"4.800000\" />\n"
            "        <ThermalTime value=\"20.000000\" />\n"
            "        <MaxBusVoltage value=\"640\" />\n"
            "    </LinearMotor>\n"
            "</Motors>\n");
}

// Each motor read from the XML starts from the defaults. A bad number such as "abc" keeps the
// default, 4.5 for PoleCount becomes 5, and unknown elements are skipped. The rotary motor without
// a name is dropped, so the count is 76 plus one, and the user motor's index is 76.
TEST(MotorDatabase, ReadingStartsFromTheDefaults) {
  CMotorDatabase database("/nonexistent", 1);
  std::string message;
  ASSERT_TRUE(database.FromXml("<Motors>"
                               "<RotaryMotor name=\"NoKt\"><Ke value=\"12.5\"/><PoleCount value=\"4.5\"/>"
                               "<Ics value=\"abc\"/><Unknown value=\"1\"/></RotaryMotor>"
                               "<RotaryMotor><Ke value=\"1\"/></RotaryMotor>"
                               "<LinearMotor name=\"L\"><PoleSpacing value=\"12.75\"/><MaxBusVoltage value=\"320\"/></LinearMotor>"
                               "<Other name=\"x\"/></Motors>",
                               message));
  ASSERT_EQ(database.RotaryMotors().size(), 77u);
  const RotaryMotor& read = database.RotaryMotors().back();
  EXPECT_EQ(read.name, "NoKt");
  EXPECT_FALSE(read.builtIn);
  EXPECT_FLOAT_EQ(read.ke, 12.5f);
  EXPECT_FLOAT_EQ(read.kt, 0.95f);
  EXPECT_EQ(read.poleCount, 5);
  EXPECT_FLOAT_EQ(read.ics, 4.8f);
  ASSERT_EQ(database.LinearMotors().size(), 1u);
  EXPECT_FLOAT_EQ(database.LinearMotors()[0].poleSpacing, 12.75f);
  EXPECT_EQ(database.LinearMotors()[0].maxBusVoltage, 320);
  EXPECT_EQ(database.IndexOfRotary("nokt"), 76);
  // Rotary and linear motors are searched separately.
  EXPECT_EQ(database.IndexOfLinear("nokt"), -1);
}

// The chosen fractions are exact in binary, so the six-decimal text restores them exactly. Only
// user motors are saved, so the loaded database again has just the 76 built-in rotary motors.
TEST(MotorDatabase, LinearMotorsRoundTripThroughTheFile) {
  CTempFolder folder;
  CMotorDatabase saved(folder.Path(), 2);
  LinearMotor linear;
  linear.name = "Lin 1";
  linear.ke = 33.25f;
  linear.coilingWeight = 1.5f;
  linear.encoderResolution = 0.5f;
  linear.poleSpacing = 30.125f;
  linear.maxBusVoltage = 320;
  ASSERT_TRUE(saved.AddLinear(linear));
  std::string message;
  ASSERT_TRUE(saved.Save(false, false, message)) << message;
  CMotorDatabase loaded(folder.Path(), 2);
  ASSERT_TRUE(loaded.Load(message)) << message;
  ASSERT_EQ(loaded.LinearMotors().size(), 1u);
  const LinearMotor& read = loaded.LinearMotors()[0];
  EXPECT_EQ(read.name, "Lin 1");
  EXPECT_FLOAT_EQ(read.ke, 33.25f);
  EXPECT_FLOAT_EQ(read.coilingWeight, 1.5f);
  EXPECT_FLOAT_EQ(read.encoderResolution, 0.5f);
  EXPECT_FLOAT_EQ(read.poleSpacing, 30.125f);
  EXPECT_EQ(read.maxBusVoltage, 320);
  EXPECT_EQ(loaded.RotaryMotors().size(), 76u);
}

// Names must be unique ignoring case, across rotary and linear motors, and must not be empty.
// Built-in motors cannot be deleted or replaced; the user motor at index 76 can.
TEST(MotorDatabase, NamesMustBeFreeAndBuiltInMotorsStay) {
  CMotorDatabase database("/nonexistent", 1);
  RotaryMotor motor;
  motor.name = "rkx42g";
  EXPECT_FALSE(database.AddRotary(motor));
  motor.name = "";
  EXPECT_FALSE(database.AddRotary(motor));
  motor.name = "Mine";
  EXPECT_TRUE(database.AddRotary(motor));
  LinearMotor linear;
  linear.name = "MINE";
  EXPECT_FALSE(database.AddLinear(linear));
  EXPECT_FALSE(database.DeleteRotary(0));
  EXPECT_FALSE(database.ReplaceRotary(0, motor));
  motor.ke = 1.0f;
  EXPECT_TRUE(database.ReplaceRotary(76, motor));
  EXPECT_TRUE(database.DeleteRotary(76));
  EXPECT_EQ(database.IndexOfRotary("Mine"), -1);
}

// Each round adds one motor, saves and deletes it again, so each save holds only that motor. After
// ten saves with nine backups, backup 1 holds save 9, backup 9 holds save 1 and there is no backup
// 10.
TEST(MotorDatabase, TenthSaveDropsTheOldestBackup) {
  CTempFolder folder;
  CMotorDatabase database(folder.Path(), 9);
  RotaryMotor motor;
  for (int save = 1; save <= 10; ++save) {
    motor.name = "save " + std::to_string(save);
    ASSERT_TRUE(database.AddRotary(motor));
    std::string message;
    ASSERT_TRUE(database.Save(false, false, message)) << message;
    ASSERT_TRUE(database.DeleteRotary(76));
  }
  EXPECT_NE(FileText(database.CurrentPath()).find("save 10"), std::string::npos);
  // The quote after "save 1" keeps "save 10" from matching.
  EXPECT_NE(FileText(database.BackupPath(9)).find("save 1\""), std::string::npos);
  EXPECT_NE(FileText(database.BackupPath(1)).find("save 9"), std::string::npos);
  EXPECT_FALSE(fs::exists(database.BackupPath(10)));
}

// The load fails, the message names the file and the built-in motors remain. Saving without the
// second flag leaves the damaged file untouched; with it, the damaged text moves to backup 1.
TEST(MotorDatabase, DamagedFileIsRefusedAndKept) {
  CTempFolder folder;
  CMotorDatabase database(folder.Path(), 2);
  const std::string damaged = "<?xml version=\"1.0\" ?>\n<Motors>\n    <RotaryMotor name=\"A\">\n        <Ke va";
  std::ofstream(database.CurrentPath(), std::ios::binary) << damaged;
  std::string message;
  EXPECT_FALSE(database.Load(message));
  EXPECT_NE(message.find("MotorsDataBase.xml"), std::string::npos) << message;
  EXPECT_EQ(database.RotaryMotors().size(), 76u);
  EXPECT_FALSE(database.Save(true, false, message));
  EXPECT_EQ(FileText(database.CurrentPath()), damaged);
  EXPECT_TRUE(database.Save(true, true, message)) << message;
  EXPECT_EQ(FileText(database.BackupPath(1)), damaged);
}

TEST(MotorDatabase, TruncatedFileYieldsTheMotorsBeforeTheDamage) {
  CTempFolder folder;
  CMotorDatabase saved(folder.Path(), 2);
  RotaryMotor rotary;
  rotary.name = "R1";
  ASSERT_TRUE(saved.AddRotary(rotary));
  LinearMotor linear;
  linear.name = "L1";
  ASSERT_TRUE(saved.AddLinear(linear));
  linear.name = "L2";
  ASSERT_TRUE(saved.AddLinear(linear));
  const std::string whole = saved.ToXml();
  // The file is cut 60 characters into the L2 motor.
  const std::string truncated = whole.substr(0, whole.find("<LinearMotor name=\"L2\"") + 60);
  std::ofstream(saved.CurrentPath(), std::ios::binary) << truncated;
  CMotorDatabase loaded(folder.Path(), 2);
  std::string message;
  // R1 and L1 are kept, L2 is dropped and the message says so. The file still counts as damaged,
  // so saving without the second flag leaves it unchanged.
  EXPECT_FALSE(loaded.Load(message));
  EXPECT_NE(message.find("dropped"), std::string::npos) << message;
  EXPECT_EQ(loaded.IndexOfRotary("R1"), 76);
  ASSERT_EQ(loaded.LinearMotors().size(), 1u);
  EXPECT_EQ(loaded.LinearMotors()[0].name, "L1");
  EXPECT_FALSE(loaded.Save(true, false, message));
  EXPECT_EQ(FileText(loaded.CurrentPath()), truncated);
}

}  // namespace

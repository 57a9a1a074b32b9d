/*
 * Checks how the main settings are loaded from and written to a CSettingsFile. It covers
 * validation or clamping of each key, the accepted extra PDID numbers, and in-place edits of
 * hand-written lines. It also covers the order in which keys are appended to an empty file, keys
 * that are read but never written, and what the third argument of ExchangeMainSettings does. A
 * full round trip through a file on disk and the CommPortDevice mapping come last. In
 * ExchangeMainSettings, the second argument true writes settings into the file and false reads
 * them from it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/MainSettings.h"
#include "app/PortDeviceSettings.h"
#include "app/SettingsFile.h"
#include "app/TempFolder.h"
#include "common/CaseName.h"

namespace {

// The file has no path, so it can be read and edited but not saved.
CSettingsFile FromText(std::string_view content) {
  CSettingsFile file;
  file.LoadText(content);
  return file;
}

// Cuts the key out of each line that ParseSettingsLine accepts, in file order; comments and blank
// lines yield nothing.
std::vector<std::string> KeysInOrder(const CSettingsFile& file) {
  std::vector<std::string> keys;
  for (const auto& line : file.Lines())
    if (const auto parts = ParseSettingsLine(line)) keys.push_back(line.substr(parts->keyColumn, parts->keyLength));
  return keys;
}

// A missing file loads the template, and its empty values leave every setting at its default.
TEST(MainSettings, TemplateWithEmptyValuesKeepsTheDefaults) {
  CSettingsFile file;
  TempFolder folder;
  ASSERT_EQ(file.Load(folder / "missing.INI"), CSettingsFile::LoadResult::TemplateFileMissing);
  EXPECT_EQ(LoadMainSettings(file), CMainSettings{});
}

// --- Validators and ranges -----------------------------------------------------------------

using Value = std::variant<int, bool, double>;

// One key line, a reader for the field it sets, and the value expected after loading and Clamp.
struct LoadCase {
  std::string_view line;
  std::function<Value(const CMainSettings&)> read;
  Value expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class LoadOneKey : public testing::TestWithParam<LoadCase> {};

// Each case is named after its line through CaseName.
std::string LoadCaseName(const testing::TestParamInfo<LoadCase>& info) { return CaseName(info.param.line); }

// Each key is loaded over settings that differ from the defaults, so an ignored value shows.
TEST_P(LoadOneKey, ValidatesOrClamps) {
  const auto& c = GetParam();
  auto file = FromText(std::string(c.line) + "\n");
  CMainSettings settings;
  // A rejected value leaves these; for example, "CommPort = 41" still reads 2.
  settings.commPort = 2;
  settings.baudRate = 9600;
  settings.modbusAddress = 2;
  settings.commportRetries = 2;
  // Reads every group; Clamp follows, so expected values are the ones left after clamping.
  settings.ExchangeMainSettings(file, false, false);
  settings.Clamp();
  EXPECT_EQ(c.read(settings), c.expected) << c.line;
}

Value Port(const CMainSettings& s) { return s.commPort; }
Value Baud(const CMainSettings& s) { return s.baudRate; }
Value Address(const CMainSettings& s) { return s.modbusAddress; }
Value Retries(const CMainSettings& s) { return s.commportRetries; }
Value History(const CMainSettings& s) { return s.showHistory; }
Value SaveNV(const CMainSettings& s) { return s.saveNVDuration; }
Value SaveNVTimeout(const CMainSettings& s) { return s.saveNVTimeoutDuration; }
Value ColdStart(const CMainSettings& s) { return s.coldStartDuration; }
Value Restore(const CMainSettings& s) { return s.restoreFactoryDefaultsDuration; }
Value Erase(const CMainSettings& s) { return s.eraseAllMotionTasksDuration; }
Value TaskDelay(const CMainSettings& s) { return s.setMotionTaskDelay; }
Value PackageDelay(const CMainSettings& s) { return s.getNextDataPkgDelay; }
Value FirmwareDelay(const CMainSettings& s) { return s.downloadFWRequestDelay; }
Value Backups(const CMainSettings& s) { return s.numberBackupLevels; }

// Out-of-range numbers are rejected and keep the old value: CommPort 41 and 0 keep 2, and BaudRate
// 19201 keeps 9600. The non-number "x" for ModbusAddress gives 0 instead.
INSTANTIATE_TEST_SUITE_P(
    Validators, LoadOneKey,
    testing::Values(LoadCase{"CommPort = 40", Port, 40}, LoadCase{"CommPort = 41", Port, 2},
                    LoadCase{"CommPort = 0", Port, 2}, LoadCase{"CommPort = COM3", Port, 2},
                    LoadCase{"BaudRate = 38400", Baud, 38400}, LoadCase{"BaudRate = 19201", Baud, 9600},
                    LoadCase{"ModbusAddress = 4", Address, 4}, LoadCase{"ModbusAddress = 9", Address, 2},
                    LoadCase{"ModbusAddress = -1", Address, 2}, LoadCase{"ModbusAddress = x", Address, 0},
                    LoadCase{"CommportRetries = 5", Retries, 5}, LoadCase{"CommportRetries = 6", Retries, 2},
                    LoadCase{"CommportRetries = 0", Retries, 2}),
    LoadCaseName);

// Accepts yes, 1 and ON in any case as true; 2 and no read as false.
INSTANTIATE_TEST_SUITE_P(
    Flags, LoadOneKey,
    testing::Values(LoadCase{"ShowHistory = yes", History, true}, LoadCase{"ShowHistory = 1", History, true},
                    LoadCase{"ShowHistory = ON", History, true}, LoadCase{"ShowHistory = 2", History, false},
                    LoadCase{"ShowHistory = no", History, false}),
    LoadCaseName);

// These keys are clamped to the nearest bound rather than rejected: SaveNVDuration 100 gives 80
// and 10 gives 30, while 45.5 passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LoadOneKey,
    testing::Values(LoadCase{"SaveNVDuration = 100", SaveNV, 80.0}, LoadCase{"SaveNVDuration = 10", SaveNV, 30.0},
                    LoadCase{"SaveNVDuration = 45.5", SaveNV, 45.5},
                    LoadCase{"SaveNVTimeoutDuration = 20", SaveNVTimeout, 12.0},
                    LoadCase{"SaveNVTimeoutDuration = 1", SaveNVTimeout, 4.0},
                    LoadCase{"ColdStartDuration = 1", ColdStart, 2.0},
                    LoadCase{"ColdStartDuration = 25", ColdStart, 20.0},
                    LoadCase{"RestoreFactoryDefaultsDuration = 0.1", Restore, 0.5},
                    LoadCase{"RestoreFactoryDefaultsDuration = 9", Restore, 8.0},
                    LoadCase{"EraseAllMotionTasksDuration = 15", Erase, 14.0},
                    LoadCase{"EraseAllMotionTasksDuration = 5", Erase, 6.0},
                    LoadCase{"SetMotionTaskDelay = 50", TaskDelay, 200},
                    LoadCase{"SetMotionTaskDelay = 5000", TaskDelay, 1000},
                    LoadCase{"SetMotionTaskDelay = 700", TaskDelay, 700},
                    LoadCase{"GetNextDataPkgDelay = 1000", PackageDelay, 400},
                    LoadCase{"GetNextDataPkgDelay = 0", PackageDelay, 100},
                    LoadCase{"DownloadFWRequestDelay = 5000", FirmwareDelay, 10000},
                    LoadCase{"DownloadFWRequestDelay = 99999", FirmwareDelay, 30000},
                    LoadCase{"NumberBackupLevels = 0", Backups, 1}, LoadCase{"NumberBackupLevels = 12", Backups, 9},
                    LoadCase{"NumberBackupLevels = 4", Backups, 4}),
    LoadCaseName);

// 2001 and 0 are dropped, and the kept numbers come out ascending, not in file order.
TEST(MainSettings, PDIDListAcceptsTheSelectableNumbersOnly) {
  auto file = FromText("ExtraPDIDs001 = 2001\nExtraPDIDs002 = 2000\nExtraPDIDs003 = 1\nExtraPDIDs004 = 0\n");
  EXPECT_EQ(LoadMainSettings(file).extraPDIDs, (std::vector<int>{1, 2000}));
}

// --- Hand-edited files ------------------------------------------------------------------------

TEST(MainSettings, HandEditedLineIsReadAndOnlyItsValueReplaced) {
  // The lower-case key with a trailing comment is read. Writing replaces only the value, keeping
  // the key's case, spacing, comment and the other lines.
  auto file = FromText("; my settings\ncommport=7 ; the USB adapter\nBaudRate = 19200\n");
  auto settings = LoadMainSettings(file);
  EXPECT_EQ(settings.commPort, 7);
  settings.commPort = 8;
  settings.ExchangeMainSettings(file, true, false);
  EXPECT_EQ(file.Lines()[0], "; my settings");
  EXPECT_EQ(file.Lines()[1], "commport=8 ; the USB adapter");
  EXPECT_EQ(file.Lines()[2], "BaudRate = 19200");
}

TEST(MainSettings, FirstOfTwoLinesWithTheSameKeyWins) {
  // The first line is read and rewritten; the duplicate below it is left as it was.
  auto file = FromText("CommPort = 3\nCommPort = 5\n");
  auto settings = LoadMainSettings(file);
  EXPECT_EQ(settings.commPort, 3);
  settings.commPort = 9;
  settings.ExchangeMainSettings(file, true, false);
  EXPECT_EQ(file.Lines()[0], "CommPort = 9");
  EXPECT_EQ(file.Lines()[1], "CommPort = 5");
}

// --- Exchange order and groups ----------------------------------------------------------------

TEST(MainSettings, SaveIntoAnEmptyFileAppendsTheKeysInExchangeOrder) {
  // The two extra PDIDs become ExtraPDIDs001 and ExtraPDIDs002, numbered in three digits by
  // position. The read-only keys do not appear.
  CSettingsFile file;
  file.LoadText("");
  CMainSettings settings;
  settings.extraPDIDs = {12, 7};
  settings.ExchangeMainSettings(file, true, false);
  const std::vector<std::string> expected = {
      "MainWindowX", "MainWindowY", "MainWindowWidth", "MainWindowHeight", "CommPort", "BaudRate",
      "ModbusAddress", "LineEcho", "OpenDirectory", "SaveDirectory", "ShowHistory", "SetFactoryDefaultsAlsoClearsMTs",
      "SetFactoryDefaultsAlsoSaveNV", "SetFactoryDefaultsAlsoColdStart", "ColdStartAlsoSaveNV", "SaveNVDuration",
      "SaveNVTimeoutDuration", "ColdStartDuration", "RestoreFactoryDefaultsDuration", "EraseAllMotionTasksDuration",
      "ExtraPDIDs001", "ExtraPDIDs002", "PacketDecodeShow", "UseFastDriveUpload", "DoNotLogPollingThreads",
      "SetMotionTaskDelay", "GetNextDataPkgDelay", "DownloadFWRequestDelay"};
  EXPECT_EQ(KeysInOrder(file), expected);
}

TEST(MainSettings, ReadOnlyKeysAreLoadedButNeverWritten) {
  // These four keys are loaded, but a write keeps their file values and never adds them to a file
  // that lacks them.
  auto file = FromText(
      "AllowMotorDatabaseEditor = yes\nForcePortDefined = 1\nCommportRetries = 4\nNumberBackupLevels = 5\n");
  auto settings = LoadMainSettings(file);
  EXPECT_TRUE(settings.allowMotorDatabaseEditor);
  EXPECT_TRUE(settings.forcePortDefined);
  EXPECT_EQ(settings.commportRetries, 4);
  EXPECT_EQ(settings.numberBackupLevels, 5);

  settings.allowMotorDatabaseEditor = false;
  settings.commportRetries = 1;
  settings.numberBackupLevels = 2;
  settings.ExchangeMainSettings(file, true, false);
  EXPECT_EQ(file.GetValue("AllowMotorDatabaseEditor"), "yes");
  EXPECT_EQ(file.GetValue("CommportRetries"), "4");
  EXPECT_EQ(file.GetValue("NumberBackupLevels"), "5");

  CSettingsFile empty;
  empty.LoadText("");
  settings.ExchangeMainSettings(empty, true, false);
  for (const auto key : {"AllowMotorDatabaseEditor", "ForcePortDefined", "CommportRetries", "NumberBackupLevels"})
    EXPECT_FALSE(empty.GetValue(key)) << key;
}

TEST(MainSettings, SkippingTheWindowGroupLeavesItsKeysAlone) {
  // With the third argument true, CommPort, SaveNVDuration and ExtraPDIDs stay unread (0, 53.0 and
  // empty), but SetMotionTaskDelay is still read.
  auto file = FromText("CommPort = 7\nSaveNVDuration = 40\nExtraPDIDs001 = 5\nSetMotionTaskDelay = 500\n");
  CMainSettings settings;
  settings.ExchangeMainSettings(file, false, true);
  EXPECT_EQ(settings.commPort, 0);
  EXPECT_EQ(settings.saveNVDuration, 53.0);
  EXPECT_TRUE(settings.extraPDIDs.empty());
  EXPECT_EQ(settings.setMotionTaskDelay, 500);

  settings.commPort = 9;
  settings.setMotionTaskDelay = 600;
  // A write with the same flag leaves the same keys unchanged in the file and writes the rest.
  settings.ExchangeMainSettings(file, true, true);
  EXPECT_EQ(file.GetValue("CommPort"), "7");
  EXPECT_EQ(file.GetValue("ExtraPDIDs001"), "5");
  EXPECT_EQ(file.GetValue("SetMotionTaskDelay"), "600");
}

TEST(MainSettings, EveryWrittenSettingRoundTripsThroughTheFile) {
  // Every written field gets a value inside the ranges tested above, so loading it back must give
  // an equal object.
  TempFolder folder;
  const auto path = folder / "z520octools.INI";
  CSettingsFile file;
  file.Load(path);
  CMainSettings saved;
  saved.mainWindowX = 10;
  saved.mainWindowY = 20;
  saved.mainWindowWidth = 800;
  saved.mainWindowHeight = 600;
  saved.commPort = 17;
  saved.baudRate = 19200;
  saved.modbusAddress = 3;
  saved.openDirectory = "/home/me/open";
  saved.saveDirectory = "/home/me/save";
  saved.showHistory = true;
  saved.setFactoryDefaultsAlsoClearsMTs = true;
  saved.setFactoryDefaultsAlsoSaveNV = true;
  saved.setFactoryDefaultsAlsoColdStart = true;
  saved.coldStartAlsoSaveNV = true;
  saved.saveNVDuration = 60.5;
  saved.saveNVTimeoutDuration = 10.25;
  saved.coldStartDuration = 3.0;
  saved.restoreFactoryDefaultsDuration = 0.75;
  saved.eraseAllMotionTasksDuration = 7.0;
  saved.extraPDIDs = {4, 1200, 1999};
  saved.packetDecodeShow = true;
  saved.useFastDriveUpload = false;
  saved.doNotLogPollingThreads = false;
  saved.setMotionTaskDelay = 250;
  saved.getNextDataPkgDelay = 150;
  saved.downloadFWRequestDelay = 25000;
  saved.ExchangeMainSettings(file, true, false);
  // Save uses the path recorded by Load; the template is used because the file did not exist yet.
  ASSERT_TRUE(file.Save()) << file.LastError().message();

  CSettingsFile reloaded;
  ASSERT_EQ(reloaded.Load(path), CSettingsFile::LoadResult::FileRead);
  EXPECT_EQ(LoadMainSettings(reloaded), saved);
}

}  // namespace


// The input has CRLF line ends, a lower-case key with a comment, and an empty value. Port 5 keeps
// its built-in path.
TEST(PortDeviceSettings, KeysMapPortsToDevices) {
  CSettingsFile file;
  file.LoadText("CommPortDevice3 = /dev/serial/by-id/usb-FTDI_drive-if00\r\ncommportdevice12=/tmp/pty ; mine\r\nCommPortDevice5 =\r\n");
  CPortDevices devices;
  LoadPortDeviceSettings(file, devices);
  EXPECT_EQ(devices.Path(3), "/dev/serial/by-id/usb-FTDI_drive-if00");
  EXPECT_EQ(devices.Path(12), "/tmp/pty");
  EXPECT_EQ(devices.Path(5), "/dev/ttyUSB4") << "an empty value keeps the built-in path";
}

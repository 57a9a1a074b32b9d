/*
 * Binds each main setting to its file key through a table of member pointers, so that one loop
 * serves both loading and saving. ExchangeMainSettings walks kMainKeys in order and asks TakesPart
 * whether the row's group joins this direction. ExchangeKey then dispatches on the member's type
 * to the matching CSettingsFile exchange call and hands over the row's validator for int and
 * PDID-list members. LoadMainSettings starts from the struct's defaults and loads every group.
 * Clamp then forces the durations and delays into the bounds of kDurationRanges and
 * kIntegerRanges.
 */
#include "app/MainSettings.h"

#include <algorithm>
#include <string_view>
#include <variant>

namespace {

// Validators handed to the file's int and PDID-list exchanges. The port range matches the
// CommPortDevice1 .. CommPortDevice40 keys read into the port map.
constexpr bool IsPortNumber(int value) { return value >= 1 && value <= 40; }
constexpr bool IsBaudRate(int value) { return value == 9600 || value == 19200 || value == 38400; }
constexpr bool IsModbusAddress(int value) { return value >= 0 && value <= 4; }
constexpr bool IsRetryCount(int value) { return value >= 1 && value <= 5; }
// The transfer selection has one flag for each of PDIDs 1..2000.
constexpr bool IsSelectablePDID(int value) { return value >= 1 && value <= 2000; }

// Decides, through TakesPart, whether a row joins a given load or save.
enum class KeyGroup {
  Window,    // skipped when reloading after the options dialog
  Always,
  LoadOnly,  // read only: a user may add them, the tool never writes them
};

using Setting = std::variant<int CMainSettings::*, bool CMainSettings::*, double CMainSettings::*,
                             std::string CMainSettings::*, std::vector<int> CMainSettings::*>;

// One table row: the key name in the file, the member it fills, its group, and an optional
// validator. The validator is nullptr when the row gives none.
struct MainKey {
  std::string_view key;
  Setting setting;
  KeyGroup group;
  IntValidator validator = nullptr;
};

// In the main window's exchange order: keys first written by the tool are appended in it.
constexpr MainKey kMainKeys[] = {
    {"MainWindowX", &CMainSettings::mainWindowX, KeyGroup::Window},
    {"MainWindowY", &CMainSettings::mainWindowY, KeyGroup::Window},
    {"MainWindowWidth", &CMainSettings::mainWindowWidth, KeyGroup::Window},
    {"MainWindowHeight", &CMainSettings::mainWindowHeight, KeyGroup::Window},
    {"CommPort", &CMainSettings::commPort, KeyGroup::Window, IsPortNumber},
    {"BaudRate", &CMainSettings::baudRate, KeyGroup::Window, IsBaudRate},
    {"ModbusAddress", &CMainSettings::modbusAddress, KeyGroup::Window, IsModbusAddress},
    {"LineEcho", &CMainSettings::lineEcho, KeyGroup::Window},
    {"OpenDirectory", &CMainSettings::openDirectory, KeyGroup::Window},
    {"SaveDirectory", &CMainSettings::saveDirectory, KeyGroup::Window},
    {"ShowHistory", &CMainSettings::showHistory, KeyGroup::Window},
    {"SetFactoryDefaultsAlsoClearsMTs", &CMainSettings::setFactoryDefaultsAlsoClearsMTs, KeyGroup::Window},
    {"SetFactoryDefaultsAlsoSaveNV", &CMainSettings::setFactoryDefaultsAlsoSaveNV, KeyGroup::Window},
    {"SetFactoryDefaultsAlsoColdStart", &CMainSettings::setFactoryDefaultsAlsoColdStart, KeyGroup::Window},
    {"ColdStartAlsoSaveNV", &CMainSettings::coldStartAlsoSaveNV, KeyGroup::Window},
    {"SaveNVDuration", &CMainSettings::saveNVDuration, KeyGroup::Window},
    {"SaveNVTimeoutDuration", &CMainSettings::saveNVTimeoutDuration, KeyGroup::Window},
    {"ColdStartDuration", &CMainSettings::coldStartDuration, KeyGroup::Window},
    {"RestoreFactoryDefaultsDuration", &CMainSettings::restoreFactoryDefaultsDuration, KeyGroup::Window},
    {"EraseAllMotionTasksDuration", &CMainSettings::eraseAllMotionTasksDuration, KeyGroup::Window},
    {"ExtraPDIDs", &CMainSettings::extraPDIDs, KeyGroup::Window, IsSelectablePDID},
    {"PacketDecodeShow", &CMainSettings::packetDecodeShow, KeyGroup::Window},
    {"UseFastDriveUpload", &CMainSettings::useFastDriveUpload, KeyGroup::Always},
    {"DoNotLogPollingThreads", &CMainSettings::doNotLogPollingThreads, KeyGroup::Always},
    {"SetMotionTaskDelay", &CMainSettings::setMotionTaskDelay, KeyGroup::Always},
    {"GetNextDataPkgDelay", &CMainSettings::getNextDataPkgDelay, KeyGroup::Always},
    {"DownloadFWRequestDelay", &CMainSettings::downloadFWRequestDelay, KeyGroup::Always},
    {"AllowMotorDatabaseEditor", &CMainSettings::allowMotorDatabaseEditor, KeyGroup::LoadOnly},
    {"ForcePortDefined", &CMainSettings::forcePortDefined, KeyGroup::LoadOnly},
    {"CommportRetries", &CMainSettings::commportRetries, KeyGroup::LoadOnly, IsRetryCount},
    {"NumberBackupLevels", &CMainSettings::numberBackupLevels, KeyGroup::LoadOnly},
};

// A member pointer with inclusive bounds. Clamp raises values below low to low and lowers values
// above high to high.
template <typename Value>
struct Range {
  Value CMainSettings::*setting;
  Value low;
  Value high;
};

// Same bounds as the Edit Options spin boxes. For example, a saveNVDuration of 90.0 read from the
// file becomes 80.0.
constexpr Range<double> kDurationRanges[] = {
    {&CMainSettings::saveNVDuration, 30.0, 80.0},
    {&CMainSettings::saveNVTimeoutDuration, 4.0, 12.0},
    {&CMainSettings::coldStartDuration, 2.0, 20.0},
    {&CMainSettings::restoreFactoryDefaultsDuration, 0.5, 8.0},
    {&CMainSettings::eraseAllMotionTasksDuration, 6.0, 14.0},
};

// numberBackupLevels has no control in the options dialog, but a hand-edited 0 still becomes 1,
// and 12 becomes 9.
constexpr Range<int> kIntegerRanges[] = {
    {&CMainSettings::setMotionTaskDelay, 200, 1000},
    {&CMainSettings::getNextDataPkgDelay, 100, 400},
    {&CMainSettings::downloadFWRequestDelay, 10000, 30000},
    {&CMainSettings::numberBackupLevels, 1, 9},
};

// Window rows drop out only when skipWindowGroup is set, and LoadOnly rows drop out of every save.
// So a save with skipWindowGroup writes just the Always rows.
bool TakesPart(KeyGroup group, ExchangeDirection direction, bool skipWindowGroup) {
  switch (group) {
    case KeyGroup::Window: return !skipWindowGroup;
    case KeyGroup::Always: return true;
    case KeyGroup::LoadOnly: return direction == ExchangeDirection::Load;
  }
  // Not reached for the three enumerators; it keeps every path returning a value.
  return false;
}

// Merges the lambdas into one visitor, so std::visit picks the handler by the member pointer's
// type. The deduction guide below lets Overloaded{...} be written without template arguments.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The member pointer resolves to a reference into settings, so the same call reads into it on Load
// and writes from it on Save. Only int and PDID-list rows pass the validator.
void ExchangeKey(CSettingsFile& file, CMainSettings& settings, const MainKey& entry, ExchangeDirection direction) {
  std::visit(Overloaded{
                 [&](int CMainSettings::*p) { file.ExchangeInt(direction, entry.key, settings.*p, entry.validator); },
                 [&](bool CMainSettings::*p) { file.ExchangeFlag(direction, entry.key, settings.*p); },
                 [&](double CMainSettings::*p) { file.ExchangeNumber(direction, entry.key, settings.*p); },
                 [&](std::string CMainSettings::*p) { file.ExchangeText(direction, entry.key, settings.*p); },
                 [&](std::vector<int> CMainSettings::*p) {
                   file.ExchangePDIDList(direction, entry.key, settings.*p, entry.validator);
                 },
             },
             entry.setting);
}

}  // namespace

void CMainSettings::ExchangeMainSettings(CSettingsFile& file, bool save, bool skipWindowGroup) {
  // save true writes to the file; false loads from it.
  const auto direction = save ? ExchangeDirection::Save : ExchangeDirection::Load;
  for (const auto& entry : kMainKeys)
    if (TakesPart(entry.group, direction, skipWindowGroup)) ExchangeKey(file, *this, entry, direction);
}

void CMainSettings::Clamp() {
  // std::clamp needs low <= high, which every row in both tables keeps.
  for (const auto& range : kDurationRanges) this->*range.setting = std::clamp(this->*range.setting, range.low, range.high);
  for (const auto& range : kIntegerRanges) this->*range.setting = std::clamp(this->*range.setting, range.low, range.high);
}

// Clamp runs after the load, so an out-of-range file value such as SetMotionTaskDelay = 50 comes
// back as 200.
CMainSettings LoadMainSettings(CSettingsFile& file) {
  CMainSettings settings;
  settings.ExchangeMainSettings(file, false, false);
  settings.Clamp();
  return settings;
}

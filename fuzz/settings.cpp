// The settings file: parsing, the settings read from it, and writing them back.
//
// Input: a byte E, then E bytes of a value to write, then the file's content.
// Properties: what was loaded, saved and loaded again gives the same settings; the file's
// text reads back as the same lines; a value written to any key reads back as written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "app/MainSettings.h"
#include "app/PortDeviceSettings.h"
#include "app/SettingsFile.h"
#include "comm/PortDevices.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kColourKeys[] = {"ScopePlot1Color", "ScopeShadowColor"};
constexpr std::string_view kListBase = "ExtraPDIDs";
constexpr uint32_t kDefaultColour = 0x00C08040;

// The content Save() writes, without the disk: it syncs, which would make every run slow.
std::string FileText(const CSettingsFile& file, bool byteOrderMark) {
  std::string text(byteOrderMark ? kByteOrderMark : std::string_view{});
  for (const auto& line : file.Lines()) text += line + "\r\n";
  return text;
}

CSettingsFile Reloaded(const CSettingsFile& file, bool byteOrderMark) {
  CSettingsFile reloaded;
  reloaded.LoadText(FileText(file, byteOrderMark));
  FuzzCheck(reloaded.Lines() == file.Lines(), "the written file reads back as other lines");
  return reloaded;
}

void CheckLineParts(const CSettingsFile& file) {
  for (const auto& line : file.Lines()) {
    const auto parts = ParseSettingsLine(line);
    if (!parts) continue;
    FuzzCheck(parts->keyLength > 0 && parts->keyColumn + parts->keyLength <= line.size(), "key outside its line");
    FuzzCheck(parts->valueColumn + parts->valueLength <= line.size(), "value outside its line");
    FuzzCheck(file.GetValue(std::string_view(line).substr(parts->keyColumn, parts->keyLength)).has_value(),
              "a key line's key is not found");
  }
}

constexpr double CMainSettings::*kNumbers[] = {
    &CMainSettings::saveNVDuration, &CMainSettings::saveNVTimeoutDuration, &CMainSettings::coldStartDuration,
    &CMainSettings::restoreFactoryDefaultsDuration, &CMainSettings::eraseAllMotionTasksDuration};
constexpr std::string CMainSettings::*kTexts[] = {&CMainSettings::openDirectory, &CMainSettings::saveDirectory};

// Numbers are written with six decimals. A text's line breaks become blanks by design (and
// may then start a comment), so a text holding a CR is not compared.
CMainSettings AsComparable(const CMainSettings& loaded, CMainSettings reread) {
  for (const auto number : kNumbers)
    if (std::fabs(loaded.*number - reread.*number) <= 1e-6 * std::max(1.0, std::fabs(loaded.*number)))
      reread.*number = loaded.*number;
  for (const auto text : kTexts)
    if ((loaded.*text).find('\r') != std::string::npos) reread.*text = loaded.*text;
  return reread;
}

bool SameSettings(const CMainSettings& loaded, const CMainSettings& reread) {
  return AsComparable(loaded, reread) == loaded;
}

void CheckMainSettingsRoundTrip(CSettingsFile& file, bool byteOrderMark) {
  CMainSettings settings = LoadMainSettings(file);
  settings.ExchangeMainSettings(file, true, false);
  FuzzCheck(SameSettings(settings, LoadMainSettings(file)), "saved settings read back different in place");
  CSettingsFile reloaded = Reloaded(file, byteOrderMark);
  FuzzCheck(SameSettings(settings, LoadMainSettings(reloaded)), "saved settings read back different from the file");
}

void CheckColourRoundTrip(CSettingsFile& file, bool byteOrderMark) {
  std::vector<uint32_t> colours;
  for (const auto key : kColourKeys) {
    uint32_t colour = kDefaultColour;
    file.ExchangeColour(ExchangeDirection::Load, key, colour);
    file.ExchangeColour(ExchangeDirection::Save, key, colour);
    colours.push_back(colour);
  }
  CSettingsFile reloaded = Reloaded(file, byteOrderMark);
  for (size_t i = 0; i < colours.size(); ++i) {
    uint32_t colour = kDefaultColour;
    reloaded.ExchangeColour(ExchangeDirection::Load, kColourKeys[i], colour);
    FuzzCheck(colour == colours[i], "colour read back different");
  }
}

// A shorter list saved over a longer one: no stale entry may come back. Only for files with a
// list: saving one looks at all 999 keys, which would halve the runs per second.
void CheckListRoundTrip(CSettingsFile& file, bool byteOrderMark) {
  if (!file.GetValue(std::string(kListBase) + "001")) return;
  std::vector<int> pdids;
  file.ExchangePDIDList(ExchangeDirection::Load, kListBase, pdids);
  if (!pdids.empty()) pdids.pop_back();
  file.ExchangePDIDList(ExchangeDirection::Save, kListBase, pdids);
  std::vector<int> reread;
  Reloaded(file, byteOrderMark).ExchangePDIDList(ExchangeDirection::Load, kListBase, reread);
  FuzzCheck(reread == pdids, "saved list read back different");
}

// Values that the line syntax keeps whole: no comment marker, no blanks at the ends.
bool KeepsWhole(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return value.find(';') == std::string_view::npos &&
         (value.empty() || (!blank(value.front()) && !blank(value.back())));
}

// Every key of the file, and one it lacks, set to the value: each reads back as written,
// from the lines in place and from the file. Line breaks in a value become blanks.
void CheckEdits(CSettingsFile& file, std::string_view value, bool byteOrderMark) {
  std::vector<std::string> keys = {"AddedByTheFuzzer"};
  for (const auto& line : file.Lines())
    if (const auto parts = ParseSettingsLine(line)) keys.push_back(line.substr(parts->keyColumn, parts->keyLength));
  for (const auto& key : keys) FuzzCheck(file.SetValue(key, value), "a key of the file refused");

  std::string expected(value);
  std::ranges::replace_if(expected, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  if (!KeepsWhole(expected)) return;
  const CSettingsFile reloaded = Reloaded(file, byteOrderMark);
  for (const auto& key : keys) {
    FuzzCheck(file.GetValue(key) == expected, "edited value reads back different");
    FuzzCheck(reloaded.GetValue(key) == expected, "edited value reads back different from the file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  const std::string_view value = input.TakeText(input.Byte());
  const auto rest = input.Rest();
  const std::string_view content(reinterpret_cast<const char*>(rest.data()), rest.size());
  const bool byteOrderMark = content.starts_with(kByteOrderMark);

  CSettingsFile file;
  file.LoadText(content);
  CheckLineParts(file);
  (void)Reloaded(file, byteOrderMark);
  CPortDevices devices;
  LoadPortDeviceSettings(file, devices);

  CheckMainSettingsRoundTrip(file, byteOrderMark);
  CheckColourRoundTrip(file, byteOrderMark);
  CheckListRoundTrip(file, byteOrderMark);
  CheckEdits(file, value, byteOrderMark);
  CheckLineParts(file);
  return 0;
}

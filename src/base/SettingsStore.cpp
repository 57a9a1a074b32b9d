/*
 * Implements the typed exchange helpers on top of the two abstract accessors, GetValue and
 * SetValue. Each call either writes a setting's text form or reads it back through the
 * settings_value converters. On load, a missing or empty value leaves the caller's variable
 * untouched, and so does a number or colour that fails to parse. PDID lists are spread over
 * numbered keys: loading normalises them, and saving blanks every later numbered key that still
 * holds text.
 */
#include "base/SettingsStore.h"

#include <algorithm>
#include <utility>

#include "base/SettingsValues.h"

namespace {

// Pads the index to three digits, so 7 gives baseName007 and 42 gives baseName042; min caps the
// pad count at zero for longer numbers.
std::string ListKey(std::string_view baseName, int index) {
  const std::string digits = settings_value::FormatInt(index);
  return std::string(baseName) + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
}

// Drops zero and negative ids, sorts, then removes adjacent repeats: {5, 0, 3, 5, -1} becomes {3,
// 5}.
std::vector<int> SortedUniquePositive(std::vector<int> pdids) {
  std::erase_if(pdids, [](int pdid) { return pdid <= 0; });
  std::ranges::sort(pdids);
  const auto repeats = std::ranges::unique(pdids);
  pdids.erase(repeats.begin(), repeats.end());
  return pdids;
}

}  // namespace

// An empty value counts as absent, so a key blanked by SavePDIDList never overwrites a setting.
std::optional<std::string> CSettingsStore::ReadableValue(std::string_view key) const {
  auto value = GetValue(key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

void CSettingsStore::ExchangeInt(ExchangeDirection direction, std::string_view key, int& value,
                                IntValidator validator) {
  if (direction == ExchangeDirection::Save) {
    SetValue(key, settings_value::FormatInt(value));
  } else if (const auto text = ReadableValue(key)) {
    // ParseInt gives 0 for unreadable text, so without a validator such text sets the value to 0;
    // with one, the validator decides whether 0 is taken.
    const int read = settings_value::ParseInt(*text);
    if (!validator || validator(read)) value = read;
  }
}

// Any present text that ParseFlag does not recognise reads as false, switching the flag off.
void CSettingsStore::ExchangeFlag(ExchangeDirection direction, std::string_view key, bool& value) {
  if (direction == ExchangeDirection::Save)
    SetValue(key, settings_value::FormatFlag(value));
  else if (const auto text = ReadableValue(key))
    value = settings_value::ParseFlag(*text);
}

void CSettingsStore::ExchangeNumber(ExchangeDirection direction, std::string_view key, double& value) {
  if (direction == ExchangeDirection::Save) {
    SetValue(key, settings_value::FormatNumber(value));
  } else if (const auto text = ReadableValue(key)) {
    if (const auto read = settings_value::ParseNumber(*text)) value = *read;
  }
}

void CSettingsStore::ExchangeText(ExchangeDirection direction, std::string_view key, std::string& value) {
  if (direction == ExchangeDirection::Save)
    SetValue(key, value);
  else if (auto text = ReadableValue(key))
    value = std::move(*text);
}

void CSettingsStore::ExchangeColour(ExchangeDirection direction, std::string_view key, std::uint32_t& colour) {
  if (direction == ExchangeDirection::Save) {
    SetValue(key, settings_value::FormatColour(colour));
  } else if (const auto text = ReadableValue(key)) {
    if (const auto read = settings_value::ParseColour(*text)) colour = *read;
  }
}

void CSettingsStore::ExchangePDIDList(ExchangeDirection direction, std::string_view baseName,
                                     std::vector<int>& pdids, IntValidator validator) {
  if (direction == ExchangeDirection::Save)
    SavePDIDList(baseName, pdids);
  else
    LoadPDIDList(baseName, pdids, validator);
}

void CSettingsStore::LoadPDIDList(std::string_view baseName, std::vector<int>& pdids, IntValidator validator) const {
  // An empty 001 value still counts as present, so the list is then replaced by whatever the later
  // indices hold, possibly nothing.
  if (!GetValue(ListKey(baseName, 1))) return;
  std::vector<int> read;
  for (int index = 1; index <= kMaxListEntries; ++index) {
    const auto text = GetValue(ListKey(baseName, index));
    // Reading stops at the first missing index but steps over blanked ones, which is why saving
    // blanks trailing keys instead of leaving them.
    if (!text) break;
    if (text->empty()) continue;
    const int pdid = settings_value::ParseInt(*text);
    if (pdid > 0 && (!validator || validator(pdid))) read.push_back(pdid);
  }
  pdids = SortedUniquePositive(std::move(read));
}

void CSettingsStore::SavePDIDList(std::string_view baseName, const std::vector<int>& pdids) {
  const std::vector<int> sorted = SortedUniquePositive(pdids);
  const int count = static_cast<int>(std::min<std::size_t>(sorted.size(), kMaxListEntries));
  for (int index = 1; index <= count; ++index)
    SetValue(ListKey(baseName, index), settings_value::FormatInt(sorted[static_cast<std::size_t>(index - 1)]));
  // Every later index is emptied, not only those up to the first gap: once the gaps below
  // are filled, entries behind them would be read again.
  for (int index = count + 1; index <= kMaxListEntries; ++index) {
    const std::string key = ListKey(baseName, index);
    // Only keys that still hold text are written, so saving a short list creates no empty keys up
    // to 999.
    if (ReadableValue(key)) SetValue(key, "");
  }
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ExchangeDirection { Load, Save };

// Decides whether an integer read from the store is taken; a rejected value is ignored.
using IntValidator = bool (*)(int);

// Named text values a window or task keeps between runs. Features on every floor read and
// write their keys through this; the program decides where the values live (the settings
// file, or memory in tests).
class CSettingsStore {
 public:
  virtual ~CSettingsStore() = default;

  // The key's value, letter case ignored; empty when the key has no value.
  virtual std::optional<std::string> GetValue(std::string_view key) const = 0;
  // False when the key is not a letter followed by letters and digits.
  virtual bool SetValue(std::string_view key, std::string_view text) = 0;

  // Load takes a present, non-empty value (integers also past the validator); otherwise the
  // setting keeps its value. Save writes the setting's text form.
  void ExchangeInt(ExchangeDirection direction, std::string_view key, int& value,
                   IntValidator validator = nullptr);
  void ExchangeFlag(ExchangeDirection direction, std::string_view key, bool& value);
  void ExchangeNumber(ExchangeDirection direction, std::string_view key, double& value);
  void ExchangeText(ExchangeDirection direction, std::string_view key, std::string& value);
  // Colours are 0x00BBGGRR.
  void ExchangeColour(ExchangeDirection direction, std::string_view key, std::uint32_t& colour);
  // The keys baseName001 ... baseName999. Load reads up to the first missing index and takes
  // each positive value that passes the validator, sorted and without repeats; when
  // baseName001 is missing the list keeps its value. Save writes the list in ascending order
  // from 001 and empties every later index that has a value, so a shorter list never lets
  // stale entries come back.
  void ExchangePDIDList(ExchangeDirection direction, std::string_view baseName, std::vector<int>& pdids,
                        IntValidator validator = nullptr);

  static constexpr int kMaxListEntries = 999;

 protected:
  CSettingsStore() = default;
  CSettingsStore(const CSettingsStore&) = default;
  CSettingsStore& operator=(const CSettingsStore&) = default;

 private:
  std::optional<std::string> ReadableValue(std::string_view key) const;
  void LoadPDIDList(std::string_view baseName, std::vector<int>& pdids, IntValidator validator) const;
  void SavePDIDList(std::string_view baseName, const std::vector<int>& pdids);
};

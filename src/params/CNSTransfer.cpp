/*
 * Converts CNS value texts to typed PDID values and back, and decides what a CNS download writes.
 * PlanCnsDownload walks the file's values in ascending PDID order. It silently skips values that
 * are unselected, never downloaded, read-only or of another priority. It then parses the rest with
 * CnsValueOf: each value becomes a planned write, or a refused value with its line and reason that
 * RefusedValueText formats. CnsTextOf produces upload texts that parse back to the same value.
 */
#include "params/CNSTransfer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "params/Parameter.h"
#include "params/PdidTypes.h"
#include "params/TransferLists.h"

namespace {

// Looked up by name on each call; these PDIDs are never written by a download.
constexpr std::array<std::string_view, 7> kNeverDownloaded = {"GV",    "GVTN",        "GP",     "GPFFV",
                                                              "GPFFT", "I2TTrip(BU)", "PBALMAX"};

struct IntegerRange {
  int64_t low;
  int64_t high;
};

// Indexed by type minus kTypeUnsignedByte, so the rows follow the order of the six integer type
// numbers.
constexpr IntegerRange kIntegerRanges[] = {
    {0, 255},                                       // 1 unsigned byte
    {-128, 127},                                    // 2 signed byte
    {0, 65535},                                     // 3 unsigned int16
    {-32768, 32767},                                // 4 signed int16
    {0, 4294967295LL},                              // 5 unsigned int32
    {-2147483648LL, 2147483647LL},                  // 6 signed int32
};

// True only when parsing used every character, so "12x" is refused rather than read as 12.
bool WholeText(std::string_view text, const char* end) { return end == text.data() + text.size(); }

std::optional<CPDIDValue> IntegerValue(uint32_t type, std::string_view text, std::string& reason) {
  const IntegerRange range = kIntegerRanges[type - kTypeUnsignedByte];
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc{} && WholeText(text, end) && value >= range.low && value <= range.high)
    return CPDIDValue::Make(type, static_cast<int32_t>(static_cast<uint32_t>(value)));
  reason = "\"" + std::string(text) + "\" is not a whole number from " + std::to_string(range.low) + " to " +
           std::to_string(range.high);
  return std::nullopt;
}

std::optional<CPDIDValue> FloatValue(std::string_view text, std::string& reason) {
  float value = 0.0f;
  // from_chars ignores the locale, so "." is always the decimal point; a value that overflows
  // float sets an error and is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc{} && WholeText(text, end) && std::isfinite(value))
    return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value));
  reason = "\"" + std::string(text) + "\" is not a number (\".\" is the decimal point)";
  return std::nullopt;
}

bool PassesPriority(int pdid, const std::optional<int>& priority) {
  if (!priority) return true;
  const uint32_t attribute = CParameter::Attribute(static_cast<uint32_t>(pdid));
  // The priority is the attribute's bits under kPriorityMask, shifted down; when no priority is
  // given, every PDID passes.
  return static_cast<int>((attribute & attr::kPriorityMask) >> attr::kPriorityShift) == *priority;
}

bool IsSelected(int pdid, const CnsDownloadOptions& options) {
  if (options.onlyPdids && options.onlyPdids->count(pdid) == 0) return false;
  // Standard configuration PDIDs pass any extra selection; all others must be in it.
  if (options.extraSelection && !IsStandardConfigurationPdid(pdid) && !options.extraSelection->Has(pdid))
    return false;
  return true;
}

bool IsReadOnly(int pdid) { return (CParameter::Attribute(static_cast<uint32_t>(pdid)) & attr::kReadOnly) != 0; }

}  // namespace

bool IsNeverDownloaded(int pdid) {
  return std::any_of(kNeverDownloaded.begin(), kNeverDownloaded.end(),
                     [pdid](std::string_view name) { return CParameter::NumberFromName(name) == pdid; });
}

std::optional<CPDIDValue> CnsValueOf(int pdid, std::string_view text, std::string& reason) {
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
  if (type >= kTypeUnsignedByte && type <= kTypeSignedInt32) return IntegerValue(type, text, reason);
  if (type == kTypeFloat) return FloatValue(text, reason);
  // Text parameters and unknown types are refused with a reason and never written.
  reason = type == kTypeString ? "a text parameter cannot be set from a CNS file"
                               : "this program does not know the parameter's type";
  return std::nullopt;
}

std::string CnsTextOf(const CPDIDValue& value) {
  std::string text = value.Text();
  if (value.Type() != kTypeFloat) return text;
  std::string unused;
  const auto back = FloatValue(text, unused);
  // The float's text is kept only when it parses back to the same bits. Otherwise to_chars gives
  // the shortest text that does, and Text is the fallback only if that fails.
  if (back && back->Long() == value.Long()) return text;
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.Float());
  return ec == std::errc{} ? std::string(buffer, end) : text;
}

CnsDownloadPlan PlanCnsDownload(const CCNSFile& file, const CnsDownloadOptions& options) {
  CnsDownloadPlan plan;
  // With PDIDs off, the plan is empty and nothing is refused.
  if (!options.pdids) return plan;
  for (int pdid : file.ValueNumbers()) {
    if (!IsSelected(pdid, options) || IsNeverDownloaded(pdid) || IsReadOnly(pdid) ||
        !PassesPriority(pdid, options.priority))
      continue;
    std::string reason;
    // Values filtered out above are neither written nor refused.
    if (const auto value = CnsValueOf(pdid, file.ValueOf(pdid), reason))
      plan.writes.push_back({pdid, *value});
    else
      plan.refused.push_back({pdid, file.LineOf(pdid), reason});
  }
  return plan;
}

std::string RefusedValueText(const CnsRefusedValue& refused) {
  std::string text = refused.line > 0 ? "line " + std::to_string(refused.line) + ": " : std::string();
  const std::string_view name = CParameter::NameFromNumber(static_cast<uint32_t>(refused.pdid));
  text += "PDID " + std::to_string(refused.pdid);
  if (!name.empty()) text += " (" + std::string(name) + ")";
  return text + ": " + refused.reason + "; not written";
}

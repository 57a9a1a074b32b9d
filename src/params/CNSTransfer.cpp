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

constexpr std::array<std::string_view, 7> kNeverDownloaded = {"GV",    "GVTN",        "GP",     "GPFFV",
                                                              "GPFFT", "I2TTrip(BU)", "PBALMAX"};

bool PassesPriority(int pdid, const std::optional<int>& priority) {
  if (!priority) return true;
  const uint32_t attribute = CParameter::Attribute(static_cast<uint32_t>(pdid));
  return static_cast<int>((attribute & attr::kPriorityMask) >> attr::kPriorityShift) == *priority;
}

bool IsSelected(int pdid, const CnsDownloadOptions& options) {
  if (options.onlyPdids && options.onlyPdids->count(pdid) == 0) return false;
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
  if (type == kTypeString) {
    reason = "a text parameter cannot be set from a CNS file";
    return std::nullopt;
  }
  if (type == kTypeUnknown) {
    reason = "this program does not know the parameter's type";
    return std::nullopt;
  }
  CPDIDValue value;
  UserValueError error = UserValueError::kNone;
  if (CPDIDValue::ParseUserValue(type, text, value, error)) return value;
  reason = CPDIDValue::UserValueErrorText(error, type, text);
  return std::nullopt;
}

std::string CnsTextOf(const CPDIDValue& value) {
  std::string text = value.Text();
  if (value.Type() != kTypeFloat) return text;
  CPDIDValue back;
  UserValueError error = UserValueError::kNone;
  if (CPDIDValue::ParseUserValue(kTypeFloat, text, back, error) && back.Long() == value.Long()) return text;
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.Float());
  return ec == std::errc{} ? std::string(buffer, end) : text;
}

CnsDownloadPlan PlanCnsDownload(const CCNSFile& file, const CnsDownloadOptions& options) {
  CnsDownloadPlan plan;
  if (!options.pdids) return plan;
  for (int pdid : file.ValueNumbers()) {
    if (!IsSelected(pdid, options) || IsNeverDownloaded(pdid) || IsReadOnly(pdid) ||
        !PassesPriority(pdid, options.priority))
      continue;
    std::string reason;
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

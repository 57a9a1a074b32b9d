#include "config/ConfigValues.h"

#include <algorithm>
#include <bit>

#include "comm/StatusTexts.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

void CPageValues::Set(std::string_view pdid, BoundValue value) {
  for (auto& [name, stored] : m_values)
    if (name == pdid) {
      stored = std::move(value);
      return;
    }
  m_values.emplace_back(std::string(pdid), std::move(value));
}

const BoundValue* CPageValues::Find(std::string_view pdid) const {
  for (const auto& [name, stored] : m_values)
    if (CParameter::SameName(name, pdid)) return &stored;
  return nullptr;
}

std::optional<int32_t> CPageValues::Integer(std::string_view pdid) const {
  const BoundValue* found = Find(pdid);
  if (found == nullptr || !found->ok || found->value.Type() == kTypeString) return std::nullopt;
  return IntegerOf(found->value);
}

std::optional<double> CPageValues::Number(std::string_view pdid) const {
  const BoundValue* found = Find(pdid);
  if (found == nullptr || !found->ok || found->value.Type() == kTypeString) return std::nullopt;
  return NumberOf(found->value);
}

std::optional<std::string> CPageValues::Text(std::string_view pdid) const {
  const BoundValue* found = Find(pdid);
  if (found == nullptr || !found->ok) return std::nullopt;
  return found->value.Type() == kTypeString ? found->text : found->value.Text();
}

CPDIDValue FloatValue(double number) {
  return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(static_cast<float>(number)));
}

int32_t IntegerOf(const CPDIDValue& value) {
  switch (value.Type()) {
    case kTypeUnsignedByte: return value.Byte();
    case kTypeSignedByte: return static_cast<int8_t>(value.Byte());
    case kTypeUnsignedInt16: return value.Word();
    case kTypeSignedInt16: return static_cast<int16_t>(value.Word());
    case kTypeFloat: return static_cast<int32_t>(value.Float());
    default: return static_cast<int32_t>(value.Long());
  }
}

double NumberOf(const CPDIDValue& value) {
  if (value.Type() == kTypeFloat) return value.Float();
  if (value.Type() == kTypeUnsignedInt32) return static_cast<double>(value.Long());
  return IntegerOf(value);
}

std::vector<std::string_view> PageReads(const ConfigPageDef& page) {
  std::vector<std::string_view> reads;
  for (const auto& binding : page.bindings) {
    if (binding.kind == BindingKind::kFunction) continue;
    if (std::find(reads.begin(), reads.end(), binding.pdid) == reads.end()) reads.push_back(binding.pdid);
  }
  return reads;
}

uint32_t TypeOfPdid(std::string_view pdid) {
  const int32_t number = CParameter::NumberFromName(pdid);
  return number < 0 ? kTypeUnknown : CParameter::TypeFromNumber(static_cast<uint32_t>(number));
}

BoundValue ReadBound(CDriveBase& drive, std::string_view pdid) {
  BoundValue bound;
  if (TypeOfPdid(pdid) == kTypeString) {
    bound.value = CPDIDValue::Make(kTypeString, 0);
    bound.ok = drive.ReadStringByName(pdid, bound.text);
  } else {
    bound.ok = drive.ReadPDIDByName(pdid, bound.value);
  }
  if (!bound.ok) bound.text.clear();
  return bound;
}

bool ParseEntry(std::string_view pdid, std::string_view text, CPDIDValue& value, std::string& message) {
  const uint32_t type = TypeOfPdid(pdid);
  UserValueError error = UserValueError::kNone;
  if (CPDIDValue::ParseUserValue(type, text, value, error)) return true;
  message = std::string(pdid) + ": " + CPDIDValue::UserValueErrorText(error, type, text);
  return false;
}

bool CheckEntry(CDriveBase& drive, std::string_view pdid, const CPDIDValue& value, std::string& message) {
  if (value.Type() == kTypeFloat) return drive.CheckRange(pdid, value, message);
  const int32_t number = CParameter::NumberFromName(pdid);
  if (number < 0) {
    message = std::string(pdid) + " is not a known parameter";
    return false;
  }
  CPDIDDescription description;
  if (drive.ReadFullDescription(number, description)) return drive.CheckRange(pdid, value, message);
  return CParameter::CheckRangeOfNumber(static_cast<uint32_t>(number), value, message);
}

std::string DriveFailureText(CDriveBase& drive, std::string_view what) {
  const int status = drive.LastStatus();
  return std::string(what) + " failed: " + std::string(ErrorText(status)) + " (status " + std::to_string(status) + ")";
}

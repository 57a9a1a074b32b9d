/*
 * Carries configuration values between the drive and a page. PageReads lists a page's distinct
 * PDIDs, ReadBound fetches each into a BoundValue, and CPageValues stores them by name for the
 * typed Integer, Number and Text accessors that the report code uses. In the other direction,
 * ParseEntry turns typed text into a CPDIDValue of the PDID's built-in type, and CheckEntry
 * range-checks it against the drive. Types come from CParameter's table by way of the PDID's
 * number. DriveFailureText formats the drive's last status.
 */
#include "config/ConfigValues.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "comm/StatusTexts.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace {

// Only spaces and tabs are stripped; other whitespace stays and then fails parsing.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct TypeBounds {
  int64_t min;
  int64_t max;
};

// Inclusive limits per integer type. Any type not listed, signed 32-bit included, gets the int32
// range.
TypeBounds BoundsOf(uint32_t type) {
  switch (type) {
    case kTypeUnsignedByte: return {0, 255};
    case kTypeSignedByte: return {-128, 127};
    case kTypeUnsignedInt16: return {0, 65535};
    case kTypeSignedInt16: return {-32768, 32767};
    case kTypeUnsignedInt32: return {0, 4294967295LL};
    default: return {-2147483648LL, 2147483647LL};
  }
}

bool ParseInteger(uint32_t type, std::string_view text, CPDIDValue& value, std::string& message) {
  const std::string quoted = "'" + std::string(text) + "'";
  bool negative = false;
  std::string_view digits = text;
  // One leading sign is accepted. A second sign reaches from_chars, which rejects it for an
  // unsigned target.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs at least one digit after it, so a bare "0x" stays decimal and fails at the
  // 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Trailing characters fail too: "12a" is not a whole number, and "0x1G" stops at the 'G'.
  if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    message = quoted + " is not a whole number";
    return false;
  }
  const TypeBounds bounds = BoundsOf(type);
  // Magnitudes beyond 2^33 are refused before negation, which keeps the int64 conversion in range;
  // every type's limit lies below that.
  const bool tooBig = ec == std::errc::result_out_of_range || magnitude > uint64_t{1} << 33;
  const int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (tooBig || number < bounds.min || number > bounds.max) {
    message = quoted + " does not fit this parameter (" + std::to_string(bounds.min) + " to " +
              std::to_string(bounds.max) + ")";
    return false;
  }
  // The value is stored as its 32-bit pattern. For an unsigned 32-bit PDID, 4294967295 becomes -1
  // here and keeps all bits set.
  value = CPDIDValue::Make(type, static_cast<int32_t>(static_cast<uint32_t>(number)));
  return true;
}

bool ParseFloat(std::string_view text, CPDIDValue& value, std::string& message) {
  const std::string quoted = "'" + std::string(text) + "'";
  std::string_view number = text;
  // from_chars does not accept a leading '+', so it is dropped here; a leading '-' is parsed by
  // from_chars itself.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  double parsed = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
    // A comma hints at a locale decimal separator, so "1,5" gets the advice to use '.'.
    message = quoted + " is not a number" +
              (text.find(',') != std::string_view::npos ? std::string("; use '.' as the decimal point") : std::string());
    return false;
  }
  // Rejects infinities, NaN and anything beyond float's largest value, because the value is stored
  // as a float; 1e39 fails here.
  if (!std::isfinite(parsed) || std::fabs(parsed) > std::numeric_limits<float>::max()) {
    message = quoted + " is not a finite number";
    return false;
  }
  value = FloatValue(parsed);
  return true;
}

}  // namespace

void CPageValues::Set(std::string_view pdid, BoundValue value) {
  // Names are matched exactly and replaced in place, so reading a PDID twice keeps one entry in
  // its first position.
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
  // A value of string type has no number, so Integer and Number return nothing for it.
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
  // String PDIDs return the text read into BoundValue::text; numeric ones return the value's own
  // text.
  return found->value.Type() == kTypeString ? found->text : found->value.Text();
}

CPDIDValue FloatValue(double number) {
  // Narrows to the nearest float and stores that float's bit pattern as the value.
  return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(static_cast<float>(number)));
}

int32_t IntegerOf(const CPDIDValue& value) {
  switch (value.Type()) {
    case kTypeUnsignedByte: return value.Byte();
    // Signed types are sign-extended: a byte of 0xFF reads -1 as signed and 255 as unsigned.
    case kTypeSignedByte: return static_cast<int8_t>(value.Byte());
    case kTypeUnsignedInt16: return value.Word();
    case kTypeSignedInt16: return static_cast<int16_t>(value.Word());
    // The cast truncates toward zero, so 2.7 reads 2 and -2.7 reads -2.
    case kTypeFloat: return static_cast<int32_t>(value.Float());
    default: return static_cast<int32_t>(value.Long());
  }
}

double NumberOf(const CPDIDValue& value) {
  if (value.Type() == kTypeFloat) return value.Float();
  // Unsigned 32-bit values are converted from Long directly instead of through IntegerOf's int32
  // result.
  if (value.Type() == kTypeUnsignedInt32) return static_cast<double>(value.Long());
  return IntegerOf(value);
}

std::vector<std::string_view> PageReads(const ConfigPageDef& page) {
  std::vector<std::string_view> reads;
  for (const auto& binding : page.bindings) {
    // Function PDIDs are skipped. A PDID bound twice on a page is read once, at its first
    // binding's place.
    if (binding.kind == BindingKind::kFunction) continue;
    if (std::find(reads.begin(), reads.end(), binding.pdid) == reads.end()) reads.push_back(binding.pdid);
  }
  return reads;
}

uint32_t TypeOfPdid(std::string_view pdid) {
  const int32_t number = CParameter::NumberFromName(pdid);
  // A name the table does not know gives kTypeUnknown. ParseEntry refuses it, and ReadBound reads
  // it as a numeric PDID.
  return number < 0 ? kTypeUnknown : CParameter::TypeFromNumber(static_cast<uint32_t>(number));
}

BoundValue ReadBound(CDriveBase& drive, std::string_view pdid) {
  BoundValue bound;
  if (TypeOfPdid(pdid) == kTypeString) {
    // A string-typed placeholder makes Integer and Number refuse this entry, while Text returns
    // the characters read.
    bound.value = CPDIDValue::Make(kTypeString, 0);
    bound.ok = drive.ReadStringByName(pdid, bound.text);
  } else {
    bound.ok = drive.ReadPDIDByName(pdid, bound.value);
  }
  // After a failed read the text is cleared, so no partial string is kept.
  if (!bound.ok) bound.text.clear();
  return bound;
}

bool ParseEntry(std::string_view pdid, std::string_view text, CPDIDValue& value, std::string& message) {
  const uint32_t type = TypeOfPdid(pdid);
  const std::string_view entry = Trimmed(text);
  // An entry of only blanks counts as empty.
  if (entry.empty()) {
    message = "Enter a value for " + std::string(pdid);
    return false;
  }
  if (type == kTypeFloat) return ParseFloat(entry, value, message);
  // Type codes from kTypeUnsignedByte to kTypeSignedInt32 are parsed as integers. Strings and
  // unknown types fall through to the refusal below.
  if (type >= kTypeUnsignedByte && type <= kTypeSignedInt32) return ParseInteger(type, entry, value, message);
  message = std::string(pdid) + " takes no number";
  return false;
}

bool CheckEntry(CDriveBase& drive, std::string_view pdid, const CPDIDValue& value, std::string& message) {
  if (value.Type() == kTypeFloat) return drive.CheckRange(pdid, value, message);
  const int32_t number = CParameter::NumberFromName(pdid);
  // A name without a built-in number is refused before the drive is asked.
  if (number < 0) {
    message = std::string(pdid) + " is not a known parameter";
    return false;
  }
  CPDIDDescription description;
  if (drive.ReadFullDescription(number, description)) return drive.CheckRange(pdid, value, message);
  return CParameter::CheckRangeOfNumber(static_cast<uint32_t>(number), value, message);
}

std::string DriveFailureText(CDriveBase& drive, std::string_view what) {
  // LastStatus is read when this runs, so call it right after the failed exchange.
  const int status = drive.LastStatus();
  return std::string(what) + " failed: " + std::string(ErrorText(status)) + " (status " + std::to_string(status) + ")";
}

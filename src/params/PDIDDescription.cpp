/*
 * Produces text forms of a PDID description's fields for display. The limits are reread under the
 * description's own type before they are formatted.
 */
#include "params/PDIDDescription.h"

#include "params/Attributes.h"
#include "params/PdidTypes.h"

namespace {

constexpr std::string_view kTypeNames[] = {
    "Unknown",        "Unsigned byte", "Signed byte", "Unsigned int16", "Signed int16",
    "Unsigned int32", "Signed int32",  "Float",       "String",
};

bool IsKnownType(uint32_t type) { return type >= kTypeUnsignedByte && type <= kTypeString; }

}  // namespace

// Any type outside the known range reads index 0, so TypeName(0) and TypeName(42) both give
// "Unknown".
std::string_view CPDIDDescription::TypeName(uint32_t type) { return kTypeNames[IsKnownType(type) ? type : 0]; }

// The unit type is read as signed, so 0xFFFFFFFF shows as -1.
std::string CPDIDDescription::UnitTypeText() const { return std::to_string(static_cast<int32_t>(unitType)); }

std::string CPDIDDescription::AttributeText() const { return ::AttributeText(attribute); }

std::string CPDIDDescription::LimitText(const CPDIDValue& value) const {
  if (type == kTypeString) return {};
  if (!IsKnownType(type)) return std::to_string(value.Long());
  return Typed(value).Text();
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "params/PDIDValue.h"

// The description of one PDID, as the built-in table or the drive gives it. A description
// whose name is empty stands for none. The limits are read under the description's type
// whatever type their values carry, so a caller may fill just their data bytes.
class CPDIDDescription {
 public:
  std::string name;
  std::string unitName;
  uint32_t type = 0;
  uint32_t unitType = 0;
  CPDIDValue defaultValue;
  CPDIDValue minimum;
  CPDIDValue maximum;
  uint32_t attribute = 0;

  bool IsPresent() const { return !name.empty(); }

  // The limits under the description's type.
  CPDIDValue DefaultValue() const { return Typed(defaultValue); }
  CPDIDValue Minimum() const { return Typed(minimum); }
  CPDIDValue Maximum() const { return Typed(maximum); }

  std::string_view TypeText() const { return TypeName(type); }
  std::string UnitTypeText() const;
  const std::string& UnitNameText() const { return unitName; }
  std::string DefaultText() const { return LimitText(defaultValue); }
  std::string MinimumText() const { return LimitText(minimum); }
  std::string MaximumText() const { return LimitText(maximum); }
  std::string AttributeText() const;

  // "Unsigned byte" ... "String" for 1-8, "Unknown" for anything else.
  static std::string_view TypeName(uint32_t type);

 private:
  CPDIDValue Typed(const CPDIDValue& value) const { return CPDIDValue::FromWire(type, value.Data()); }
  // Integers and floats by the type's rule; strings have none; unknown types read as the
  // unsigned 32-bit data word.
  std::string LimitText(const CPDIDValue& value) const;
};

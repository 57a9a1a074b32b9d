#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/PDIDDescription.h"
#include "params/PDIDValue.h"

// Position of a walk through the numeric PDID arrays (types 1-7, in type order).
struct CPdidIterator {
  size_t arrayIndex = 0;
  size_t rowIndex = 0;
};

// What the built-in tables know about PDIDs, drive models and enumerated codes. A mix-in
// without data: every operation reads constant tables and is safe on any thread without a
// lock. Searches run through the arrays in type order and through each array in row order,
// and stop at the first match; names compare ignoring ASCII case. "Numeric" lookups search
// types 1-7 only, the others the String array too.
class CParameter {
 public:
  static bool IsKnownNumber(uint32_t number);               // numeric
  static bool IsKnownName(std::string_view name);           // numeric
  static int32_t NumberFromName(std::string_view name);     // all; -1 when unknown
  static std::string_view NameFromNumber(uint32_t number);  // all; "" when unknown
  static uint32_t TypeFromNumber(uint32_t number);          // all; 0 when unknown
  // Numeric; values of the row's type. False, and the outputs left alone, when unknown.
  static bool Limits(uint32_t number, CPDIDValue& defaultValue, CPDIDValue& minimum, CPDIDValue& maximum);
  static std::string_view UnitName(uint32_t number);  // numeric; "" when unknown
  static uint32_t UnitType(uint32_t number);          // numeric; 0 when unknown
  static uint32_t Attribute(uint32_t number);         // all; 0 when unknown
  // The Float array only, as raw float bits. False, and the outputs left alone, otherwise.
  static bool FloatLimits(uint32_t number, uint32_t& minimumBits, uint32_t& maximumBits);

  // The number of the current numeric row, then advances; 0 for ever after the last Float
  // row. String PDIDs are never returned.
  static uint32_t NextNumber(CPdidIterator& iterator);

  // A description from the table; its name is empty when the number is unknown.
  static CPDIDDescription DescribeFromTable(uint32_t number);

  // Passes when the value is neither below the PDID's minimum nor above its maximum,
  // compared under the value's own type. Otherwise the message becomes "<value> is outside
  // of the valid range from <min> to <max>" and the check fails. A PDID without limits in
  // the table gets the range 0 to 0.
  static bool CheckRangeFromTable(std::string_view name, const CPDIDValue& value, std::string& message);
  // The same by number, for PDIDs that share a name with one found first.
  static bool CheckRangeOfNumber(uint32_t number, const CPDIDValue& value, std::string& message);
  // "<value> is outside of the valid range from <min> to <max>", with enough digits to show
  // why when six decimals would not.
  static std::string RangeMessage(const CPDIDValue& value, const CPDIDValue& minimum, const CPDIDValue& maximum);

  // The explanatory text shown beside the number; "" when there is none.
  static std::string_view TextOfPdid(uint32_t number);

  static std::string_view ModelName(uint32_t code);  // "" when unknown
  // The text is cut at its first blank, so a list entry "name (rating)" finds its model;
  // the compare respects case. 0 when unknown.
  static uint32_t ModelCode(std::string_view text);
  // Peak current of the rating and the three scale constants; 9, 1, 1, 1 when unknown.
  static std::array<float, 4> ModelScales(uint32_t code);
  // "name (rating)" for every model in table order.
  static std::vector<std::string> DriveModelList();

  static std::string_view OperatingModeText(int32_t code);    // "Unknown Opmode" when unknown
  static std::string_view InputFunctionText(int32_t code);    // "Invalid" when unknown
  static std::string_view OutputFunctionText(int32_t code);   // "Invalid" when unknown
  static std::string_view Monitor1MappingText(int32_t code);  // "Invalid" when unknown
  static std::string_view Monitor2MappingText(int32_t code);  // "Invalid" when unknown

  // PDID names are the same whatever their ASCII case.
  static bool SameName(std::string_view a, std::string_view b);

 protected:
  CParameter() = default;
  ~CParameter() = default;
};

/*
 * Answers questions about PDIDs, drive models and enumerated codes from constant tables, and keeps
 * no state of its own. VisitNumericArrays walks the seven numeric arrays in type order.
 * FindNumericRow stops at the first row a predicate accepts and passes that row, with its type
 * code, to a callback. FindAnyRow falls back to the String array and reduces the row to the
 * columns every array shares. Limits turns row fields into CPDIDValues, which the range checks
 * compare with CPDIDValue::Less and Greater before building a message.
 */
#include "params/Parameter.h"

#include <bit>
#include <optional>
#include <type_traits>

#include "params/CodeTexts.h"
#include "params/DriveModels.h"
#include "params/PdidTable.h"
#include "params/PdidTexts.h"
#include "params/PdidTypes.h"

namespace {

// A null table pointer reads as an empty view, so callers can compare and copy names and units
// without a check.
std::string_view TextOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view{}; }

// Calls visit(type, rows) for each numeric array in search order until one returns true.
template <typename Visit>
bool VisitNumericArrays(Visit&& visit) {
  // The short-circuiting || stops at the first array whose visit returns true. The type codes rise
  // with the array order, and NextNumber depends on that order when it counts visits.
  return visit(kTypeUnsignedByte, UnsignedByteRows()) || visit(kTypeSignedByte, SignedByteRows()) ||
         visit(kTypeUnsignedInt16, UnsignedInt16Rows()) || visit(kTypeSignedInt16, SignedInt16Rows()) ||
         visit(kTypeUnsignedInt32, UnsignedInt32Rows()) || visit(kTypeSignedInt32, SignedInt32Rows()) ||
         visit(kTypeFloat, FloatRows());
}

// Calls found(type, row) for the first numeric row that matches.
template <typename Match, typename Found>
bool FindNumericRow(const Match& match, Found&& found) {
  // The visitor is generic because each array has its own row type, so the lambda is instantiated
  // once per array width.
  return VisitNumericArrays([&](uint32_t type, auto rows) {
    for (const auto& row : rows) {
      if (match(row)) {
        found(type, row);
        return true;
      }
    }
    return false;
  });
}

// The columns that rows of every array have.
struct RowKey {
  uint32_t number;
  std::string_view name;
  uint32_t type;
  uint32_t attribute;
};

template <typename Match>
std::optional<RowKey> FindAnyRow(const Match& match) {
  // The key stays empty when no array matches. The numeric arrays are searched first, so a number
  // that is also among the String rows resolves to its numeric row.
  std::optional<RowKey> key;
  const auto keep = [&](uint32_t type, const auto& row) {
    key = RowKey{row.number, TextOf(row.name), type, row.attribute};
  };
  if (FindNumericRow(match, keep)) return key;
  for (const auto& row : StringRows()) {
    if (match(row)) {
      keep(kTypeString, row);
      break;
    }
  }
  return key;
}

// The predicate is generic so that one predicate serves PdidRow of every width and StringPdidRow,
// which all have a number and a name.
auto ByNumber(uint32_t number) {
  return [number](const auto& row) { return row.number == number; };
}

auto ByName(std::string_view name) {
  return [name](const auto& row) { return CParameter::SameName(TextOf(row.name), name); };
}

// A float field goes in as its exact bit pattern, because Make for type 7 would take it as an
// integer and drop the fraction. Integer fields pass through int32_t: a uint32_t of 4000000000
// becomes -294967296, and Make keeps all 32 bits of it for types 5 and 6.
template <typename T>
CPDIDValue ValueOfField(uint32_t type, T field) {
  if constexpr (std::is_same_v<T, float>)
    return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(field));
  else
    return CPDIDValue::Make(type, static_cast<int32_t>(field));
}

// Only A-Z are folded, whatever the process locale; every other byte must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const DriveModelRow* FindModel(uint32_t code) {
  for (const auto& row : DriveModelRows())
    if (row.code == code) return &row;
  return nullptr;
}

std::string OutOfRangeMessage(const CPDIDValue& value, const CPDIDValue& minimum, const CPDIDValue& maximum) {
  std::string valueText = value.Text();
  std::string minimumText = minimum.Text();
  std::string maximumText = maximum.Text();
  // Six decimals can make a refused value read like the limit it misses: then every float
  // is shown with the digits that tell it apart.
  if (valueText == minimumText || valueText == maximumText) {
    valueText = value.ShortestText();
    minimumText = minimum.ShortestText();
    maximumText = maximum.ShortestText();
  }
  return valueText + " is outside of the valid range from " + minimumText + " to " + maximumText;
}

constexpr std::string_view kUnknownOpmode = "Unknown Opmode";
constexpr std::string_view kInvalidCode = "Invalid";

}  // namespace

bool CParameter::SameName(std::string_view a, std::string_view b) {
  // Different lengths fail at once; otherwise the names are compared byte by byte with ASCII case
  // folded.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool CParameter::IsKnownNumber(uint32_t number) {
  // Only the numeric arrays are searched, so a number found only among the String rows gives false
  // here, while NameFromNumber finds it.
  return FindNumericRow(ByNumber(number), [](uint32_t, const auto&) {});
}

bool CParameter::IsKnownName(std::string_view name) {
  return FindNumericRow(ByName(name), [](uint32_t, const auto&) {});
}

int32_t CParameter::NumberFromName(std::string_view name) {
  const auto key = FindAnyRow(ByName(name));
  // -1 lies outside the 1..1999 numbering, and CheckRangeFromTable relies on it reaching no row.
  return key ? static_cast<int32_t>(key->number) : -1;
}

std::string_view CParameter::NameFromNumber(uint32_t number) {
  const auto key = FindAnyRow(ByNumber(number));
  return key ? key->name : std::string_view{};
}

uint32_t CParameter::TypeFromNumber(uint32_t number) {
  const auto key = FindAnyRow(ByNumber(number));
  return key ? key->type : kTypeUnknown;
}

uint32_t CParameter::Attribute(uint32_t number) {
  const auto key = FindAnyRow(ByNumber(number));
  // 0 also means no attribute bits are set, so callers cannot tell an unknown number from a row
  // whose attribute is 0.
  return key ? key->attribute : 0;
}

bool CParameter::Limits(uint32_t number, CPDIDValue& defaultValue, CPDIDValue& minimum, CPDIDValue& maximum) {
  // The callback runs only on a match, so on failure the outputs keep what the caller put in.
  // DescribeFromTable and CheckRangeOfNumber preset them for that reason.
  return FindNumericRow(ByNumber(number), [&](uint32_t type, const auto& row) {
    defaultValue = ValueOfField(type, row.defaultValue);
    minimum = ValueOfField(type, row.minimum);
    maximum = ValueOfField(type, row.maximum);
  });
}

std::string_view CParameter::UnitName(uint32_t number) {
  std::string_view unitName;
  FindNumericRow(ByNumber(number), [&](uint32_t, const auto& row) { unitName = TextOf(row.unitName); });
  return unitName;
}

uint32_t CParameter::UnitType(uint32_t number) {
  uint32_t unitType = 0;
  FindNumericRow(ByNumber(number), [&](uint32_t, const auto& row) { unitType = row.unitType; });
  return unitType;
}

bool CParameter::FloatLimits(uint32_t number, uint32_t& minimumBits, uint32_t& maximumBits) {
  // Only the Float array is read: a number that also sits in an earlier array still yields its
  // Float row here, where Limits would stop at the earlier array.
  for (const auto& row : FloatRows()) {
    if (row.number == number) {
      minimumBits = std::bit_cast<uint32_t>(row.minimum);
      maximumBits = std::bit_cast<uint32_t>(row.maximum);
      return true;
    }
  }
  return false;
}

uint32_t CParameter::NextNumber(CPdidIterator& iterator) {
  uint32_t number = 0;
  size_t arrayIndex = 0;
  // An exhausted array moves the iterator on to the next one within the same visit, so
  // empty arrays are stepped over; past the Float array no array matches and 0 results.
  VisitNumericArrays([&](uint32_t, auto rows) {
    // Visits are counted in the order VisitNumericArrays makes them, so arrayIndex 0-6 picks the
    // array. Example: {0, n}, where n is the number of unsigned byte rows, moves to {1, 0} and in
    // the same call returns the first signed byte row, leaving {1, 1}.
    if (arrayIndex++ != iterator.arrayIndex) return false;
    if (iterator.rowIndex < rows.size()) {
      number = rows[iterator.rowIndex++].number;
      return true;
    }
    ++iterator.arrayIndex;
    iterator.rowIndex = 0;
    return false;
  });
  return number;
}

CPDIDDescription CParameter::DescribeFromTable(uint32_t number) {
  CPDIDDescription description;
  const auto key = FindAnyRow(ByNumber(number));
  if (!key) return description;
  description.name = std::string(key->name);
  description.type = key->type;
  description.attribute = key->attribute;
  description.unitName = std::string(UnitName(number));
  description.unitType = UnitType(number);
  // A zero of the row's type covers String PDIDs, for which Limits finds no row; per
  // CPDIDValue::Make, type 8 carries no data.
  description.defaultValue = description.minimum = description.maximum = CPDIDValue::Make(key->type, 0);
  Limits(number, description.defaultValue, description.minimum, description.maximum);
  return description;
}

bool CParameter::CheckRangeFromTable(std::string_view name, const CPDIDValue& value, std::string& message) {
  // An unknown name gives -1, which as a number names no PDID.
  return CheckRangeOfNumber(static_cast<uint32_t>(NumberFromName(name)), value, message);
}

std::string CParameter::RangeMessage(const CPDIDValue& value, const CPDIDValue& minimum, const CPDIDValue& maximum) {
  return OutOfRangeMessage(value, minimum, maximum);
}

bool CParameter::CheckRangeOfNumber(uint32_t number, const CPDIDValue& value, std::string& message) {
  // Without limits in the table the range is 0 to 0; typed like the value, the message shows it so.
  CPDIDValue defaultValue;
  // When the row is found, Limits overwrites these with values of the row's type. Less and Greater
  // then read them with the value's width and signedness.
  CPDIDValue minimum = CPDIDValue::Make(value.Type(), 0);
  CPDIDValue maximum = minimum;
  Limits(number, defaultValue, minimum, maximum);
  // Both bounds are inclusive: a value equal to either limit passes.
  if (!CPDIDValue::Less(value, minimum) && !CPDIDValue::Greater(value, maximum)) return true;
  message = OutOfRangeMessage(value, minimum, maximum);
  return false;
}

std::string_view CParameter::TextOfPdid(uint32_t number) {
  for (const auto& row : PdidTextRows())
    if (row.number == number) return row.text;
  return {};
}

std::string_view CParameter::ModelName(uint32_t code) {
  const DriveModelRow* model = FindModel(code);
  return model != nullptr ? model->name : std::string_view{};
}

uint32_t CParameter::ModelCode(std::string_view text) {
  // With no blank, find gives npos and the whole text is compared.
  const std::string_view name = text.substr(0, text.find(' '));
  for (const auto& row : DriveModelRows())
    if (row.name == name) return row.code;
  return 0;
}

std::array<float, 4> CParameter::ModelScales(uint32_t code) {
  const DriveModelRow* model = FindModel(code);
  return model != nullptr ? model->scales : kUnknownModelScales;
}

std::vector<std::string> CParameter::DriveModelList() {
  std::vector<std::string> entries;
  for (const auto& row : DriveModelRows())
    entries.push_back(std::string(row.name) + " (" + std::string(row.rating) + ")");
  return entries;
}

std::string_view CParameter::OperatingModeText(int32_t code) {
  return CodeTextOf(OperatingModeTexts(), code, kUnknownOpmode);
}

std::string_view CParameter::InputFunctionText(int32_t code) {
  return CodeTextOf(InputFunctionTexts(), code, kInvalidCode);
}

std::string_view CParameter::OutputFunctionText(int32_t code) {
  return CodeTextOf(OutputFunctionTexts(), code, kInvalidCode);
}

std::string_view CParameter::Monitor1MappingText(int32_t code) {
  return CodeTextOf(Monitor1MappingTexts(), code, kInvalidCode);
}

std::string_view CParameter::Monitor2MappingText(int32_t code) {
  return CodeTextOf(Monitor2MappingTexts(), code, kInvalidCode);
}

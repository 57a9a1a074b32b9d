/*
 * Converts a drive parameter's 32-bit attribute word between its parts, text forms and a struct of
 * flags. kFields defines every part as a mask and a shift, and all the functions below read or
 * write through those two. kShortFlags lists the flags of the short diagnostic form. kPartFlags
 * binds each flag to its AttributeParts member by pointer-to-member, so composing and splitting
 * share one table.
 */
#include "params/Attributes.h"

#include <cstdio>

#include "params/PdidTypes.h"

namespace {

// The order of rows is the order of AttributeText's output. Only the two rows with isLevel set
// print their number.
constexpr AttributeField kFields[] = {
    {"ReadOnly", "ReadOnly", attr::kReadOnly, 3, false},
    {"Hidden", "Hidden", attr::kHidden, 4, false},
    {"Volatile", "Volatile", attr::kVolatile, 5, false},
    {"NoDefault", "NoDefault", attr::kNoDefault, 7, false},
    {"Function", "Function", attr::kFunction, 6, false},
    {"SaveAndRestart", "SaveAndRestart", attr::kSaveAndRestart, 15, false},
    {"GroupVelocity", "GroupVelocity", attr::kGroupVelocity, 8, false},
    {"GroupPosition", "GroupPosition", attr::kGroupPosition, 9, false},
    {"GroupScope", "GroupScope", attr::kGroupScope, 10, false},
    {"GroupError", "GroupError", attr::kGroupError, 11, false},
    {"UserLevel#", "UserLevel", attr::kUserLevelMask, 0, true},
    {"Priority#", "Priority", attr::kPriorityMask, attr::kPriorityShift, true},
};

struct ShortFlag {
  uint32_t mask;
  std::string_view text;
};

constexpr ShortFlag kShortFlags[] = {
    {attr::kReadOnly, " Readonly"},
    {attr::kHidden, " Hidden"},
    {attr::kVolatile, " Volatile"},
    {attr::kNoDefault, " NoDefault"},
};

struct PartFlag {
  bool AttributeParts::*member;
  uint32_t mask;
};

constexpr PartFlag kPartFlags[] = {
    {&AttributeParts::readOnly, attr::kReadOnly},           {&AttributeParts::hidden, attr::kHidden},
    {&AttributeParts::isVolatile, attr::kVolatile},         {&AttributeParts::noDefault, attr::kNoDefault},
    {&AttributeParts::function, attr::kFunction},           {&AttributeParts::saveAndRestart, attr::kSaveAndRestart},
    {&AttributeParts::groupVelocity, attr::kGroupVelocity}, {&AttributeParts::groupPosition, attr::kGroupPosition},
    {&AttributeParts::groupScope, attr::kGroupScope},       {&AttributeParts::groupError, attr::kGroupError},
};

// Found by position, so a reordering of kFields must move these indexes too.
constexpr const AttributeField& kUserLevelField = kFields[10];
constexpr const AttributeField& kPriorityField = kFields[11];

}  // namespace

std::span<const AttributeField> AttributeFields() { return kFields; }

uint32_t AttributeFieldValue(const AttributeField& field, uint32_t attribute) {
  return (attribute & field.mask) >> field.shift;
}

// The field's bits are cleared first, then the new value is shifted and masked. For a field whose
// mask covers three bits, value 9 (binary 1001) keeps only 1, and the bit above is dropped.
uint32_t WithAttributeField(const AttributeField& field, uint32_t attribute, uint32_t value) {
  return (attribute & ~field.mask) | ((value << field.shift) & field.mask);
}

// Each set part is added with a leading comma, and the first comma is erased at the end. For
// example ReadOnly with user level 3 builds ",ReadOnly,UserLevel3", which becomes
// "ReadOnly,UserLevel3". A word of 0 gives "".
std::string AttributeText(uint32_t attribute) {
  std::string text;
  for (const auto& field : kFields) {
    const uint32_t value = AttributeFieldValue(field, attribute);
    if (value == 0) continue;
    text += ',';
    text += field.textName;
    if (field.isLevel) text += std::to_string(value);
  }
  if (!text.empty()) text.erase(0, 1);
  return text;
}

std::string AttributeShortText(uint32_t attribute) {
  // "%08X" takes 8 characters, " Userlevel" takes 10, and an unsigned value at most 10 digits, so
  // 28 plus the terminator fits in 32.
  char head[32];
  std::snprintf(head, sizeof head, "%08X Userlevel%u", static_cast<unsigned>(attribute),
                static_cast<unsigned>(AttributeFieldValue(kUserLevelField, attribute)));
  std::string text = head;
  for (const auto& flag : kShortFlags)
    if ((attribute & flag.mask) != 0) text += flag.text;
  return text;
}

// Flags are ORed in first, then user level and priority go through WithAttributeField, so
// out-of-range levels are cut to their masks.
uint32_t ComposeAttribute(const AttributeParts& parts) {
  uint32_t attribute = 0;
  for (const auto& flag : kPartFlags)
    if (parts.*flag.member) attribute |= flag.mask;
  attribute = WithAttributeField(kUserLevelField, attribute, parts.userLevel);
  return WithAttributeField(kPriorityField, attribute, parts.priority);
}

// The exact inverse of ComposeAttribute for every bit covered by the tables. Bits outside them are
// not kept.
AttributeParts SplitAttribute(uint32_t attribute) {
  AttributeParts parts;
  for (const auto& flag : kPartFlags) parts.*flag.member = (attribute & flag.mask) != 0;
  parts.userLevel = AttributeFieldValue(kUserLevelField, attribute);
  parts.priority = AttributeFieldValue(kPriorityField, attribute);
  return parts;
}

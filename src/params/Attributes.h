#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One part of the attribute word: a flag (one bit, values 0 and 1) or a 3-bit field (user
// level, priority); its value is (word & mask) >> shift.
struct AttributeField {
  std::string_view xmlName;   // as OfflineDrives.xml stores it
  std::string_view textName;  // as attribute lists show it
  uint32_t mask;
  int shift;
  bool isLevel;  // shown with its number, and only when not 0
};

// The twelve parts in the order of attribute lists and of the offline drive's XML file:
// ReadOnly, Hidden, Volatile, NoDefault, Function, SaveAndRestart, GroupVelocity,
// GroupPosition, GroupScope, GroupError, UserLevel#, Priority#.
std::span<const AttributeField> AttributeFields();

uint32_t AttributeFieldValue(const AttributeField& field, uint32_t attribute);
// Values too wide for their field are cut to it rather than spilling into other bits.
uint32_t WithAttributeField(const AttributeField& field, uint32_t attribute, uint32_t value);

// "ReadOnly,Hidden,...,UserLevel7,Priority5" for the parts that are set; "" for 0.
std::string AttributeText(uint32_t attribute);
// The diagnostic lists' shorter form: "%08X Userlevel%d" then " Readonly", " Hidden",
// " Volatile", " NoDefault" for the bits that are set.
std::string AttributeShortText(uint32_t attribute);

struct AttributeParts {
  bool readOnly = false;
  bool hidden = false;
  bool isVolatile = false;
  bool noDefault = false;
  bool function = false;
  bool saveAndRestart = false;
  bool groupVelocity = false;
  bool groupPosition = false;
  bool groupScope = false;
  bool groupError = false;
  uint32_t userLevel = 0;  // 0-7
  uint32_t priority = 0;   // 0-7
};

// User level and priority are cut to their three bits so they cannot set other flags.
uint32_t ComposeAttribute(const AttributeParts& parts);
AttributeParts SplitAttribute(uint32_t attribute);

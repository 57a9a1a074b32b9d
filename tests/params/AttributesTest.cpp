/*
 * Checks a PDID's attribute word and its description texts. The full attribute text lists the set
 * parts in a fixed order, while the short text gives the hex word, the user level and a few flags.
 * SplitAttribute and ComposeAttribute convert between the word and its named parts, and
 * AttributeFields lets XML code read and write each part. The CPDIDDescription texts are checked
 * for each value type, with the limit bytes read by the description's own type.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "params/Attributes.h"
#include "params/PDIDDescription.h"

namespace {

using Bytes = CPDIDValue::Bytes;

// An attribute word with its expected full and short texts.
struct AttributeCase {
  uint32_t attribute;
  const char* text;
  const char* shortText;
};

TEST(Attributes, TextsListTheSetPartsInTheirOrder) {
  // A user level or priority of 0 is left out of the full text, while the short text always names
  // the user level. Bits above the low 16 show only in the short text's hex word.
  const AttributeCase cases[] = {
      {0x0000, "", "00000000 Userlevel0"},
      {0xD017, "Hidden,SaveAndRestart,UserLevel7,Priority5", "0000D017 Userlevel7 Hidden"},
      {0x7027, "Volatile,UserLevel7,Priority7", "00007027 Userlevel7 Volatile"},
      {0x018F, "ReadOnly,NoDefault,GroupVelocity,UserLevel7", "0000018F Userlevel7 Readonly NoDefault"},
      // NoDefault (bit 7) comes before Function (bit 6).
      {0x0FF8, "ReadOnly,Hidden,Volatile,NoDefault,Function,GroupVelocity,GroupPosition,GroupScope,GroupError",
       "00000FF8 Userlevel0 Readonly Hidden Volatile NoDefault"},
      {0x8000, "SaveAndRestart", "00008000 Userlevel0"},
      {0x1000, "Priority1", "00001000 Userlevel0"},
      {0x0001, "UserLevel1", "00000001 Userlevel1"},
      {0xFFFF0000, "", "FFFF0000 Userlevel0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttributeText(c.attribute), c.text) << std::hex << c.attribute;
    EXPECT_EQ(AttributeShortText(c.attribute), c.shortText) << std::hex << c.attribute;
  }
}

TEST(Attributes, ComposeAndSplitAreInverse) {
  // Every 16-bit word survives splitting and composing, so no bit is lost or moved between parts.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) ASSERT_EQ(ComposeAttribute(SplitAttribute(word)), word) << word;
  const AttributeParts parts = SplitAttribute(0xD017);
  EXPECT_TRUE(parts.hidden);
  EXPECT_TRUE(parts.saveAndRestart);
  EXPECT_FALSE(parts.readOnly);
  EXPECT_EQ(parts.userLevel, 7u);
  EXPECT_EQ(parts.priority, 5u);
}

TEST(Attributes, LevelsTooWideForTheirFieldDoNotSetOtherFlags) {
  // Levels are cut to their field width: 9 becomes user level 1 and 12 becomes priority 4, giving
  // 0x4001 with no read-only or save-and-restart bit.
  AttributeParts parts;
  parts.userLevel = 9;  // 0b1001 would set read-only
  parts.priority = 12;  // 0b1100 shifted would set save-and-restart
  EXPECT_EQ(ComposeAttribute(parts), 0x4001u);
}

TEST(Attributes, XmlNamesInFileOrderWithTheirValues) {
  const std::vector<std::string> expectedNames = {"ReadOnly",   "Hidden",         "Volatile",      "NoDefault",
                                                  "Function",   "SaveAndRestart", "GroupVelocity", "GroupPosition",
                                                  "GroupScope", "GroupError",     "UserLevel#",    "Priority#"};
  const uint32_t expectedValues[] = {1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 6, 3};
  const uint32_t attribute = 0xBAAE;  // a mix of set and clear parts
  const auto fields = AttributeFields();
  ASSERT_EQ(fields.size(), expectedNames.size());
  // Writing each field's value into an empty word, one field at a time, must rebuild 0xBAAE
  // exactly, so together the fields cover every bit they read.
  uint32_t rebuilt = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].xmlName, expectedNames[i]);
    EXPECT_EQ(AttributeFieldValue(fields[i], attribute), expectedValues[i]) << fields[i].xmlName;
    rebuilt = WithAttributeField(fields[i], rebuilt, AttributeFieldValue(fields[i], attribute));
  }
  EXPECT_EQ(rebuilt, attribute);
}

TEST(PDIDDescription, TypeNames) {
  const char* names[] = {"Unknown",        "Unsigned byte", "Signed byte", "Unsigned int16", "Signed int16",
                         "Unsigned int32", "Signed int32",  "Float",       "String",         "Unknown"};
  // Types 1–8 have names; type 0 and anything from 9 up, including 0xFFFFFFFF, are Unknown.
  for (uint32_t type = 0; type < std::size(names); ++type) EXPECT_EQ(CPDIDDescription::TypeName(type), names[type]);
  EXPECT_EQ(CPDIDDescription::TypeName(0xFFFFFFFF), "Unknown");
}

struct LimitTextCase {
  uint32_t type;
  Bytes bytes;
  const char* text;
};

TEST(PDIDDescription, LimitTextsFollowTheDescriptionsType) {
  // The limit bytes are read as the description's type, with smaller values taken from the end of
  // the four bytes: for example, 0xC200 is 49664 unsigned and 0xD8F0 is -10000 signed. A string
  // type gives no text, unknown types read as unsigned 32 bits, and Minimum takes on the
  // description's type.
  const LimitTextCase cases[] = {
      {0, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {1, {0, 0, 0, 0xFF}, "255"},
      {2, {0, 0, 0, 0x80}, "-128"},  // signed by the byte, not by the 32-bit word
      {3, {0, 0, 0xC2, 0x00}, "49664"},
      {4, {0xAA, 0xAA, 0xD8, 0xF0}, "-10000"},
      {5, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {6, {0x80, 0, 0, 0}, "-2147483648"},
      {7, {0x3D, 0x61, 0x47, 0xAE}, "0.055"},
      {8, {1, 2, 3, 4}, ""},
      {12, {0, 0, 1, 0}, "256"},
  };
  for (const auto& c : cases) {
    CPDIDDescription description;
    description.type = c.type;
    description.minimum = CPDIDValue::FromWire(0, c.bytes);  // only the bytes count
    EXPECT_EQ(description.MinimumText(), c.text) << c.type;
    EXPECT_EQ(description.Minimum().Type(), c.type);
  }
}

TEST(PDIDDescription, OtherTexts) {
  // The unit type is shown as its number, and 0x7007 lists only its user level and priority. A
  // default-constructed description is not present.
  CPDIDDescription description;
  description.name = "MDB.MaxBusVoltage";
  description.type = 3;
  description.unitName = "V";
  description.unitType = 3;
  description.attribute = 0x7007;
  description.defaultValue = CPDIDValue::Make(3, 0);
  description.maximum = CPDIDValue::Make(3, 1000);
  EXPECT_TRUE(description.IsPresent());
  EXPECT_EQ(description.TypeText(), "Unsigned int16");
  EXPECT_EQ(description.UnitTypeText(), "3");
  EXPECT_EQ(description.UnitNameText(), "V");
  EXPECT_EQ(description.DefaultText(), "0");
  EXPECT_EQ(description.MaximumText(), "1000");
  EXPECT_EQ(description.AttributeText(), "UserLevel7,Priority7");
  EXPECT_FALSE(CPDIDDescription().IsPresent());
}

}  // namespace

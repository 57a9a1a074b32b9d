// Query/edit: the type interpretation, strict parsing of what is put, preset labels and the
// trend log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ScopedLocale.h"
#include "params/PdidTypes.h"
#include "status/QueryAndEditData.h"
#include "status/TrendLog.h"

namespace {

// Each row holds a type, its four register bytes with the most significant first, and the expected
// line, value text and description.
struct InterpretCase {
  uint32_t type;
  CPDIDValue::Bytes bytes;
  const char* line;
  const char* value;
  const char* description;
};

// Bytes are read most significant first, so {0, 0, 0xFF, 0x38} read as Int16 is 0xff38, which is
// -200. A German locale is active, yet the float must still print as "1.500000" with a point.
// String and unknown types give an empty optional.
TEST(QueryAndEdit, InterpretationByType) {
  const InterpretCase cases[] = {
      {kTypeUnsignedByte, {0, 0, 0, 0xFE}, "Byte 0xfe = 254", "254", "unsigned byte"},
      {kTypeSignedByte, {0, 0, 0, 0xFE}, "Signed Byte 0xfe = -2", "-2", "signed byte"},
      {kTypeUnsignedInt16, {0, 0, 0xBE, 0xEF}, "UInt16 0xbeef = 48879", "48879", "unsigned 16 bit int"},
      {kTypeSignedInt16, {0, 0, 0xFF, 0x38}, "Int16 0xff38 = -200", "-200", "signed 16 bit int"},
      {kTypeUnsignedInt32, {0xFF, 0xFF, 0xFF, 0xFF}, "UInt32 0xffffffff = 4294967295", "4294967295", "unsigned 32 bit int"},
      {kTypeSignedInt32, {0xFF, 0xFF, 0xF4, 0x48}, "Int32 0xfffff448 = -3000", "-3000", "signed 32 bit int"},
      {kTypeFloat, {0x3F, 0xC0, 0, 0}, "Float = 1.500000", "1.500000", "single precision float"},
  };
  ScopedLocale german("de_DE.UTF-8");
  for (const auto& c : cases) {
    const auto meaning = InterpretValue(CPDIDValue::FromWire(c.type, c.bytes), c.type);
    ASSERT_TRUE(meaning) << c.type;
    EXPECT_EQ(meaning->line, c.line);
    EXPECT_EQ(meaning->value, c.value);
    EXPECT_EQ(meaning->description, c.description);
  }
  EXPECT_FALSE(InterpretValue(CPDIDValue::FromWire(0, CPDIDValue::Bytes{1, 2, 3, 4}), kTypeString));
  EXPECT_FALSE(InterpretValue(CPDIDValue::FromWire(0, CPDIDValue::Bytes{1, 2, 3, 4}), kTypeUnknown));
}

struct ParseCase {
  uint32_t type;
  const char* text;
  bool ok;
  CPDIDValue::Bytes bytes;
};

// Each type's range is enforced to the exact bound: 255 is accepted and 256 is not, -128 is
// accepted and 128 is not. Hex and surrounding spaces are accepted. Trailing characters, fractions
// for integers, empty text, a doubled sign and overflow are rejected. For floats, a decimal comma,
// nan and values beyond float range such as 1e39 are rejected, and strings cannot be parsed at
// all. Every rejection must come with a reason.
TEST(QueryAndEdit, ValuesAreParsedStrictly) {
  const ParseCase cases[] = {
      {kTypeUnsignedByte, "255", true, {0, 0, 0, 0xFF}},
      {kTypeUnsignedByte, "256", false, {}},
      {kTypeUnsignedByte, "-1", false, {}},
      {kTypeSignedByte, "-128", true, {0, 0, 0, 0x80}},
      {kTypeSignedByte, "128", false, {}},
      {kTypeUnsignedInt16, "0x10", true, {0, 0, 0, 0x10}},
      {kTypeSignedInt16, " -200 ", true, {0, 0, 0xFF, 0x38}},
      {kTypeUnsignedInt32, "4294967295", true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {kTypeSignedInt32, "2147483648", false, {}},
      {kTypeSignedInt32, "12x", false, {}},
      {kTypeSignedInt32, "1.5", false, {}},
      {kTypeSignedInt32, "", false, {}},
      {kTypeSignedInt32, "--1", false, {}},
      {kTypeSignedInt32, "99999999999999999999999", false, {}},
      {kTypeFloat, "1.5", true, {0x3F, 0xC0, 0, 0}},
      {kTypeFloat, "1,5", false, {}},
      {kTypeFloat, "nan", false, {}},
      {kTypeFloat, "1e39", false, {}},
      {kTypeString, "abc", false, {}},
  };
  for (const auto& c : cases) {
    CPDIDValue value;
    std::string reason;
    EXPECT_EQ(ParseValueStrictly(c.type, c.text, value, reason), c.ok) << c.type << " '" << c.text << "'";
    if (c.ok) {
      // The comparison covers all four bytes, so a byte value has to sit in the last one.
      EXPECT_EQ(value.Data(), c.bytes) << c.text;
    } else {
      EXPECT_FALSE(reason.empty()) << c.text;
    }
  }
}

// Names match regardless of case ("dpoles"), and 0 and 2000 resolve to no PDID. A preset label is
// "Unassigned" for 0 and "Name (number)" otherwise.
TEST(QueryAndEdit, PdidsByNumberOrNameAndPresetLabels) {
  EXPECT_EQ(PdidFromText("1017"), 1017);
  EXPECT_EQ(PdidFromText("dpoles"), 1017);
  EXPECT_EQ(PdidFromText("0"), std::nullopt);
  EXPECT_EQ(PdidFromText("2000"), std::nullopt);
  EXPECT_EQ(PdidFromText("NoSuchName"), std::nullopt);
  EXPECT_EQ(PresetLabel(0), "Unassigned");
  EXPECT_EQ(PresetLabel(1017), "DPoles (1017)");
}

class TrendLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id, so separate runs do not share files. TearDown
    // removes the folder with everything in it.
    folder = std::filesystem::temp_directory_path() / ("z520-trend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path folder;
};

// Column names are quoted when they contain a comma, so the header is exactly 26 characters
// including CRLF. An empty value leaves an empty last cell. The epoch time point gives a time
// ending ".000", followed by the 0.25 seconds.
TEST_F(TrendLogTest, RowsReachTheFileAndAnExistingFileIsKept) {
  const auto path = folder / "trend.csv";
  std::string error;
  {
    CTrendLog log;
    const std::vector<std::string> columns = {"VLIMP", "A,B"};
    ASSERT_TRUE(log.Open(path, columns, error)) << error;
    const std::vector<std::string> values = {"3000", ""};
    ASSERT_TRUE(log.Append(std::chrono::system_clock::time_point{}, 0.25, values, error)) << error;
    ASSERT_TRUE(log.Sync(error));
    const std::string text = Read(path);
    EXPECT_EQ(text.substr(0, 26), "Time,Seconds,VLIMP,\"A,B\"\r\n");
    EXPECT_NE(text.find(".000,0.25,3000,\r\n"), std::string::npos) << text;
  }
  CTrendLog again;
  // Open refuses a file that already exists and leaves its earlier content as it was.
  EXPECT_FALSE(again.Open(path, std::vector<std::string>{"X"}, error));
  EXPECT_NE(error.find("exists already"), std::string::npos);
  EXPECT_NE(Read(path).find("3000"), std::string::npos) << "the earlier recording is untouched";
  // Cell doubles each embedded quote and wraps the result in quotes, so a"b becomes "a""b".
  EXPECT_EQ(CTrendLog::Cell("a\"b"), "\"a\"\"b\"");
}

}  // namespace

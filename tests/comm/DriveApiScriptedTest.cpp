// The online drive's own rules on a scripted line: what the answer bytes become.
#include <gtest/gtest.h>

#include <array>

#include "comm/Crc.h"
#include "comm/DriveApi.h"
#include "comm/StatusCodes.h"
#include "ScriptedLine.h"

namespace {

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

class ScriptedDrive : public testing::Test {
 protected:
  // AttachLine takes ownership of the scripted line. The raw pointer stays valid only while drive
  // holds the line, and the tests use it to queue answers.
  ScriptedDrive() : drive(1, 38400, 1, 1, CDriveApi::Waits{}) {
    auto scripted = std::make_unique<CScriptedLine>();
    line = scripted.get();
    drive.AttachLine(std::move(scripted));
  }
  CDriveApi drive;
  CScriptedLine* line;
};

// A description answer for a PDID the built-in table does not know: a signed int16.
std::vector<uint8_t> DescriptionAnswer() {
  // Three header bytes, then a 24-byte name. The type is stored as type minus 1, followed by four
  // big-endian 32-bit fields, a 24-byte unit name and two trailing bytes.
  std::vector<uint8_t> frame = {0x01, 0x42, 0x00};
  std::array<char, 24> name{"Custom"};
  frame.insert(frame.end(), name.begin(), name.end());
  frame.push_back(kTypeSignedInt16 - 1);
  for (uint32_t v : {0xFFFFFF00u, 0x00000100u, 0x00000000u, 0x00000007u}) {  // min, max, default, attribute
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(v >> shift));
  }
  std::array<char, 24> unit{};
  frame.insert(frame.end(), unit.begin(), unit.end());
  frame.push_back(0);
  frame.push_back(0);
  return WithCrc(frame);
}

TEST_F(ScriptedDrive, UnknownPdidTakesItsTypeFromTheDescription) {
  int unknown = 0;
  // Looks for the first PDID the built-in table gives no type.
  for (int pdid = 1; pdid < kPdidTableSize && unknown == 0; ++pdid)
    if (CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)) == 0) unknown = pdid;
  // The value bytes are 00 00 FF FE. Only once the type is known as a signed int16 do they read as
  // -2, from the low 16 bits FFFE.
  const auto readAnswer = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFE});
  line->QueueReply({readAnswer});
  CPDIDValue value;
  ASSERT_TRUE(drive.ReadPDID(unknown, value));
  EXPECT_EQ(value.Type(), 0u) << "neither the table nor a description knows it";

  // Reading the description must make the drive remember its type, because the second read of the
  // same answer now reports kTypeSignedInt16.
  line->QueueReply({DescriptionAnswer()});
  CPDIDDescription description;
  ASSERT_TRUE(drive.ReadFullDescription(unknown, description));
  EXPECT_EQ(description.name, "Custom");
  line->QueueReply({readAnswer});
  ASSERT_TRUE(drive.ReadPDID(unknown, value));
  EXPECT_EQ(value.Type(), uint32_t{kTypeSignedInt16});
  EXPECT_EQ(value.Text(), "-2");
}

// No answer is queued, so the exchange gets no response. result is still overwritten, from 77 to
// 0.
TEST_F(ScriptedDrive, CommandStatusIsWrittenEvenOnFailure) {
  uint16_t result = 77;
  EXPECT_FALSE(drive.GetCommandStatus(result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(drive.LastStatus(), status::kNoResponse);
}

TEST_F(ScriptedDrive, WaitsAreClamped) {
  // The low 5 is raised to 200, while 5000 is lowered to 400 and 90000 to 30000.
  const auto waits = CDriveApi::ClampWaits({5, 5000, 90000});
  EXPECT_EQ(waits.setMotionTaskMs, 200);
  EXPECT_EQ(waits.dataPackageMs, 400);
  EXPECT_EQ(waits.firmwareRequestMs, 30000);
}

}  // namespace

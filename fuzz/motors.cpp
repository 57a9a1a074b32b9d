// The MotorsDataBase.xml reader, and the writer behind it.
//
// Input: the file's text as it is.
// Properties: reading never crashes and keeps the built-in motors; a text that reads writes a
// file that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "params/MotorDatabase.h"
#include "params/MotorTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  const std::string_view text = input.TakeText(size);
  CMotorDatabase read("/nonexistent", 1);
  std::string message;
  const bool accepted = read.FromXml(text, message);
  FuzzCheck(read.RotaryMotors().size() >= MotorRows().size(), "built-in motors were lost");
  if (!accepted) return 0;
  const std::string written = read.ToXml();
  CMotorDatabase back("/nonexistent", 1);
  FuzzCheck(back.FromXml(written, message), "the written file does not read back");
  FuzzCheck(back.RotaryMotors().size() == read.RotaryMotors().size() &&
                back.LinearMotors().size() == read.LinearMotors().size(),
            "motors were lost on reading back");
  FuzzCheck(back.ToXml() == written, "the file read back writes differently");
  return 0;
}

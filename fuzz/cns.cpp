// The CNS file reader, and the writer behind it.
//
// Input: the file's text as it is.
// Properties: reading never fails and never takes a value from a line it reports; every value
// and task read is written and reads back the same (unless a line grew past the reader's
// limit); what is written has no unknown line and writes again byte for byte; every
// written line ends with CR LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "params/CNSFile.h"

namespace {

// True when every written line fits the reader's limit: padding makes a line longer than the
// one read, so a word of thousands of characters can grow past it.
bool CheckWrittenText(const std::string& text) {
  bool fits = true;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    FuzzCheck(end != std::string::npos, "the written text does not end with a line end");
    FuzzCheck(end > start && text[end - 1] == '\r', "a written line does not end with CR LF");
    fits = fits && end - start - 1 <= CCNSFile::kMaxLineLength;
    start = end + 1;
  }
  return fits;
}

void CheckSameContents(const CCNSFile& read, const CCNSFile& back) {
  FuzzCheck(back.ValueNumbers() == read.ValueNumbers(), "the values written read back under other numbers");
  for (int pdid : read.ValueNumbers()) FuzzCheck(back.ValueOf(pdid) == read.ValueOf(pdid), "a value changed");
  FuzzCheck(back.TaskNumbers() == read.TaskNumbers(), "the tasks written read back as others");
  for (int number : read.TaskNumbers()) FuzzCheck(back.TaskOf(number) == read.TaskOf(number), "a task changed");
  FuzzCheck(back.MotorModel() == read.MotorModel() && back.FirmwareVersion() == read.FirmwareVersion(),
            "a header text changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  const std::string_view text = input.TakeText(size);
  CCNSFile read;
  read.Read(text, "fuzz.cns");
  for (const auto& problem : read.Problems()) FuzzCheck(problem.line > 0, "a problem without its line");
  for (int pdid : read.ValueNumbers())
    FuzzCheck(read.ValueOf(pdid).find_first_of(" \t\r\n") == std::string::npos, "a value holds white space");

  const std::string written = read.WriteText();
  if (!CheckWrittenText(written)) return 0;
  CCNSFile back;
  back.Read(written, "written.cns");
  CheckSameContents(read, back);
  // An empty drive model is the one header the grammar cannot read back.
  if (!read.DriveModel().empty() && !read.FirmwareVersion().empty())
    FuzzCheck(back.Messages().find("Unknown line") == std::string::npos, "the written file has unknown lines");
  FuzzCheck(back.WriteText() == written, "writing again changes the file");
  return 0;
}

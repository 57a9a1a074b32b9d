// The OfflineDrives.xml reader, and the writer behind it.
//
// Input: the file's text as it is.
// Properties: reading never crashes; a text that reads writes a file that reads back to the
// same text, so a load and save cycle loses nothing the first save kept. A refused text gives
// up drive by drive: what it recovers writes a file that reads back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "params/OfflineCollection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput input({data, size});
  const std::string_view text = input.TakeText(size);
  COfflineCollection read("/nonexistent", 1);
  std::string message;
  if (!read.FromXml(text, message)) {
    FuzzCheck(!message.empty(), "a refused file without a reason");
    FuzzCheck(read.Count() == 0, "a refused file left drives behind");
    COfflineCollection recovered("/nonexistent", 1);
    recovered.RecoverDrives(text);
    COfflineCollection again("/nonexistent", 1);
    FuzzCheck(again.FromXml(recovered.ToXml(), message), "recovered drives do not read back");
    FuzzCheck(again.Count() == recovered.Count(), "recovered drives were lost on reading back");
    return 0;
  }
  const std::string written = read.ToXml();
  COfflineCollection back("/nonexistent", 1);
  FuzzCheck(back.FromXml(written, message), "the written file does not read back");
  FuzzCheck(back.Count() == read.Count(), "drives were lost on reading back");
  FuzzCheck(back.ToXml() == written, "the file read back writes differently");
  return 0;
}

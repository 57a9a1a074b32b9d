// The firmware file check's signature search over any bytes: a name is found only where it
// ends right before a zero at index 16 or above, and the search never reads outside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "ops/FirmwareFile.h"

namespace {

bool EndsBeforeAZero(std::span<const uint8_t> image, std::string_view name) {
  for (size_t i = 16; i < image.size(); ++i) {
    if (image[i] != 0 || name.size() > i) continue;
    if (std::string_view(reinterpret_cast<const char*>(image.data()) + i - name.size(), name.size()) == name)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  const auto missing = firmware::MissingSignatureNames(image);
  for (const auto name : firmware::kSignatureNames) {
    bool listed = false;
    for (const auto m : missing) listed = listed || m == name;
    if (listed == EndsBeforeAZero(image, name)) std::abort();
  }
  if (firmware::BlockCount(size) * firmware::kBlockSize < size) std::abort();
  return 0;
}

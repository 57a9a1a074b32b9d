/*
 * Checks a firmware BIN file in steps and stops at the first failure, which fills
 * FileCheck.message and leaves valid false: the name must end in .bin, the path must be a regular
 * file with readable size and time, the size must fit kMaxImageSize, the content must read in
 * full, and every signature name must be present. infoText is set once size and time are known, so
 * a file refused later still shows them. Only a passing file keeps its image and shows its file
 * name.
 */
#include "ops/FirmwareFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <fstream>

namespace firmware {

namespace {

constexpr size_t kLowestSearchIndex = 16;
constexpr std::string_view kExtension = ".bin";

// Local short date and time, without seconds; the same digits whatever the process locale.
std::string LocalTimeText(std::filesystem::file_time_type written) {
  // Converts the file clock to system time, then localtime_r fills a local struct instead of
  // shared static storage; snprintf's %d fields give the same digits in any locale.
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t t = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

std::string InfoText(uintmax_t size, std::filesystem::file_time_type written) {
  char text[128];
  // Whole kilobytes by integer division: 250000 bytes show as 244 KB.
  std::snprintf(text, sizeof text, "%d KB which is %d bytes\nLast modified %s", static_cast<int>(size / 1024),
                static_cast<int>(size), LocalTimeText(written).c_str());
  return text;
}

}  // namespace

// Rounds up: 248 bytes give 1 block, 249 give 2, 0 gives 0.
int BlockCount(size_t imageSize) { return static_cast<int>((imageSize + kBlockSize - 1) / kBlockSize); }

std::vector<std::string_view> MissingSignatureNames(std::span<const uint8_t> image) {
  std::array<bool, kSignatureNames.size()> found{};
  // Scans backwards from the last byte down to index 16; each zero byte is a possible terminator,
  // and a name matches when its characters end just before it. A found name is not checked again,
  // and the size check keeps the compare inside the image.
  if (image.size() > kLowestSearchIndex) {
    for (size_t i = image.size() - 1; i >= kLowestSearchIndex; --i) {
      if (image[i] != 0) continue;
      for (size_t n = 0; n < kSignatureNames.size(); ++n) {
        const std::string_view name = kSignatureNames[n];
        if (found[n] || name.size() > i) continue;
        found[n] = std::equal(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(i - name.size()));
      }
    }
  }
  std::vector<std::string_view> missing;
  for (size_t n = 0; n < kSignatureNames.size(); ++n)
    if (!found[n]) missing.push_back(kSignatureNames[n]);
  return missing;
}

bool HasBinExtension(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.size() < kExtension.size()) return false;
  // kExtension is lowercase, so each file-name character is lowered before comparing: "FW.BIN"
  // passes, "fw.bin.txt" does not.
  return std::equal(kExtension.begin(), kExtension.end(), text.end() - static_cast<std::ptrdiff_t>(kExtension.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

FileCheck CheckFile(const std::filesystem::path& path) {
  FileCheck check;
  check.path = path;
  check.fileText = kNoFileSelected;
  std::error_code ec;
  if (!HasBinExtension(path)) {
    check.message = "The file's name does not end in \".bin\": " + path.string();
    return check;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    check.message = "There is no firmware file " + path.string();
    return check;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) {
    check.message = "Unable to open " + path.string();
    return check;
  }
  check.infoText = InfoText(size, written);
  // The limit is 0xFFFF blocks of 248 bytes, 16,252,680 bytes.
  if (size > kMaxImageSize) {
    check.message = "The file is too large for a firmware image (" + std::to_string(size) + " bytes): " + path.string();
    return check;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    check.message = "Unable to open " + path.string();
    return check;
  }
  check.image.resize(static_cast<size_t>(size));
  file.read(reinterpret_cast<char*>(check.image.data()), static_cast<std::streamsize>(size));
  // gcount gives what really arrived; after a short read the image is cleared so a refused check
  // carries no data.
  const auto read = static_cast<size_t>(file.gcount());
  if (read < size) {
    check.image.clear();
    check.message = "Unable to read BIN file. Read " + std::to_string(read) + " of " + std::to_string(size) +
                    " bytes " + path.string();
    return check;
  }
  const auto missing = MissingSignatureNames(check.image);
  if (!missing.empty()) {
    check.image.clear();
    std::string names;
    // Missing names are joined with ", " in table order, as in "ACC, VREF".
    for (const auto name : missing) names += (names.empty() ? "" : ", ") + std::string(name);
    check.message = "This is no firmware for this drive (missing: " + names + "): " + path.string();
    return check;
  }
  check.valid = true;
  // fileText leaves its "No file selected" default only here.
  check.fileText = path.filename().string();
  return check;
}

}  // namespace firmware

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A firmware image from a BIN file, checked before anything is sent: the extension, the
// whole content read, and the parameter names every firmware for this drive carries as
// zero-terminated strings.
namespace firmware {

inline constexpr size_t kBlockSize = 248;
// The request counts blocks in 16 bits.
inline constexpr size_t kMaxImageSize = size_t{0xFFFF} * kBlockSize;
inline constexpr std::string_view kNoFileSelected = "No file selected";
inline constexpr std::array<std::string_view, 24> kSignatureNames = {
    "ACC",    "ACCR",   "ACTIVE", "AENA",   "ANOFF1", "ANZERO1", "BUSP0",  "IN1",
    "IN1TRIG", "INPOS", "MAXCMD", "MICONT", "MSPEED", "OPMODE",  "PEMAX",  "PRBASE",
    "PRIOR1", "RECOFF", "ROFFS",  "SETREF", "VBUSMAX", "VLIMP",  "VREF",   "WSLOOP"};

// ceiling(size / 248).
int BlockCount(size_t imageSize);

// The signature names not found, in table order; empty when the image carries them all. An
// image of 16 bytes or fewer is not searched.
std::vector<std::string_view> MissingSignatureNames(std::span<const uint8_t> image);

// Ends in ".bin", in any letter case.
bool HasBinExtension(const std::filesystem::path& path);

struct FileCheck {
  bool valid = false;
  std::filesystem::path path;
  std::string fileText;  // the file's name when valid, else "No file selected"
  std::string infoText;  // "%d KB which is %d bytes\nLast modified %s %s", once the file exists
  std::string message;   // why the file was refused, for the operator; empty when valid
  std::vector<uint8_t> image;
};

FileCheck CheckFile(const std::filesystem::path& path);

}  // namespace firmware

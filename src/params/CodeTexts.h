#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The texts of the codes of a few enumerated PDIDs.
struct CodeText {
  int32_t code;
  std::string_view text;
};

std::span<const CodeText> OperatingModeTexts();    // OPMODE
std::span<const CodeText> InputFunctionTexts();    // IN1MODE ... IN20MODE
std::span<const CodeText> OutputFunctionTexts();   // O1MODE ...
std::span<const CodeText> Monitor1MappingTexts();  // DM1Map(BU)
std::span<const CodeText> Monitor2MappingTexts();  // DM2Map(BU)

// The code's text, or the fallback when the table has none.
std::string_view CodeTextOf(std::span<const CodeText> table, int32_t code, std::string_view fallback);

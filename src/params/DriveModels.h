#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// One drive model, by the code the drive reports in Drive.Model. The first scale is the
// peak current of the rating in Arms; the configuration pages read the other three.
struct DriveModelRow {
  uint32_t code;
  std::string_view name;
  std::string_view rating;
  std::array<float, 4> scales;
};

// The 16 models in table order.
std::span<const DriveModelRow> DriveModelRows();

// What the scales read as for a code the table does not know.
inline constexpr std::array<float, 4> kUnknownModelScales = {9.0f, 1.0f, 1.0f, 1.0f};

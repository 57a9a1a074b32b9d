#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// An explanatory text shown beside a PDID number, for the PDIDs that have one.
struct PdidTextRow {
  uint32_t number;
  std::string_view text;
};

// The 120 rows in table order.
std::span<const PdidTextRow> PdidTextRows();

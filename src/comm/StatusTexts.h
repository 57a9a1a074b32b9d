#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Short names, used by diagnostics, ping, parameter query and the packet decoder.
std::string_view ErrorShortName(int status);
// Longer texts, used by the scope and firmware dialogs; empty for unknown codes.
std::string_view ErrorText(int status);

struct FaultBit {
  uint32_t mask;
  std::string_view text;
};

// The texts of every entry whose mask shares a bit with the word, in table order, joined
// by "\n"; nothing when no entry matches (callers then show "No faults" and the like).
// Each call returns its own string, so callers on different threads cannot collide.
std::optional<std::string> RenderFaults(uint32_t word);
std::optional<std::string> RenderPanics(uint32_t word);
std::optional<std::string> RenderWarnings(uint32_t word);
std::optional<std::string> RenderBaseUnitFaults(uint32_t word);
std::optional<std::string> RenderOptionCardFaults(uint32_t word);

std::optional<std::string> RenderFaultWord(std::span<const FaultBit> table, uint32_t word);

// The five tables, for anyone that lists the bits themselves.
std::span<const FaultBit> FaultTable();
std::span<const FaultBit> PanicTable();
std::span<const FaultBit> WarningTable();
std::span<const FaultBit> BaseUnitFaultTable();
std::span<const FaultBit> OptionCardFaultTable();

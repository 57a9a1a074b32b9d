/*
 * Turns a drive's status variables into the summary, its label and the multi-line fault text the
 * status views show. SummaryOf ranks any panic, fault, base unit or option card bit above a
 * warning bit, and both above OK. FirstLine reuses that ranking and checks the cold-start bit only
 * when nothing is faulted or warned. ComposeFaultText then appends one indented line per nonzero
 * word, numbered by its lowest set bit and filled with the texts the StatusTexts renderers return.
 */
#include "status/FaultText.h"

#include <array>
#include <bit>
#include <cstdio>
#include <optional>
#include <utility>

#include "comm/StatusTexts.h"

namespace {

// SummaryLabel searches this table and falls back to its first entry, "Comm down", for any value
// not listed.
constexpr std::array kSummaryLabels{
    std::pair{FaultSummary::kCommDown, std::string_view{"Comm down"}},
    std::pair{FaultSummary::kDriveOk, std::string_view{"Drive OK"}},
    std::pair{FaultSummary::kWarning, std::string_view{"Warning"}},
    std::pair{FaultSummary::kFaulted, std::string_view{"Faulted"}},
};

// 64 is 1 << 6, the header's bit 6 of the drive status word.
constexpr uint32_t kColdStartBit = 64;

// Warnings are left out, so a warning-only drive is not faulted.
bool AnyFault(const StatusVariables& v) {
  return (v.PanicWord() | v.FaultWord() | v.BaseUnitFaultWord() | v.OptionCardFaultWord()) != 0;
}

std::string_view FirstLine(const StatusVariables& v) {
  switch (SummaryOf(v)) {
    case FaultSummary::kFaulted:
      return "Fault Status: Faulted";
    case FaultSummary::kWarning:
      return "Fault Status: Warning";
    default:
      // A faulted or warned drive that also needs a cold start shows only "Faulted" or "Warning"
      // here.
      return IsColdStartRequired(v) ? "Drive Status: Cold start required" : "Fault Status: Drive OK";
  }
}

// "\r\n   " + the prefix letter with the word's lowest bit number + ": " + the table's texts.
void AppendNumberedLine(std::string& text, char prefix, uint32_t word, const std::optional<std::string>& rendered) {
  std::array<char, 16> number{};
  // Example: word 0x18 has lowest bit number 4, giving "F04: ". The largest case, "F32: ", fits
  // the 16-character buffer.
  std::snprintf(number.data(), number.size(), "%c%02d: ", prefix, LowestSetBitNumber(word));
  text += "\r\n   ";
  text += number.data();
  // When the renderer returns nothing, the line keeps just the prefix and number.
  if (rendered) text += *rendered;
}

}  // namespace

std::string_view SummaryLabel(FaultSummary summary) {
  for (const auto& [value, label] : kSummaryLabels)
    if (value == summary) return label;
  return kSummaryLabels.front().second;
}

bool SummaryNeedsAttention(FaultSummary summary) {
  return summary == FaultSummary::kWarning || summary == FaultSummary::kFaulted;
}

FaultSummary SummaryOf(const StatusVariables& v) {
  if (AnyFault(v)) return FaultSummary::kFaulted;
  if (v.WarningWord() != 0) return FaultSummary::kWarning;
  return FaultSummary::kDriveOk;
}

bool IsColdStartRequired(const StatusVariables& v) { return (v.DriveStatusWord() & kColdStartBit) != 0; }

// Example: 1 gives 1 and 0x80000000 gives 32.
int LowestSetBitNumber(uint32_t word) { return word == 0 ? 0 : std::countr_zero(word) + 1; }

std::string ComposeFaultText(const StatusVariables& v) {
  std::string text{FirstLine(v)};
  // Only a fault word has an F number; a panic or a base unit or option card fault alone
  // would otherwise show an empty "F00: " line.
  if (v.FaultWord() != 0) AppendNumberedLine(text, 'F', v.FaultWord(), RenderFaults(v.FaultWord()));
  if (v.PanicWord() != 0) {
    text += "\r\n   ";
    // The panic line has no letter or number, only the indent and the rendered texts.
    if (auto panics = RenderPanics(v.PanicWord())) text += *panics;
  }
  if (v.WarningWord() != 0) AppendNumberedLine(text, 'n', v.WarningWord(), RenderWarnings(v.WarningWord()));
  if (v.BaseUnitFaultWord() != 0)
    AppendNumberedLine(text, 'b', v.BaseUnitFaultWord(), RenderBaseUnitFaults(v.BaseUnitFaultWord()));
  if (v.OptionCardFaultWord() != 0)
    AppendNumberedLine(text, 'o', v.OptionCardFaultWord(), RenderOptionCardFaults(v.OptionCardFaultWord()));
  return text;
}

std::string_view ColdStartLine(bool coldStartRequired) {
  return coldStartRequired ? kColdStartRequiredMarkup : kColdStartNotRequired;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/DriveMessages.h"

// What the fault picture and label of the status panel and the status view show. The
// values are the colours (0x00BBGGRR) the windows paint; CommDown means nothing was read.
enum class FaultSummary : uint32_t {
  kCommDown = 0,
  kDriveOk = 0x0000FF00,
  kWarning = 0x0000FFFF,
  kFaulted = 0x000000FF,
};

std::string_view SummaryLabel(FaultSummary summary);
constexpr uint32_t SummaryColour(FaultSummary summary) { return static_cast<uint32_t>(summary); }
// "Drive Reset" is shown, and the fault text box too, only while something needs resetting.
bool SummaryNeedsAttention(FaultSummary summary);

FaultSummary SummaryOf(const StatusVariables& variables);
// Bit 6 of the drive status word.
bool IsColdStartRequired(const StatusVariables& variables);

// The fault text under the summary picture: a first line with the summary, then one line
// per fault, panic, warning, base unit and option card word that is set, each followed by
// the texts of its set bits. A drive that is otherwise OK but waits for a cold start says so
// in the first line instead of "Fault Status: Drive OK".
std::string ComposeFaultText(const StatusVariables& variables);

// Counted from 1; 0 for a word without bits.
int LowestSetBitNumber(uint32_t word);

// The cold-start line of the status panel, as markup text.
std::string_view ColdStartLine(bool coldStartRequired);

inline constexpr std::string_view kColdStartRequiredMarkup = "$B{$Red{Important: Drive must be coldstarted}}";
inline constexpr std::string_view kColdStartNotRequired = "Cold Start Not Required";

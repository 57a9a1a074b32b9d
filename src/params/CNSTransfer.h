#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "params/CNSFile.h"
#include "params/ExtraPdidSelection.h"
#include "params/PDIDValue.h"

// What a CNS download writes, worked out from the file alone so that the dialog, the diff and
// z520ctl agree on it before anything is sent.
struct CnsDownloadOptions {
  bool pdids = true;
  bool motionTasks = true;
  // With a selection, a PDID outside the standard configuration list is written only when
  // the selection has it. Without one, every PDID of the file is a candidate.
  std::optional<CExtraPdidSelection> extraSelection;
  // Only PDIDs of this priority (attribute bits 12-14); none passes every priority.
  std::optional<int> priority;
  // Only these PDIDs, when set (the rows left ticked in the diff).
  std::optional<std::set<int>> onlyPdids;
};

struct CnsPlannedWrite {
  int pdid = 0;
  CPDIDValue value;
};

struct CnsRefusedValue {
  int pdid = 0;
  int line = 0;  // 0 when the value did not come from a file
  std::string reason;
};

struct CnsDownloadPlan {
  std::vector<CnsPlannedWrite> writes;   // ascending
  std::vector<CnsRefusedValue> refused;  // values that cannot be written as they stand
};

// The seven PDIDs a CNS download never writes: GV, GVTN, GP, GPFFV, GPFFT, I2TTrip(BU), PBALMAX.
bool IsNeverDownloaded(int pdid);

// The value to write for a file's text, parsed strictly by the PDID's type in the table: the
// whole text must be a number of that type and fit it. Nothing, with the reason, otherwise.
std::optional<CPDIDValue> CnsValueOf(int pdid, std::string_view text, std::string& reason);

// The value's text for a file: the drive's text when it reads back to the same value,
// otherwise the shortest text that does, so a backup restores every bit of a float.
std::string CnsTextOf(const CPDIDValue& value);

CnsDownloadPlan PlanCnsDownload(const CCNSFile& file, const CnsDownloadOptions& options);

// The file's PDIDs the plan skips without a word (read-only, never written, not selected) are
// not refused; everything refused is listed with its line.
std::string RefusedValueText(const CnsRefusedValue& refused);

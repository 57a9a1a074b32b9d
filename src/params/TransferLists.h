#pragma once

#include <span>
#include <string_view>

// The PDIDs every CNS transfer covers, ascending (242).
std::span<const int> StandardConfigurationPdids();
bool IsStandardConfigurationPdid(int pdid);

// Commands and the motor memory: never read into a CNS file (47, ascending).
std::span<const int> CnsCommandPdids();
bool IsCnsCommandPdid(int pdid);

// Names left out of an offline drive's CNS upload; compared exactly, case respected.
std::span<const std::string_view> OfflineExclusionNames();
bool IsOfflineExclusionName(std::string_view name);

// The extra PDIDs the user may add to a transfer, in the order the list shows them (390 rows;
// 183 to 186 appear twice).
std::span<const int> ExtraPdidCandidates();
bool IsExtraPdidCandidate(int pdid);

/*
 * Converts the flag set to the ascending PDID list the settings store and back; FromList replaces
 * the selection rather than adding to it.
 */
#include "params/ExtraPdidSelection.h"

std::vector<int> CExtraPdidSelection::ToList() const {
  std::vector<int> pdids;
  for (int pdid = 1; pdid <= kPdidTableSize; ++pdid)
    if (Has(pdid)) pdids.push_back(pdid);
  return pdids;
}

void CExtraPdidSelection::FromList(const std::vector<int>& pdids) {
  ClearAll();
  for (int pdid : pdids) Set(pdid, true);
}

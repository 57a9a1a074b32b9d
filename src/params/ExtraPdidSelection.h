#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "params/PdidTypes.h"

// The PDIDs the user added to a CNS transfer beyond the standard configuration list: one flag
// per PDID 1..2000. Kept in the settings as the PDID list "ExtraPDIDs".
class CExtraPdidSelection {
 public:
  bool Has(int pdid) const { return InRange(pdid) && m_flags.test(static_cast<size_t>(pdid - 1)); }
  void Set(int pdid, bool selected) {
    if (InRange(pdid)) m_flags.set(static_cast<size_t>(pdid - 1), selected);
  }
  void Toggle(int pdid) { Set(pdid, !Has(pdid)); }
  void ClearAll() { m_flags.reset(); }
  bool Any() const { return m_flags.any(); }

  // Ascending, as the settings file stores them.
  std::vector<int> ToList() const;
  // Numbers outside 1..2000 are ignored.
  void FromList(const std::vector<int>& pdids);

  friend bool operator==(const CExtraPdidSelection&, const CExtraPdidSelection&) = default;

 private:
  static bool InRange(int pdid) { return pdid >= 1 && pdid <= kPdidTableSize; }
  std::bitset<kPdidTableSize> m_flags;
};

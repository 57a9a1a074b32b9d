#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ConfigPages.h"
#include "params/DriveBase.h"
#include "params/PDIDValue.h"

// One bound PDID as the drive sent it for the last read; ok is false when that read failed,
// and the control then stays empty.
struct BoundValue {
  bool ok = false;
  CPDIDValue value;  // numeric PDIDs
  std::string text;  // string PDIDs
};

// The values one page read, by PDID name.
class CPageValues {
 public:
  void Set(std::string_view pdid, BoundValue value);
  const BoundValue* Find(std::string_view pdid) const;
  // Nothing when the PDID was not read or its read failed.
  std::optional<int32_t> Integer(std::string_view pdid) const;
  std::optional<double> Number(std::string_view pdid) const;
  // The value's text (a string PDID's characters); nothing after a failed read.
  std::optional<std::string> Text(std::string_view pdid) const;
  const std::vector<std::pair<std::string, BoundValue>>& All() const { return m_values; }

 private:
  std::vector<std::pair<std::string, BoundValue>> m_values;
};

// A "Float" value of the nearest single-precision number.
CPDIDValue FloatValue(double number);
// A value's number as its type reads it (floats truncated for Integer).
int32_t IntegerOf(const CPDIDValue& value);
double NumberOf(const CPDIDValue& value);

// The PDIDs a page's refresh reads, each once, in the page's order (function PDIDs are
// written, never read).
std::vector<std::string_view> PageReads(const ConfigPageDef& page);

// Reads one bound PDID (a string PDID as text). The caller holds the drive's lock.
BoundValue ReadBound(CDriveBase& drive, std::string_view pdid);
// Reads every PDID of the page, taking the drive's lock for each exchange so that pollers
// can go in between; stops early (the rest left unread) when stop returns true.
template <typename StopFn>
CPageValues ReadPage(CDriveBase& drive, const ConfigPageDef& page, StopFn stop);

// What the user typed, parsed strictly for the PDID's type. False with a message that says
// what the field accepts.
bool ParseEntry(std::string_view pdid, std::string_view text, CPDIDValue& value, std::string& message);
// The PDID's type from the built-in table (0 when unknown).
uint32_t TypeOfPdid(std::string_view pdid);

// The drive interface's range check. An integer PDID's limits come from the drive's own
// description, which is read first; the built-in table decides when the drive cannot
// describe it (the interface's float limits would put every integer PDID at 0 to 0). The
// caller holds the drive's lock.
bool CheckEntry(CDriveBase& drive, std::string_view pdid, const CPDIDValue& value, std::string& message);

// "Read NAME failed: <status text>" and the like, from the drive's last status.
std::string DriveFailureText(CDriveBase& drive, std::string_view what);

template <typename StopFn>
CPageValues ReadPage(CDriveBase& drive, const ConfigPageDef& page, StopFn stop) {
  CPageValues values;
  for (const std::string_view pdid : PageReads(page)) {
    if (stop()) break;
    CDriveLock lock(drive);
    values.Set(pdid, ReadBound(drive, pdid));
  }
  return values;
}

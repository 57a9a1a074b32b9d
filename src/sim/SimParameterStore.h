#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "params/PDIDValue.h"
#include "params/PdidTypes.h"

// The simulated drive's parameters: a typed value for every numeric PDID of the built-in
// table, the three string PDIDs, and the copy of both kept in non-volatile memory. Not
// thread-safe; the drive guards it with its lock.
class CSimParameterStore {
 public:
  // Every PDID value and string, as the working set or the non-volatile copy holds them.
  struct ParameterSet {
    std::array<CPDIDValue, kPdidTableSize> values{};
    std::array<std::string, 3> strings{};
  };

  enum class WriteResult { kDone, kUnknown, kReadOnly, kOutOfRange, kTooLong, kBadCharacter };

  static constexpr size_t kMaxStringLength = 32;

  // As shipped: table defaults everywhere, the non-volatile copy equal to them.
  CSimParameterStore();

  static bool IsNumeric(int pdid);
  static bool IsString(int pdid);
  static uint32_t Type(int pdid);       // 0 when the table does not know the PDID
  static uint32_t Attribute(int pdid);  // 0 when unknown
  // Every PDID the table knows, strings included, in ascending order.
  static std::span<const uint16_t> KnownNumbers();

  // The present value; type 0 for a PDID that is not numeric.
  CPDIDValue Value(int pdid) const;
  double Number(int pdid) const;
  // A value as a number by its type; 0 for types that hold none.
  static double NumberOf(const CPDIDValue& value);
  // A write from the line: refused for unknown and read-only PDIDs and values outside the
  // table's limits under the PDID's type. The value is kept at the type's width.
  WriteResult Write(int pdid, std::span<const uint8_t, 4> bytes);
  // The drive's own stores (measurements, state it publishes); no checks.
  void Store(int pdid, CPDIDValue value);
  void StoreNumber(int pdid, double value);

  // Empty for PDIDs that are not strings.
  std::string_view String(int pdid) const;
  // Refused for non-string and read-only PDIDs, texts over kMaxStringLength and characters
  // outside printable ASCII.
  WriteResult WriteString(int pdid, std::string_view text);

  const ParameterSet& Working() const { return m_working; }
  const ParameterSet& NonVolatile() const { return m_nonVolatile; }
  // A save copies the working set as it stood when the save began.
  void CommitToNonVolatile(const ParameterSet& snapshot);
  // Every saved PDID takes its non-volatile value; volatile ones keep theirs.
  void LoadFromNonVolatile();
  // Saved PDIDs take the table defaults, except those marked as having none.
  void RestoreFactoryDefaults();
  // After a restart: saved PDIDs from non-volatile memory, volatile ones from the table.
  void Boot();

 private:
  template <typename Keep>
  void ResetSavedValues(const ParameterSet& source, Keep keep);
  void ResetVolatileValues();

  ParameterSet m_working;
  ParameterSet m_nonVolatile;
};

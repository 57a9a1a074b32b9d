/*
 * Holds the simulated drive's parameters as two whole sets, working and non-volatile, both filled
 * from an index of the PDID table that is built once. Every numeric store is normalised to the
 * PDID type's width, and strings sit in three slots ordered as kStringRows. Writes from the line
 * are checked for the read-only attribute and the table's limits, while the drive's own stores are
 * not checked. Save, load, factory defaults and boot move values between the sets through
 * ResetSavedValues, which leaves volatile PDIDs and any PDID its predicate keeps untouched.
 */
#include "sim/SimParameterStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "params/Parameter.h"

namespace {

// The type stays kTypeUnknown for PDIDs the table does not define; the other fields are then left
// at their defaults.
struct PdidInfo {
  uint32_t type = kTypeUnknown;
  uint32_t attribute = 0;
  CPDIDValue defaultValue;
  CPDIDValue minimum;
  CPDIDValue maximum;
};

// The table's searches are linear; the drive answers from this index built once.
struct PdidIndex {
  std::array<PdidInfo, kPdidTableSize> info{};
  std::vector<uint16_t> known;
};

// The function-local static builds the index on the first call. The loop starts at 1, so PDID 0 is
// never indexed, and ascending iteration keeps `known` sorted.
const PdidIndex& Index() {
  static const PdidIndex index = [] {
    PdidIndex built;
    for (uint32_t pdid = 1; pdid < kPdidTableSize; ++pdid) {
      auto& info = built.info[pdid];
      info.type = CParameter::TypeFromNumber(pdid);
      if (info.type == kTypeUnknown) continue;
      info.attribute = CParameter::Attribute(pdid);
      CParameter::Limits(pdid, info.defaultValue, info.minimum, info.maximum);
      built.known.push_back(static_cast<uint16_t>(pdid));
    }
    return built;
  }();
  return index;
}

// A PDID that is zero, negative or past the table returns a blank entry of type kTypeUnknown, so
// Type, Attribute and IsNumeric answer 0 or false without indexing out of bounds.
const PdidInfo& InfoOf(int pdid) {
  static const PdidInfo none;
  return pdid > 0 && pdid < kPdidTableSize ? Index().info[static_cast<size_t>(pdid)] : none;
}

// The string PDIDs, their place in a parameter set, and the text the drive ships with.
// The serial number is the drive's identity and the QPX name is read from the motor, so
// factory defaults give back only the motor name.
struct StringRow {
  int pdid;
  std::string_view shipped;
  bool restoredByFactoryDefaults;
};
// A row's position here is its slot in ParameterSet::strings, which holds exactly three entries.
constexpr StringRow kStringRows[] = {
    {1008, "ZM-060-30", true},
    {1411, "Z520SIM-000001", false},
    {1460, "ZM-060-30-QPX", false},
};

const StringRow* StringRowOf(int pdid) {
  for (const auto& row : kStringRows)
    if (row.pdid == pdid) return &row;
  return nullptr;
}

// Pointer difference from the array start, so it only works for rows that point into kStringRows;
// the row for 1460 gives slot 2.
size_t StringSlot(const StringRow& row) { return static_cast<size_t>(&row - kStringRows); }

// Measurements a drive at rest on a 240 V supply shows; they come back with every restart.
struct LiveValue {
  int pdid;
  double value;
};
// These are written through StoreNumber, so each value is rounded and clamped to its PDID's type.
constexpr LiveValue kLiveValues[] = {
    {1656, 325.0},  // VBus(BU)
    {282, 325.0},   // VBUS
    {1642, 35.0},   // HSTemp(BU)
    {1600, 30.0},   // MTemp(BU)
};

bool IsVolatile(uint32_t attribute) { return (attribute & attr::kVolatile) != 0; }
bool HasNoDefault(uint32_t attribute) { return (attribute & attr::kNoDefault) != 0; }

// The value is encoded as signed 32-bit bytes and then reread under the target type, so an int8 of
// -1 keeps all four bytes set.
CPDIDValue SignExtended(uint32_t type, int32_t value) {
  return CPDIDValue::FromWire(type, CPDIDValue::Make(kTypeSignedInt32, value).Data());
}

// Integers are held at their type's width, sign-extended for the signed types, so that a
// signed byte of -1 reads back as FF FF FF FF.
CPDIDValue Normalised(uint32_t type, std::span<const uint8_t, 4> bytes) {
  // The wire bytes are read whole first; the switch then keeps only the low byte or word and
  // widens it again.
  const auto raw = CPDIDValue::FromWire(type, bytes);
  switch (type) {
    case kTypeUnsignedByte: return CPDIDValue::Make(type, raw.Byte());
    case kTypeSignedByte: return SignExtended(type, static_cast<int8_t>(raw.Byte()));
    case kTypeUnsignedInt16: return CPDIDValue::Make(type, raw.Word());
    case kTypeSignedInt16: return SignExtended(type, static_cast<int16_t>(raw.Word()));
    default: return raw;
  }
}

template <typename T>
T ClampedInteger(double value) {
  // NaN becomes 0. Otherwise the value is rounded half away from zero and then clamped, so 300.6
  // as uint8 gives 255 and -3.5 as int16 gives -4.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  return static_cast<T>(std::clamp(rounded, static_cast<double>(std::numeric_limits<T>::min()),
                                   static_cast<double>(std::numeric_limits<T>::max())));
}

// Beyond the float range a measurement reads as an infinity rather than undefined bits.
float NarrowedFloat(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest) return std::numeric_limits<float>::infinity();
  if (value < -kLargest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// A measurement converted to the PDID's type: rounded and held within the type's range.
CPDIDValue ValueOfNumber(uint32_t type, double value) {
  switch (type) {
    case kTypeUnsignedByte: return CPDIDValue::Make(type, ClampedInteger<uint8_t>(value));
    case kTypeSignedByte: return CPDIDValue::Make(type, ClampedInteger<int8_t>(value));
    case kTypeUnsignedInt16: return CPDIDValue::Make(type, ClampedInteger<uint16_t>(value));
    case kTypeSignedInt16: return CPDIDValue::Make(type, ClampedInteger<int16_t>(value));
    // The value is clamped in the unsigned range and then cast to int32 only because Make takes an
    // int32. 4e9 keeps its bits, and the value is still read back as unsigned by NumberOf.
    case kTypeUnsignedInt32: return CPDIDValue::Make(type, static_cast<int32_t>(ClampedInteger<uint32_t>(value)));
    case kTypeSignedInt32: return CPDIDValue::Make(type, ClampedInteger<int32_t>(value));
    // Floats are stored as their bit pattern, after NarrowedFloat has turned an overflow into an
    // infinity.
    case kTypeFloat: return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(NarrowedFloat(value)));
    default: return {};
  }
}

bool WithinLimits(const CPDIDValue& value, const PdidInfo& info) {
  // NaN would fail every ordered comparison and slip through both tests, so it is rejected
  // explicitly. Both limits are inclusive.
  if (value.Type() == kTypeFloat && std::isnan(value.Float())) return false;
  return !CPDIDValue::Less(value, info.minimum) && !CPDIDValue::Greater(value, info.maximum);
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

CSimParameterStore::CSimParameterStore() {
  // Live values are stored after the table defaults so they overwrite them. Only then is the
  // working set copied, so both sets start out equal.
  for (uint16_t pdid : KnownNumbers())
    if (IsNumeric(pdid)) m_working.values[pdid] = Normalised(Type(pdid), InfoOf(pdid).defaultValue.Data());
  for (const auto& row : kStringRows) m_working.strings[StringSlot(row)] = std::string(row.shipped);
  for (const auto& live : kLiveValues) StoreNumber(live.pdid, live.value);
  m_nonVolatile = m_working;
}

bool CSimParameterStore::IsNumeric(int pdid) {
  const uint32_t type = Type(pdid);
  return type >= kTypeUnsignedByte && type <= kTypeFloat;
}

bool CSimParameterStore::IsString(int pdid) { return StringRowOf(pdid) != nullptr; }
uint32_t CSimParameterStore::Type(int pdid) { return InfoOf(pdid).type; }
uint32_t CSimParameterStore::Attribute(int pdid) { return InfoOf(pdid).attribute; }
std::span<const uint16_t> CSimParameterStore::KnownNumbers() { return Index().known; }

CPDIDValue CSimParameterStore::Value(int pdid) const {
  // A string or unknown PDID gets an empty value here rather than indexing the array.
  return IsNumeric(pdid) ? m_working.values[static_cast<size_t>(pdid)] : CPDIDValue{};
}

double CSimParameterStore::Number(int pdid) const { return NumberOf(Value(pdid)); }

double CSimParameterStore::NumberOf(const CPDIDValue& value) {
  switch (value.Type()) {
    case kTypeUnsignedByte: return value.Byte();
    case kTypeSignedByte: return static_cast<int8_t>(value.Byte());
    case kTypeUnsignedInt16: return value.Word();
    case kTypeSignedInt16: return static_cast<int16_t>(value.Word());
    case kTypeUnsignedInt32: return value.Long();
    case kTypeSignedInt32: return static_cast<int32_t>(value.Long());
    case kTypeFloat: return value.Float();
    default: return 0.0;
  }
}

// The checks run in a fixed order: unknown, then read-only, then range. The value is normalised
// before the range test, so the limits compare at the type's width.
CSimParameterStore::WriteResult CSimParameterStore::Write(int pdid, std::span<const uint8_t, 4> bytes) {
  if (!IsNumeric(pdid)) return WriteResult::kUnknown;
  const auto& info = InfoOf(pdid);
  if ((info.attribute & attr::kReadOnly) != 0) return WriteResult::kReadOnly;
  const auto value = Normalised(info.type, bytes);
  if (!WithinLimits(value, info)) return WriteResult::kOutOfRange;
  m_working.values[static_cast<size_t>(pdid)] = value;
  return WriteResult::kDone;
}

void CSimParameterStore::Store(int pdid, CPDIDValue value) {
  if (!IsNumeric(pdid)) return;
  m_working.values[static_cast<size_t>(pdid)] = Normalised(Type(pdid), value.Data());
}

void CSimParameterStore::StoreNumber(int pdid, double value) {
  if (IsNumeric(pdid)) Store(pdid, ValueOfNumber(Type(pdid), value));
}

std::string_view CSimParameterStore::String(int pdid) const {
  const auto* row = StringRowOf(pdid);
  return row ? std::string_view(m_working.strings[StringSlot(*row)]) : std::string_view{};
}

CSimParameterStore::WriteResult CSimParameterStore::WriteString(int pdid, std::string_view text) {
  const auto* row = StringRowOf(pdid);
  if (row == nullptr) return WriteResult::kUnknown;
  if ((Attribute(pdid) & attr::kReadOnly) != 0) return WriteResult::kReadOnly;
  // Length is tested before the characters, and an empty text passes both tests.
  if (text.size() > kMaxStringLength) return WriteResult::kTooLong;
  if (!IsPrintableAscii(text)) return WriteResult::kBadCharacter;
  m_working.strings[StringSlot(*row)] = std::string(text);
  return WriteResult::kDone;
}

// The snapshot replaces the whole non-volatile set, strings included.
void CSimParameterStore::CommitToNonVolatile(const ParameterSet& snapshot) { m_nonVolatile = snapshot; }

// When keep(pdid, attribute) is true, the working value stays. String rows are walked separately
// because IsNumeric is false for them.
template <typename Keep>
void CSimParameterStore::ResetSavedValues(const ParameterSet& source, Keep keep) {
  for (uint16_t pdid : KnownNumbers()) {
    const uint32_t attribute = Attribute(pdid);
    if (IsVolatile(attribute) || keep(pdid, attribute)) continue;
    if (IsNumeric(pdid)) m_working.values[pdid] = source.values[pdid];
  }
  for (const auto& row : kStringRows) {
    if (IsVolatile(Attribute(row.pdid)) || keep(row.pdid, Attribute(row.pdid))) continue;
    m_working.strings[StringSlot(row)] = source.strings[StringSlot(row)];
  }
}

// Volatile numerics go back to the table defaults, and the live rest values are then written on
// top.
void CSimParameterStore::ResetVolatileValues() {
  for (uint16_t pdid : KnownNumbers())
    if (IsNumeric(pdid) && IsVolatile(Attribute(pdid)))
      m_working.values[pdid] = Normalised(Type(pdid), InfoOf(pdid).defaultValue.Data());
  for (const auto& live : kLiveValues) StoreNumber(live.pdid, live.value);
}

void CSimParameterStore::LoadFromNonVolatile() {
  ResetSavedValues(m_nonVolatile, [](int, uint32_t) { return false; });
}

// The defaults set starts as a copy of the working set, so any entry the loops do not overwrite
// keeps its present value. The predicate then skips PDIDs marked as having no default and the
// string rows not restored here (1411 and 1460).
void CSimParameterStore::RestoreFactoryDefaults() {
  ParameterSet defaults = m_working;
  for (uint16_t pdid : KnownNumbers())
    if (IsNumeric(pdid)) defaults.values[pdid] = Normalised(Type(pdid), InfoOf(pdid).defaultValue.Data());
  for (const auto& row : kStringRows) defaults.strings[StringSlot(row)] = std::string(row.shipped);
  ResetSavedValues(defaults, [](int pdid, uint32_t attribute) {
    const auto* row = StringRowOf(pdid);
    return HasNoDefault(attribute) || (row != nullptr && !row->restoredByFactoryDefaults);
  });
}

// Saved values are loaded first and the volatile reset runs second, so the live rest values are
// the last to be written.
void CSimParameterStore::Boot() {
  LoadFromNonVolatile();
  ResetVolatileValues();
}

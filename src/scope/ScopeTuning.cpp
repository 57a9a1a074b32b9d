/*
 * Moves the tuning tabs' values between the drive and the TuningGains and AdvancedFilters structs
 * by parameter name. Writes send a float and read the drive's value back into the field, so the
 * struct ends up holding what the drive accepted. Reads leave a field untouched when the drive
 * does not answer. SetKvpFromBandwidth computes KVP from motor data and clamps it to KVP's range,
 * and ApplyPreset chains the filter writes, that KVP and the gain writes. WriteGains, WriteFilters
 * and ApplyPreset take no lock themselves; each call they make takes one.
 */
#include "scope/ScopeTuning.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "params/DriveBase.h"
#include "params/PDIDDescription.h"
#include "params/PDIDValue.h"
#include "params/Parameter.h"
#include "params/PdidTypes.h"

namespace scope {

namespace {

constexpr double kTwoPi = 6.2831855;

// Converts by the reported type, sign-extending the signed byte, 16-bit and 32-bit kinds; any
// other type is taken from Long() as it stands. Returns false with the value untouched when the
// read fails.
bool ReadNumber(CDriveBase& drive, std::string_view name, double& value) {
  CPDIDValue read;
  if (!drive.ReadPDIDByName(name, read)) return false;
  switch (read.Type()) {
    case kTypeFloat: value = read.Float(); break;
    case kTypeSignedByte: value = static_cast<int8_t>(read.Byte()); break;
    case kTypeSignedInt16: value = static_cast<int16_t>(read.Word()); break;
    case kTypeSignedInt32: value = static_cast<int32_t>(read.Long()); break;
    default: value = read.Long(); break;
  }
  return true;
}

// KVP's range as the drive describes it; the built-in table's when the drive cannot say.
void KvpRange(CDriveBase& drive, float& minimum, float& maximum) {
  const int32_t pdid = CParameter::NumberFromName("KVP");
  CPDIDDescription description;
  // The description's limits count only when its minimum is a float. Otherwise the parameter
  // table's raw float bits are used. If neither answers, the caller's minimum and maximum stay as
  // they were passed.
  if (pdid > 0 && drive.ReadFullDescription(pdid, description) && description.Minimum().Type() == kTypeFloat) {
    minimum = description.Minimum().Float();
    maximum = description.Maximum().Float();
    return;
  }
  uint32_t minBits = 0, maxBits = 0;
  if (pdid > 0 && CParameter::FloatLimits(static_cast<uint32_t>(pdid), minBits, maxBits)) {
    minimum = CPDIDValue::MakeFloat(minBits).Float();
    maximum = CPDIDValue::MakeFloat(maxBits).Float();
  }
}

// Sends the float's bit pattern as a Float-typed value.
CPDIDValue FloatValue(float value) { return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value)); }

}  // namespace

double KvpForBandwidth(double jratio, double inertiaKgCm2, double kt, double bandwidthHz) {
  if (kt == 0) return 0;
  const double j = inertiaKgCm2 * 0.0001;
  // Example: JRATIO 0, 1 kg·cm² (J = 0.0001), Kt 0.5 and 75 Hz give 1 × 75 × 0.0001 × 6.2831855 ÷
  // 0.5 ≈ 0.0942.
  return (jratio + 1) * bandwidthHz * j * kTwoPi / kt;
}

bool WriteTuningValue(CDriveBase& drive, std::string_view name, float& field) {
  CDriveLock lock(drive);
  if (!drive.WritePDIDByName(name, FloatValue(field))) return false;
  CPDIDValue read;
  if (!drive.ReadPDIDByName(name, read)) return false;
  // A reply that is not a float is read as a signed 32-bit integer.
  field = read.Type() == kTypeFloat ? read.Float() : static_cast<float>(static_cast<int32_t>(read.Long()));
  return true;
}

std::optional<float> SetKvpFromBandwidth(CDriveBase& drive, double bandwidthHz) {
  CDriveLock lock(drive);
  double configured = 0, commutation = 0;
  if (!ReadNumber(drive, "Motor.Configured", configured) || !ReadNumber(drive, "Commutation.Mode", commutation))
    return std::nullopt;
  // Database values are used only when both Motor.Configured and Commutation.Mode read exactly 1;
  // otherwise the motor's own Jm and Kt are used.
  const bool fromDatabase = configured == 1 && commutation == 1;
  double inertia = 0, kt = 0, jratio = 0;
  if (!ReadNumber(drive, fromDatabase ? "MDB.Inertia" : "Motor.Jm", inertia) ||
      !ReadNumber(drive, fromDatabase ? "MDB.Kt" : "Motor.Kt", kt) || !ReadNumber(drive, "JRATIO", jratio))
    return std::nullopt;
  float minimum = 0, maximum = 0;
  KvpRange(drive, minimum, maximum);
  // The upper bound is raised to at least the lower one, so std::clamp never gets hi < lo.
  const float kvp = std::clamp(static_cast<float>(KvpForBandwidth(jratio, inertia, kt, bandwidthHz)), minimum,
                               std::max(minimum, maximum));
  // Unlike WriteTuningValue, there is no read-back here; the computed, clamped value is what gets
  // returned.
  if (!drive.WritePDIDByName("KVP", FloatValue(kvp))) return std::nullopt;
  return kvp;
}

void WriteGains(CDriveBase& drive, TuningGains& gains) {
  WriteTuningValue(drive, "KVP", gains.kvp);
  WriteTuningValue(drive, "KVI", gains.kvi);
  WriteTuningValue(drive, "KPP", gains.kpp);
  WriteTuningValue(drive, "KVFF", gains.kvff);
}

void WriteFilters(CDriveBase& drive, AdvancedFilters& filters) {
  WriteTuningValue(drive, "ARLPF", filters.arlpf);
  WriteTuningValue(drive, "ARLPD", filters.arlpd);
  WriteTuningValue(drive, "ARHPF", filters.arhpf);
  WriteTuningValue(drive, "ARHPD", filters.arhpd);
}

void ApplyPreset(CDriveBase& drive, const TuningPreset& preset, TuningGains& gains, AdvancedFilters& filters) {
  filters.arlpf = preset.arlpf;
  filters.arhpf = preset.arhpf;
  filters.arlpd = preset.arlpd;
  filters.arhpd = preset.arhpd;
  WriteTuningValue(drive, "ARLPF", filters.arlpf);
  WriteTuningValue(drive, "ARHPF", filters.arhpf);
  WriteTuningValue(drive, "ARLPD", filters.arlpd);
  WriteTuningValue(drive, "ARHPD", filters.arhpd);
  // If KVP could not be computed or written, gains.kvp keeps its value. WriteGains then writes it
  // again, along with the preset's KVI and KPP and the unchanged KVFF, and each read-back lands in
  // gains.
  if (const auto kvp = SetKvpFromBandwidth(drive, preset.bandwidthHz)) gains.kvp = *kvp;
  gains.kvi = preset.kvi;
  gains.kpp = preset.kpp;
  WriteGains(drive, gains);
}

namespace {
void ReadInto(CDriveBase& drive, std::string_view name, float& field) {
  double value = 0;
  if (ReadNumber(drive, name, value)) field = static_cast<float>(value);
}
}  // namespace

void ReadGains(CDriveBase& drive, TuningGains& gains) {
  CDriveLock lock(drive);
  ReadInto(drive, "KVP", gains.kvp);
  ReadInto(drive, "KVI", gains.kvi);
  ReadInto(drive, "KPP", gains.kpp);
  ReadInto(drive, "KVFF", gains.kvff);
}

void ReadFilters(CDriveBase& drive, AdvancedFilters& filters) {
  CDriveLock lock(drive);
  ReadInto(drive, "ARLPF", filters.arlpf);
  ReadInto(drive, "ARLPD", filters.arlpd);
  ReadInto(drive, "ARHPF", filters.arhpf);
  ReadInto(drive, "ARHPD", filters.arhpd);
}

bool ReadAverageTime(CDriveBase& drive, uint32_t& value) {
  CDriveLock lock(drive);
  CPDIDValue read;
  if (!drive.ReadPDIDByName("AVGTIME", read)) return false;
  // The value is taken from Long() whatever type the drive reports.
  value = read.Long();
  return true;
}

bool WriteAverageTime(CDriveBase& drive, uint32_t value) {
  CDriveLock lock(drive);
  // The value is sent as an unsigned 32-bit parameter; the cast to int32_t keeps the bit pattern.
  return drive.WritePDIDByName("AVGTIME", CPDIDValue::Make(kTypeUnsignedInt32, static_cast<int32_t>(value)));
}

}  // namespace scope

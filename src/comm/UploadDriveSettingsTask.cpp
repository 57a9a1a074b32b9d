#include "comm/UploadDriveSettingsTask.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "comm/DriveApi.h"
#include "params/DriveSettings.h"
#include "params/MotionTask.h"
#include "params/MotorTable.h"
#include "params/Parameter.h"

namespace {

constexpr double kIndicesScale = 1.0 / 650.0;
constexpr uint32_t kSmartFeedbackFault = 0x400;

CPDIDValue FloatValue(float value) { return CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(value)); }

// Writes by name with the table's type for each PDID; false at the first refusal.
bool WriteFloat(CDriveApi& drive, std::string_view name, float value) {
  return drive.WritePDIDByName(name, FloatValue(value));
}

bool WriteInteger(CDriveApi& drive, std::string_view name, int32_t value) {
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName(name)));
  return drive.WritePDIDByName(name, CPDIDValue::Make(type, value));
}

bool SetFromMotorRow(CDriveApi& drive, const MotorRow& row) {
  return WriteInteger(drive, "MDB.Type", 0) && WriteFloat(drive, "MDB.Ke", row.ke) &&
         WriteFloat(drive, "MDB.Kt", row.kt) && WriteFloat(drive, "MDB.Inertia", row.inertia) &&
         WriteFloat(drive, "MDB.Inductance", row.inductance) && WriteFloat(drive, "MDB.Resistance", row.resistance) &&
         WriteInteger(drive, "DPoles", row.polePairs) && WriteFloat(drive, "MDB.Ics", row.ics) &&
         WriteFloat(drive, "MICONT", row.ics) && WriteFloat(drive, "MDB.Ipeak", row.ipeak) &&
         WriteFloat(drive, "MIPEAK", row.ipeak) && WriteFloat(drive, "MDB.ThermalTime", row.thermalTime) &&
         WriteInteger(drive, "MDB.MaxBusVoltage", row.maxBusVoltage);
}

std::optional<float> ReadFloat(CDriveApi& drive, std::string_view name) {
  CPDIDValue value;
  if (!drive.ReadPDIDByName(name, value)) return std::nullopt;
  return value.Float();
}

// The smart feedback's name names the motor type only in its first six characters when it
// carries a variant ("RKX11B-xx").
std::string MotorTypeOf(std::string name) {
  const bool variant = name.size() >= 7 && name[6] == '-' &&
                       (name.starts_with("RKX") || name.starts_with("VNX") || name.starts_with("VNY"));
  if (variant) name.resize(6);
  return name;
}

// Copies the motor memory of the smart feedback into the motor data PDIDs; false at the
// first failed read or write.
bool CopyMotorMemory(CDriveApi& drive) {
  const auto ke = ReadFloat(drive, "Motor.Ke");
  const auto kt = ReadFloat(drive, "Motor.Kt");
  const auto jm = ReadFloat(drive, "Motor.Jm");
  const auto ldll = ReadFloat(drive, "Motor.Ldll");
  const auto r = ReadFloat(drive, "Motor.R");
  CPDIDValue poles;
  if (!ke || !kt || !jm || !ldll || !r || !drive.ReadPDIDByName("Motor.DPoles", poles)) return false;
  const auto icont = ReadFloat(drive, "Motor.MIcont");
  const auto ipeak = ReadFloat(drive, "Motor.MIpeak");
  const auto tf0 = ReadFloat(drive, "Motor.MTF0");
  if (!icont || !ipeak || !tf0) return false;
  const double thermal = *tf0 > 0 ? 1.0 / (2.0 * std::numbers::pi * *tf0) / 60.0 : 0.0;
  return WriteFloat(drive, "MDB.Ke", static_cast<float>(*ke * 104.71976)) && WriteFloat(drive, "MDB.Kt", *kt) &&
         WriteFloat(drive, "MDB.Inertia", *jm) && WriteFloat(drive, "MDB.Inductance", *ldll * 1000.0f) &&
         WriteFloat(drive, "MDB.Resistance", *r) && WriteInteger(drive, "DPoles", static_cast<int32_t>(poles.Long())) &&
         WriteFloat(drive, "MDB.Ics", *icont) && WriteFloat(drive, "MDB.Ipeak", *ipeak) &&
         WriteFloat(drive, "MDB.ThermalTime", static_cast<float>(thermal)) &&
         drive.WritePDIDByName("MDB.MaxBusVoltage", CPDIDValue::Make(kTypeUnsignedInt16, 320));
}

bool SmartFeedbackHealthy(CDriveApi& drive) {
  CPDIDValue error;
  return drive.ReadPDIDByName("BU.Error.code", error) && (error.Long() & kSmartFeedbackFault) == 0;
}

}  // namespace

// Mode 1 (motor without smart feedback): an unconfigured motor gets the row named by the
// drive's Motor.Name, or the table's first row when the table does not hold that name. Mode
// 0 (smart feedback): an empty motor name is filled from the feedback's memory when the
// feedback is healthy, else the motor data come from the "RKX11B" row. Any other mode, or a
// failed read of the mode, leaves the drive alone.
void CheckMotorData(CDriveApi& drive) {
  CPDIDValue mode;
  if (!drive.ReadPDIDByName("Commutation.Mode", mode) || mode.Byte() > 1) return;
  std::string motorName;
  const bool haveName = drive.ReadStringByName("Motor.Name", motorName);
  if (mode.Byte() == 1) {
    CPDIDValue configured;
    if (!drive.ReadPDIDByName("Motor.Configured", configured) || configured.Long() != 0) return;
    SetFromMotorRow(drive, MotorRowOf(haveName ? motorName : std::string_view{}));
    return;
  }
  const bool healthy = SmartFeedbackHealthy(drive);
  if (haveName && !motorName.empty()) {
    // The names are compared for the record only; nothing is written either way.
    std::string feedbackName;
    if (healthy) drive.ReadStringByName("QPX.Motor.Name", feedbackName);
    return;
  }
  if (!healthy) {
    SetFromMotorRow(drive, MotorRowOf("RKX11B"));
    return;
  }
  std::string feedbackName;
  if (!drive.ReadStringByName("QPX.Motor.Name", feedbackName)) return;
  const std::string name = MotorTypeOf(feedbackName);
  std::string readBack;
  if (!drive.WriteStringByName("Motor.Name", name) || !drive.ReadStringByName("Motor.Name", readBack) ||
      readBack != name)
    return;
  CopyMotorMemory(drive);
}

CUploadDriveSettingsTask::CUploadDriveSettingsTask(CDriveApi& drive, CDriveSettings& snapshot, bool fast)
    : m_drive(drive), m_snapshot(snapshot), m_fast(fast) {}

void CUploadDriveSettingsTask::Run() {
  SetProgressRange(m_fast ? 20 : 3);
  {
    CDriveLock lock(m_drive);
    CheckMotorData(m_drive);
    if (!Discover()) return;
  }
  MarkChanged();
  SetProgressRange(m_fast ? 5 : 77);
  {
    CDriveLock lock(m_drive);
    if (!Describe()) return;
  }
  SetProgressRange(0);
  {
    CDriveLock lock(m_drive);
    if (!ReadTasks()) return;
  }
  MarkChanged();
}

bool CUploadDriveSettingsTask::Discover() {
  int found = 0;
  uint16_t first = 1;
  for (;;) {
    if (IsStopRequested()) return false;
    std::vector<uint16_t> indices;
    if (!m_drive.ReadListIndices(first, indices) || indices.empty()) break;
    for (uint16_t pdid : indices) m_snapshot.MarkPresent(pdid);
    found += static_cast<int>(indices.size());
    SetProgressFraction(found * kIndicesScale);
    SetMessage("Located " + std::to_string(found) + " indices");
    // A drive that answers with numbers below the asked one would never let the walk end.
    if (indices.back() < first || indices.back() >= kPdidTableSize) break;
    first = static_cast<uint16_t>(indices.back() + 1);
  }
  return true;
}

bool CUploadDriveSettingsTask::Describe() {
  std::vector<int> present;
  for (int pdid = m_snapshot.FirstPresent(); pdid > 0; pdid = m_snapshot.NextPresent()) present.push_back(pdid);
  const auto count = static_cast<int>(present.size());
  for (int i = 0; i < count; ++i) {
    if (IsStopRequested()) return false;
    const int pdid = present[static_cast<size_t>(i)];
    const bool fromTable = m_fast && !CParameter::NameFromNumber(static_cast<uint32_t>(pdid)).empty();
    if (fromTable) {
      const CPDIDDescription description = CParameter::DescribeFromTable(static_cast<uint32_t>(pdid));
      m_snapshot.SetDescription(pdid, description);
      m_drive.StoreDescription(pdid, description);
    } else {
      CPDIDDescription description;
      if (m_drive.ReadFullDescription(pdid, description)) {
        m_snapshot.SetDescription(pdid, description);
        ++m_driveDescriptions;
      } else if (!CountFailure()) {
        return false;
      }
    }
    SetProgressFraction(static_cast<double>(i) / count);
    SetMessage("Reading description " + std::to_string(i + 1) + " of " + std::to_string(count));
    MarkChanged();
  }
  return true;
}

bool CUploadDriveSettingsTask::ReadTasks() {
  std::vector<int> numbers;
  for (int n = 1; n <= 300; ++n)
    if (CMotionTask::IsValidNumber(n)) numbers.push_back(n);
  const auto count = static_cast<int>(numbers.size());
  bool everyTaskRead = true;
  for (int i = 0; i < count; ++i) {
    if (IsStopRequested()) return false;
    CMotionTask task;
    if (m_drive.GetMotionTask(numbers[static_cast<size_t>(i)], task)) {
      task.number = static_cast<uint16_t>(numbers[static_cast<size_t>(i)]);
      m_snapshot.SetMotionTask(task);
    } else {
      everyTaskRead = false;
      if (!CountFailure()) return false;
    }
    SetProgressFraction(static_cast<double>(i) / count);
    SetMessage("Motion task " + std::to_string(i + 1) + " of " + std::to_string(count));
  }
  // A slot that could not be read is not known to be empty: the windows read the drive then.
  m_snapshot.SetMotionTasksComplete(everyTaskRead);
  return true;
}

bool CUploadDriveSettingsTask::CountFailure() {
  if (++m_failures < kFailureLimit) return true;
  SetStatusText("Unable to communicate with drive - quit after " + std::to_string(m_failures.load()) + " failures");
  return false;
}

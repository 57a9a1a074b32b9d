/*
 * Provides cached integer PDIDs. Get and Set reach the drive by name, and each subclass decides
 * how the four data bytes widen to int32.
 */
#include "params/PDIDInt.h"

#include "params/DriveBase.h"

CPDIDInt::CPDIDInt(CDriveBase& drive, std::string_view name, int32_t initialValue, uint32_t type)
    : m_drive(drive), m_name(name), m_type(type), m_value(initialValue) {}

int32_t CPDIDInt::Get() {
  CPDIDValue read;
  if (m_drive.ReadPDIDByName(m_name, read)) {
    m_value = ValueOf(read);
    m_valid = true;
  }
  return m_value;
}

bool CPDIDInt::Set(int32_t value) {
  // m_valid is set only by a successful Get. Until one succeeds, every Set writes, even when the
  // value is unchanged.
  if (m_valid && value == m_value) return true;
  const bool written = m_drive.WritePDIDByName(m_name, CPDIDValue::Make(m_type, value));
  m_value = value;
  return written;
}

int32_t CPDIDInt16::ValueOf(const CPDIDValue& value) const { return static_cast<int16_t>(value.Word()); }

int32_t CPDIDInt32::ValueOf(const CPDIDValue& value) const { return static_cast<int32_t>(value.Long()); }

// Values at or above 2^31 wrap to negative, so 0xFFFFFFFF reads as -1.
int32_t CPDIDUInt32::ValueOf(const CPDIDValue& value) const { return static_cast<int32_t>(value.Long()); }

int32_t CPDIDSByte::ValueOf(const CPDIDValue& value) const { return static_cast<int8_t>(value.Byte()); }

int32_t CPDIDUByte::ValueOf(const CPDIDValue& value) const { return value.Byte(); }

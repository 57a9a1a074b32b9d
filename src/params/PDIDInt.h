#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "params/PDIDValue.h"

class CDriveBase;

// An integer PDID of one drive with the last value read or set. It neither owns nor locks
// the drive: callers on worker threads hold the drive's lock around Get and Set.
class CPDIDInt {
 public:
  CPDIDInt(CDriveBase& drive, std::string_view name, int32_t initialValue, uint32_t type);
  virtual ~CPDIDInt() = default;

  // Reads the PDID; a failed read returns the last good value, or the initial one.
  int32_t Get();
  // Writes unless a read has succeeded and the value is the cached one. The cached value
  // becomes the new one even when the write fails; false then.
  bool Set(int32_t value);

  bool IsValid() const { return m_valid; }
  int32_t CachedValue() const { return m_value; }
  const std::string& Name() const { return m_name; }
  uint32_t Type() const { return m_type; }

 protected:
  virtual int32_t ValueOf(const CPDIDValue& value) const = 0;

 private:
  bool m_valid = false;
  CDriveBase& m_drive;
  std::string m_name;
  uint32_t m_type;
  int32_t m_value;
};

class CPDIDInt16 : public CPDIDInt {
 public:
  using CPDIDInt::CPDIDInt;

 protected:
  int32_t ValueOf(const CPDIDValue& value) const override;
};

class CPDIDInt32 : public CPDIDInt {
 public:
  using CPDIDInt::CPDIDInt;

 protected:
  int32_t ValueOf(const CPDIDValue& value) const override;
};

class CPDIDUInt32 : public CPDIDInt {
 public:
  using CPDIDInt::CPDIDInt;

 protected:
  int32_t ValueOf(const CPDIDValue& value) const override;
};

class CPDIDSByte : public CPDIDInt {
 public:
  using CPDIDInt::CPDIDInt;

 protected:
  int32_t ValueOf(const CPDIDValue& value) const override;
};

class CPDIDUByte : public CPDIDInt {
 public:
  using CPDIDInt::CPDIDInt;

 protected:
  int32_t ValueOf(const CPDIDValue& value) const override;
};

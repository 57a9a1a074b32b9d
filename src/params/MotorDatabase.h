#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct RotaryMotor {
  bool builtIn = false;  // made from the built-in table; never written to the file
  std::string name = "Default";
  float ke = 60.0f;  // Vrms/kRPM
  float kt = 0.95f;  // N·m/Arms
  float inertia = 2.5f;     // kg·cm²
  float inductance = 9.0f;  // mH
  float resistance = 2.4f;  // Ω
  int32_t poleCount = 5;
  float ics = 4.8f;           // Arms
  float ipeak = 19.0f;        // Arms
  float thermalTime = 20.0f;  // min
  int32_t maxBusVoltage = 640;  // V
  int32_t commutationOffset = 0;  // degrees
};

// Pole spacing is a float and the bus voltage an integer, both when written and when read.
struct LinearMotor {
  bool builtIn = false;
  std::string name = "Default";
  float ke = 60.0f;  // Vrms/m/sec
  float coilingWeight = 0.0f;  // kg
  float inductance = 9.0f;     // mH
  float encoderResolution = 0.0f;  // microns
  float poleSpacing = 0.0f;        // mm
  float ics = 4.8f;                // Arms
  float thermalTime = 20.0f;       // min
  int32_t maxBusVoltage = 640;     // V
};

// The motors the motor setup chooses from: the built-in table, then the user's rotary and
// linear motors of MotorsDataBase.xml. Used from the user-interface thread only.
class CMotorDatabase {
 public:
  static constexpr std::string_view kFileName = "MotorsDataBase.xml";

  // Holds the built-in motors; the file is read by Load.
  CMotorDatabase(std::filesystem::path folder, int backupDepth);

  // Reads the user's motors. A missing file leaves the built-in ones and succeeds. A damaged
  // file loads the complete motors before the damage, if any; it fails with a message that
  // says what was dropped, and keeps the automatic save from replacing the file.
  bool Load(std::string& message);
  // `force` writes even when nothing changed; `onPurpose` may replace a file whose load failed.
  bool Save(bool force, bool onPurpose, std::string& message);

  const std::vector<RotaryMotor>& RotaryMotors() const { return m_rotary; }
  const std::vector<LinearMotor>& LinearMotors() const { return m_linear; }
  // Ignoring case; -1 when unknown.
  int IndexOfRotary(std::string_view name) const;
  int IndexOfLinear(std::string_view name) const;
  // Rotary names, then linear names.
  std::vector<std::string> Names() const;
  // A name is free when it is not empty and no other motor of either kind carries it.
  bool IsNameFree(std::string_view name, std::string_view except = {}) const;

  // False when the name is not free. Built-in motors cannot be replaced or deleted.
  bool AddRotary(const RotaryMotor& motor);
  bool AddLinear(const LinearMotor& motor);
  bool ReplaceRotary(size_t index, const RotaryMotor& motor);
  bool ReplaceLinear(size_t index, const LinearMotor& motor);
  bool DeleteRotary(size_t index);
  bool DeleteLinear(size_t index);

  bool IsChanged() const { return m_changed; }
  bool IsSaveHeld() const { return m_saveHeld; }
  std::filesystem::path CurrentPath() const { return m_folder / kFileName; }
  std::filesystem::path BackupPath(int k) const;

  // The file's text for the user's motors, and the user's motors of a text.
  std::string ToXml() const;
  bool FromXml(std::string_view text, std::string& message);

 private:
  void DropUserMotors();

  std::filesystem::path m_folder;
  int m_backupDepth;
  std::vector<RotaryMotor> m_rotary;
  std::vector<LinearMotor> m_linear;
  bool m_changed = false;
  bool m_saveHeld = false;
};

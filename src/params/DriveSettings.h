#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Mutex.h"
#include "params/MotionTask.h"
#include "params/MotionTaskTable.h"
#include "params/PDIDDescription.h"
#include "params/PdidTypes.h"

// The main window's picture of the online drive: which PDIDs it has, their descriptions and
// its motion tasks. Filled by the settings upload on a worker while windows read it, so every
// access takes the object's own lock and hands out copies.
class CDriveSettings {
 public:
  void Clear();

  void MarkPresent(int pdid);
  bool IsPresent(int pdid) const;
  int PresentCount() const;
  // The next present number after the iteration position (which moves there); -1 after 2000.
  int FirstPresent();
  int NextPresent();

  bool HasDescription(int pdid) const;
  bool DescriptionOf(int pdid, CPDIDDescription& description) const;
  void SetDescription(int pdid, const CPDIDDescription& description);
  std::string NameOf(int pdid) const;
  // The first number whose description has exactly this name (case respected); 0 when none.
  int NumberFromName(std::string_view name) const;
  bool IsString(int pdid) const;
  bool IsHidden(int pdid) const;

  // Slots for task numbers 1..180 and 201..300; an invalid number changes nothing and a task
  // that is not defined empties its slot.
  void SetMotionTask(const CMotionTask& task);
  CMotionTask MotionTask(int number) const;
  CMotionTaskTable MotionTasks() const;
  int DefinedTaskCount() const;
  // Whether every slot was read from the drive since the last Clear: until then the table
  // cannot tell an empty slot from one not read yet.
  void SetMotionTasksComplete(bool complete);
  bool MotionTasksComplete() const;

 private:
  static bool InRange(int pdid) { return pdid >= 1 && pdid <= kPdidTableSize; }
  static size_t Index(int pdid) { return static_cast<size_t>(pdid - 1); }
  int NextFrom(int start);

  mutable CMutex m_lock;
  uint32_t m_position = 0;
  std::bitset<kPdidTableSize> m_present;
  std::array<std::optional<CPDIDDescription>, kPdidTableSize> m_descriptions;
  CMotionTaskTable m_tasks;
  bool m_tasksComplete = false;
};

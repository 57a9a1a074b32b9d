#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/MotionTask.h"
#include "params/MotionTaskTable.h"

class CDriveBase;
class CDriveSettings;
class CWorkerThread;

// The rules of the "Motion Tasks" page without its window: fields, texts, save, start, stop.

// The editor's fields as the operator typed them.
struct MotionTaskEditTexts {
  std::string acceleration;
  std::string velocity;
  std::string deceleration;
  std::string dwell;
  std::string nextTask;
  std::string position;
  MotionMoveType moveType = MotionMoveType::kRelativeWithMemory;
  MotionEndCondition endCondition = MotionEndCondition::kNone;
};

MotionTaskEditTexts EditTextsOf(const CMotionTask& task);
// A new task: acceleration 5000, velocity 1000, deceleration 5000, dwell 0, next 0, the
// distance of one PGEARI (truncated), relative with memory, no end condition.
MotionTaskEditTexts NewTaskTexts(double pgeari);

// Parses the fields strictly into task `number`. False with a message that says what to
// enter; the task is then unchanged. `anyDefined`: whether the table holds any task, which
// is when the next task is checked.
bool TakeEditTexts(int number, const MotionTaskEditTexts& texts, bool anyDefined, CMotionTask& task,
                   std::string& message);

// "Distance", "Target Position" or "Reg Distance".
std::string_view PositionLabel(MotionMoveType type);

// The drive's homing follow-up task and input settings that refer to tasks.
struct MotionTaskInputSettings {
  int16_t homingTask = 0;  // NREFMT
  std::array<int8_t, 9> mode{};
  std::array<int32_t, 9> trigger{};
};
// Reads NREFMT, IN1MODE..IN9MODE and IN1TRIG..IN9TRIG under the drive's lock; a failed read
// leaves 0.
MotionTaskInputSettings ReadMotionTaskInputSettings(CDriveBase& drive);
// What else starts the task: "Execute After Homing", the inputs by kind, or "None".
std::string AssociatedSettingsText(int number, const MotionTaskInputSettings& inputs);

// The selection after clearing `cleared`: the first defined task above it, else the first
// defined task, else none.
std::optional<int> SelectionAfterClear(const CMotionTaskTable& table, int cleared);
// `numbers` with n inserted in ascending order (once).
std::vector<int> InsertAscending(std::vector<int> numbers, int n);

// The list's cells of one task row, from the "Task" column on; empty cells for an empty task.
std::array<std::string, 9> MotionTaskRowCells(const CMotionTask& task);

// Whether saving asks the operator first and disables the drive.
struct MotionTaskSavePlan {
  bool eepromChange = false;
  bool askConfirmation = false;
  bool disableFirst = false;
};
MotionTaskSavePlan PlanMotionTaskSave(const CMotionTaskTable& edited, const CMotionTaskTable& reference,
                                      int hardwareState, int softwareState, bool online);

// The tables the save changes; the snapshot is the main window's picture of the drive.
struct MotionTaskTables {
  CMotionTaskTable edited;
  CMotionTaskTable reference;
  CDriveSettings* snapshot = nullptr;
};
// The save's thread function: sends every task that differs (empty ones clear the drive's
// task), reads each back and stores what the drive holds in all three tables. Runs inside
// one long operation under the drive's lock; a stop request ends it between two tasks. Returns
// how many tasks were sent.
int SaveMotionTasks(CDriveBase& drive, CWorkerThread& worker, MotionTaskTables& tables, bool disableFirst);

// Reads every slot from the drive, one task per lock, calling `progress` (done, total) after
// each; false when a read fails or `progress` returns false (the table then holds what was
// read so far). A task that is not defined reads as the empty task.
bool ReadMotionTaskTable(CDriveBase& drive, CMotionTaskTable& table, const std::function<bool(int, int)>& progress);
// Reads the task and the tasks it links to (as the profile plot follows them).
bool ReadLinkedMotionTasks(CDriveBase& drive, int first, CMotionTaskTable& table);

// Start: reads OPMODE; in motion task mode writes MOVE = number.
enum class StartMotionResult { kStarted, kWrongMode, kModeUnreadable, kWriteFailed };
struct StartMotionOutcome {
  StartMotionResult result;
  int opmode = -1;
};
constexpr int kMotionTaskOpmode = 8;
StartMotionOutcome StartMotionTask(CDriveBase& drive, int number);
bool WriteOpmode(CDriveBase& drive, int mode);
bool StopMotion(CDriveBase& drive);

/*
 * Supports the motion task editor. It converts tasks to and from the edit fields' texts with range
 * checks, and describes which homing and input settings point at a task. It also keeps the
 * selection and number lists ordered, and moves tasks between the drive and the tables.
 * SaveMotionTasks sends each task whose edited version differs from the reference, then writes the
 * read-back into the edited table, the reference and, when given, the snapshot, so a saved task no
 * longer differs. Reads take the drive's lock per task, while the save holds it for the whole
 * batch.
 */
#include "ops/MotionTaskEditing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/LongOperation.h"
#include "base/WorkerThread.h"
#include "params/DriveBase.h"
#include "params/DriveSettings.h"
#include "params/PdidTypes.h"

namespace {

// A whole decimal number in lo..hi, nothing else (no blanks, no trailing text).
std::optional<int64_t> StrictInteger(std::string_view text, int64_t lo, int64_t hi) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars rejects empty text, blanks, a leading plus and an int64 overflow; stopping before
  // the end, as in "12a", also fails.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

struct InputKind {
  int mode;
  std::string_view name;
};
// Input modes with the names shown for inputs that trigger a task; their order is the order of the
// lines in AssociatedSettingsText.
constexpr InputKind kInputKinds[] = {{26, "Registration"}, {16, "Discrete Level"}, {23, "Discrete Edge"}};

// Rates are capped at the int32 maximum, so each accepted value also fits the uint32 fields.
constexpr int64_t kMaxRate = std::numeric_limits<int32_t>::max();

}  // namespace

MotionTaskEditTexts EditTextsOf(const CMotionTask& task) {
  MotionTaskEditTexts t;
  t.acceleration = std::to_string(task.acceleration);
  t.velocity = std::to_string(task.velocity);
  t.deceleration = std::to_string(task.deceleration);
  t.dwell = std::to_string(task.dwell);
  t.nextTask = std::to_string(task.NextTaskShown());
  t.position = std::to_string(task.position);
  // A task with no recognised move type is shown as absolute.
  t.moveType = task.MoveType().value_or(MotionMoveType::kAbsolute);
  t.endCondition = task.EndCondition();
  return t;
}

MotionTaskEditTexts NewTaskTexts(double pgeari) {
  MotionTaskEditTexts t;
  t.acceleration = "5000";
  t.velocity = "1000";
  t.deceleration = "5000";
  t.dwell = "0";
  t.nextTask = "0";
  // The distance is pgeari truncated toward zero, and a non-finite value gives 0. Clamping to
  // ±9e18 keeps the int64 cast in range: 1234.9 gives "1234".
  const double distance = std::isfinite(pgeari) ? std::trunc(pgeari) : 0.0;
  t.position = std::to_string(static_cast<int64_t>(std::clamp(distance, -9.0e18, 9.0e18)));
  t.moveType = MotionMoveType::kRelativeWithMemory;
  t.endCondition = MotionEndCondition::kNone;
  return t;
}

bool TakeEditTexts(int number, const MotionTaskEditTexts& texts, bool anyDefined, CMotionTask& task,
                   std::string& message) {
  // Every field is parsed first; the checks below then report only the first bad field, in the
  // order acceleration, velocity, deceleration, dwell, position, next task.
  const auto accel = StrictInteger(texts.acceleration, 1, kMaxRate);
  const auto velocity = StrictInteger(texts.velocity, 0, kMaxRate);
  const auto decel = StrictInteger(texts.deceleration, 1, kMaxRate);
  const auto dwell = StrictInteger(texts.dwell, 0, 0xFFFE);
  // Next task accepts -1. A positive value has to be a valid task number only when some task is
  // defined, and 0 is never checked.
  const auto next = StrictInteger(texts.nextTask, -1, 0xFFFE);
  const auto position =
      StrictInteger(texts.position, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  // An acceleration of 0 would silently turn the task into an empty slot.
  if (!accel) message = "Enter an acceleration from 1 to 2147483647 RPM/s.";
  else if (!velocity) message = "Enter a velocity from 0 to 2147483647 RPM.";
  else if (!decel) message = "Enter a deceleration from 1 to 2147483647 RPM/s.";
  else if (!dwell) message = "Enter a dwell time from 0 to 65534 ms.";
  else if (!position) message = "Enter the distance or target position as a whole number of user units.";
  else if (!next || (anyDefined && *next > 0 && !CMotionTask::IsValidNumber(static_cast<int>(*next))))
    message = "Enter a valid next task 1 to 180 or 201 to 300.";
  // The message doubles as the failure flag, so it must be empty on entry; task is written only on
  // success.
  if (!message.empty()) return false;
  // -1 is how an unlinked task read from the drive shows; it stays unlinked.
  const int nextTask = *next < 0 ? 0 : static_cast<int>(*next);
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = *position;
  t.velocity = static_cast<uint32_t>(*velocity);
  t.acceleration = static_cast<uint32_t>(*accel);
  t.deceleration = static_cast<uint32_t>(*decel);
  t.dwell = static_cast<uint16_t>(*dwell);
  // -1 stores kNoNextTask, while the control word gets 0.
  t.nextTask = *next < 0 ? CMotionTask::kNoNextTask : static_cast<uint16_t>(nextTask);
  t.controlWord = CMotionTask::ComposeControlWord(texts.moveType, texts.endCondition, nextTask, static_cast<int>(*dwell));
  task = t;
  return true;
}

std::string_view PositionLabel(MotionMoveType type) {
  switch (type) {
    case MotionMoveType::kAbsolute:
      return "Target Position";
    case MotionMoveType::kRegistrationPlus:
    case MotionMoveType::kRegistrationMinus:
      return "Reg Distance";
    default:
      return "Distance";
  }
}

MotionTaskInputSettings ReadMotionTaskInputSettings(CDriveBase& drive) {
  MotionTaskInputSettings s;
  CDriveLock lock(drive);
  CPDIDValue value;
  // NREFMT is taken as signed 16-bit; any value not read keeps the struct's default.
  if (drive.ReadPDIDByName("NREFMT", value)) s.homingTask = static_cast<int16_t>(value.Word());
  // Reads IN1MODE/IN1TRIG through IN9MODE/IN9TRIG into slots 0..8.
  for (size_t k = 0; k < 9; ++k) {
    const std::string digit = std::to_string(k + 1);
    if (drive.ReadPDIDByName("IN" + digit + "MODE", value)) s.mode[k] = static_cast<int8_t>(value.Byte());
    if (drive.ReadPDIDByName("IN" + digit + "TRIG", value)) s.trigger[k] = static_cast<int32_t>(value.Long());
  }
  return s;
}

std::string AssociatedSettingsText(int number, const MotionTaskInputSettings& inputs) {
  std::string text;
  if (inputs.homingTask == number) text += "Execute After Homing\n";
  for (const auto& kind : kInputKinds) {
    bool matched = false;
    for (size_t k = 0; k < 9; ++k) {
      if (inputs.mode[k] != kind.mode || inputs.trigger[k] != number) continue;
      // The kind's name starts its line and later matches add a comma: inputs in slots 0 and 3
      // with mode 26 and trigger 5 give "Registration IN2, IN5".
      text += matched ? std::string(",") : std::string(kind.name);
      // The drive's inputs 1..9 are labelled IN2..IN10 on the connector.
      text += " IN" + std::to_string(k + 2);
      matched = true;
    }
    if (matched) text += "\n";
  }
  // When neither homing nor any input matches, the empty text becomes "None".
  return text.empty() ? "None" : text;
}

std::optional<int> SelectionAfterClear(const CMotionTaskTable& table, int cleared) {
  const auto defined = table.DefinedNumbers();
  // A number with no slot counts as slot 0.
  const auto clearedSlot = CMotionTaskTable::SlotOfNumber(cleared).value_or(0);
  // Picks the first defined task in a later slot than the cleared one, else the first defined
  // task, else nothing.
  for (const int n : defined)
    if (CMotionTaskTable::SlotOfNumber(n).value_or(0) > clearedSlot) return n;
  if (!defined.empty()) return defined.front();
  return std::nullopt;
}

std::vector<int> InsertAscending(std::vector<int> numbers, int n) {
  const auto at = std::lower_bound(numbers.begin(), numbers.end(), n);
  // Needs an ascending list, and a number already present is not added again: {1, 5, 201} with 7
  // gives {1, 5, 7, 201}.
  if (at == numbers.end() || *at != n) numbers.insert(at, n);
  return numbers;
}

std::array<std::string, 9> MotionTaskRowCells(const CMotionTask& task) {
  std::array<std::string, 9> cells;
  cells[0] = std::to_string(task.number);
  // An undefined task shows only its number; the other eight cells stay empty.
  if (!task.IsDefined()) return cells;
  cells[1] = task.MoveTypeText();
  cells[2] = task.EndConditionListText();
  cells[3] = std::to_string(task.acceleration);
  cells[4] = std::to_string(task.velocity);
  cells[5] = std::to_string(task.deceleration);
  cells[6] = std::to_string(task.position);
  cells[7] = std::to_string(task.dwell);
  cells[8] = std::to_string(task.NextTaskShown());
  return cells;
}

MotionTaskSavePlan PlanMotionTaskSave(const CMotionTaskTable& edited, const CMotionTaskTable& reference,
                                      int hardwareState, int softwareState, bool online) {
  MotionTaskSavePlan plan;
  plan.eepromChange = !edited.EepromEquals(reference);
  // Confirmation is asked only for an EEPROM change when both states are 1 and the drive is
  // online; disabling first needs only a software state of 1.
  plan.askConfirmation = plan.eepromChange && softwareState == 1 && hardwareState == 1 && online;
  plan.disableFirst = plan.eepromChange && softwareState == 1;
  return plan;
}

int SaveMotionTasks(CDriveBase& drive, CWorkerThread& worker, MotionTaskTables& tables, bool disableFirst) {
  CLongOperationScope longOperation;
  // The list is fixed before sending, so table updates inside the loop do not change which tasks
  // are sent.
  const std::vector<int> numbers = tables.edited.DifferingNumbers(tables.reference);
  worker.SetProgressRange(-1);
  int sent = 0;
  {
    CDriveLock lock(drive);
    if (disableFirst) drive.DisableDrive();
    // The stop request is checked only before each task, so a task already begun is always sent
    // and read back.
    for (size_t i = 0; i < numbers.size() && !worker.IsStopRequested(); ++i) {
      // The fraction is taken before each send: the third of four tasks shows 0.5.
      worker.SetProgressFraction(static_cast<double>(i) / static_cast<double>(numbers.size()));
      const int number = numbers[i];
      // A failed send is not reported: the read-back below shows what the drive holds.
      if (drive.SetMotionTask(tables.edited.Get(number), nullptr, nullptr)) ++sent;
      worker.MarkChanged();
      CMotionTask readBack;
      // Without an answer the drive's task is unknown: the edit stays, still marked unsaved.
      if (!drive.GetMotionTask(number, readBack)) continue;
      // The read-back is filed under the requested number, and storing it in both tables makes
      // them equal for that number.
      readBack.number = static_cast<uint16_t>(number);
      if (tables.snapshot != nullptr) tables.snapshot->SetMotionTask(readBack);
      tables.edited.Set(readBack);
      tables.reference.Set(readBack);
    }
  }
  worker.MarkChanged();
  return sent;
}

bool ReadMotionTaskTable(CDriveBase& drive, CMotionTaskTable& table, const std::function<bool(int, int)>& progress) {
  const auto numbers = CMotionTaskTable::AllNumbers();
  const int total = static_cast<int>(numbers.size());
  for (int i = 0; i < total; ++i) {
    CMotionTask task;
    {
      CDriveLock lock(drive);
      // The lock is held per task, so other users may reach the drive between reads; a failed read
      // leaves the earlier tasks already in the table.
      if (!drive.GetMotionTask(numbers[static_cast<size_t>(i)], task)) return false;
    }
    task.number = static_cast<uint16_t>(numbers[static_cast<size_t>(i)]);
    table.Set(task);
    // The callback gets the count done and the total, and can cancel the read by returning false.
    if (progress && !progress(i + 1, total)) return false;
  }
  return true;
}

bool ReadLinkedMotionTasks(CDriveBase& drive, int first, CMotionTaskTable& table) {
  // Marks numbers 0..300 as visited, so a chain that loops back, such as 1 to 2 to 1, stops after
  // reading 1 and 2.
  std::vector<bool> seen(301, false);
  int number = first;
  while (CMotionTask::IsValidNumber(number) && !seen[static_cast<size_t>(number)]) {
    seen[static_cast<size_t>(number)] = true;
    CMotionTask task;
    {
      CDriveLock lock(drive);
      if (!drive.GetMotionTask(number, task)) return false;
    }
    task.number = static_cast<uint16_t>(number);
    table.Set(task);
    // An undefined task is stored but ends the chain.
    if (!task.IsDefined()) break;
    number = task.NextTaskShown();
  }
  return true;
}

StartMotionOutcome StartMotionTask(CDriveBase& drive, int number) {
  CPDIDValue opmode;
  {
    CDriveLock lock(drive);
    // Nothing is written unless OPMODE reads as motion task mode; the read and the write take the
    // lock separately.
    if (!drive.ReadPDIDByName("OPMODE", opmode)) return {StartMotionResult::kModeUnreadable};
  }
  const int mode = static_cast<int>(opmode.Long());
  if (mode != kMotionTaskOpmode) return {StartMotionResult::kWrongMode, mode};
  CDriveLock lock(drive);
  if (!drive.WritePDIDByName("MOVE", CPDIDValue::Make(kTypeUnsignedInt16, number)))
    return {StartMotionResult::kWriteFailed, mode};
  return {StartMotionResult::kStarted, mode};
}

bool WriteOpmode(CDriveBase& drive, int mode) {
  CDriveLock lock(drive);
  return drive.WritePDIDByName("OPMODE", CPDIDValue::Make(kTypeSignedInt32, mode));
}

bool StopMotion(CDriveBase& drive) {
  CDriveLock lock(drive);
  // The same STOP write as StopJog.
  return drive.WritePDIDByName("STOP", CPDIDValue::Make(kTypeSignedByte, 1));
}

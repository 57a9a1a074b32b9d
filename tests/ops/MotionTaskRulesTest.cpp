/*
 * Checks the rules for motion tasks, from the record itself up to the drive. CMotionTask composes
 * and decodes its control word, decides when it is defined, and converts to and from texts.
 * CMotionTaskTable maps task numbers 1–180 and 201–300 onto 280 slots, and compares tables either
 * in full or as the EEPROM sees them. The editing functions turn form texts into tasks, describe
 * rows and associated drive settings, plan a save and send it, and start or stop a task.
 * Drive-facing steps run against CFakeDrive, whose recorded calls, writes and lock state show what
 * was sent and that the lock was released.
 */
#include <gtest/gtest.h>

#include "common/CaseName.h"
#include "ops/FakeDrive.h"
#include "ops/MotionTaskEditing.h"
#include "params/DriveSettings.h"
#include "base/WorkerThread.h"
#include "params/MotionTask.h"
#include "params/MotionTaskTable.h"

namespace {

// Builds a task that IsDefined accepts, with nonzero ramps. The default control word 0x2003 is the
// one TakeEditTexts produces from NewTaskTexts.
CMotionTask Defined(int number, int64_t position = 1000, uint32_t controlWord = 0x2003) {
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = position;
  t.velocity = 600;
  t.acceleration = 6000;
  t.deceleration = 6000;
  t.controlWord = controlWord;
  return t;
}

// ---- control word ----

struct ComposeCase {
  const char* name;
  MotionMoveType type;
  MotionEndCondition end;
  int next;
  int dwell;
  // Control word the drive expects for these inputs.
  uint32_t word;
};
class ComposeControlWord : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeControlWord, GivesTheDrivesBits) {
  const auto& c = GetParam();
  EXPECT_EQ(CMotionTask::ComposeControlWord(c.type, c.end, c.next, c.dwell), c.word);
}

// Comparing the cases: RegistrationMinus differs from RegistrationPlus only in bit 0x8000. Linking
// to a next task, as with 12 here, sets the 0x8 bit that the editor test expects to be clear on
// unlinked tasks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeControlWord,
    ::testing::Values(
        ComposeCase{"InPositionNext12", MotionMoveType::kRelativeInPosition, MotionEndCondition::kNone, 12, 0, 0x2009},
        ComposeCase{"WithMemoryDwell500", MotionMoveType::kRelativeWithMemory, MotionEndCondition::kNone, 0, 500, 0x2083},
        ComposeCase{"AbsoluteBlendedNext3", MotionMoveType::kAbsolute, MotionEndCondition::kBlended, 3, 0, 0x2018},
        ComposeCase{"WithoutMemory", MotionMoveType::kRelativeWithoutMemory, MotionEndCondition::kNone, 0, 0, 0x2005},
        ComposeCase{"RegistrationPlus", MotionMoveType::kRegistrationPlus, MotionEndCondition::kNone, 0, 0, 0x2007},
        ComposeCase{"RegistrationMinus", MotionMoveType::kRegistrationMinus, MotionEndCondition::kNone, 0, 0, 0xA007}),
    [](const auto& info) { return std::string(info.param.name); });

// Every move type listed by MotionMoveTypes, with either end condition and with a next task and
// dwell set, must decode back to the same type, list text and end condition. A word outside the
// composed set, 0x2002, decodes to no type and an empty text.
TEST(MotionTaskRecord, DecodesEveryComposedTypeBackToItsChoice) {
  for (const auto& info : MotionMoveTypes()) {
    for (const auto end : {MotionEndCondition::kNone, MotionEndCondition::kBlended}) {
      CMotionTask t = Defined(1);
      t.controlWord = CMotionTask::ComposeControlWord(info.type, end, 5, 100);
      EXPECT_EQ(t.MoveType(), info.type) << info.choiceText;
      EXPECT_EQ(t.MoveTypeText(), info.listText);
      EXPECT_EQ(t.EndCondition(), end);
    }
  }
  CMotionTask odd = Defined(1, 0, 0x2002);
  EXPECT_FALSE(odd.MoveType().has_value());
  EXPECT_EQ(odd.MoveTypeText(), "");
}

// A task counts as defined only with nonzero acceleration and deceleration and a control word
// other than all ones. Any undefined task compares equal to Empty of the same number, whatever its
// other fields hold. Two defined tasks are compared on every field, reserved ones included.
TEST(MotionTaskRecord, DefinedNeedsControlWordAccelerationAndDeceleration) {
  EXPECT_TRUE(Defined(1).IsDefined());
  CMotionTask noAccel = Defined(1);
  noAccel.acceleration = 0;
  CMotionTask noDecel = Defined(1);
  noDecel.deceleration = 0;
  CMotionTask allOnes = Defined(1);
  allOnes.controlWord = 0xFFFFFFFF;
  for (const auto& t : {noAccel, noDecel, allOnes}) {
    EXPECT_FALSE(t.IsDefined());
    EXPECT_EQ(t, CMotionTask::Empty(1)) << "an undefined task equals any empty one";
    EXPECT_NE(t, Defined(1));
  }
  CMotionTask reserved = Defined(1);
  reserved.reserved3 = 1;
  EXPECT_NE(reserved, Defined(1)) << "reserved fields count between defined tasks";
}

// Texts carry every field: a control word of 0xFFFFFFFE is written as the signed 32-bit -2 and
// parses back, and a next task of 0xFFFF is written as 65535. A Texts with only velocity set
// changes velocity alone. A dwell text that is empty, has trailing letters or a leading space,
// exceeds 16 bits or is negative is refused, names the dwell field and leaves the task unchanged.
TEST(MotionTaskRecord, TextsRoundTripAndAbsentTextsLeaveFields) {
  CMotionTask t = Defined(201, -123456789012345, 0xFFFFFFFE);
  t.nextTask = 0xFFFF;
  const auto texts = t.ToTexts();
  EXPECT_EQ(texts.controlWord, "-2") << "32-bit words are written signed";
  EXPECT_EQ(texts.nextTask, "65535");
  CMotionTask back;
  ASSERT_TRUE(back.SetFromTexts(texts));
  EXPECT_EQ(back, t);

  CMotionTask partial = Defined(5);
  CMotionTask::Texts onlyVelocity;
  onlyVelocity.velocity = "1500";
  ASSERT_TRUE(partial.SetFromTexts(onlyVelocity));
  EXPECT_EQ(partial.velocity, 1500u);
  EXPECT_EQ(partial.position, 1000);

  for (const char* bad : {"", "12x", " 5", "70000", "-2"}) {
    CMotionTask kept = Defined(5);
    CMotionTask::Texts texts2;
    texts2.dwell = bad;
    std::string field;
    EXPECT_FALSE(kept.SetFromTexts(texts2, &field)) << bad;
    EXPECT_EQ(field, "dwell");
    EXPECT_EQ(kept, Defined(5));
  }
}

// ---- table ----

TEST(MotionTaskTable, SlotsSkip181To200) {
  // Slots 0–179 hold tasks 1–180 and slots 180–279 hold tasks 201–300. Numbers 181–200, 0, -1 and
  // anything above 300 therefore have no slot, and AllNumbers lists all 280 numbers in slot order.
  EXPECT_EQ(CMotionTaskTable::NumberOfSlot(179), 180);
  EXPECT_EQ(CMotionTaskTable::NumberOfSlot(180), 201);
  EXPECT_EQ(CMotionTaskTable::NumberOfSlot(279), 300);
  EXPECT_EQ(CMotionTaskTable::SlotOfNumber(180), 179u);
  EXPECT_EQ(CMotionTaskTable::SlotOfNumber(201), 180u);
  for (int invalid : {0, 181, 200, 301, -1}) EXPECT_FALSE(CMotionTaskTable::SlotOfNumber(invalid)) << invalid;
  const auto all = CMotionTaskTable::AllNumbers();
  ASSERT_EQ(all.size(), 280u);
  for (size_t slot = 0; slot < all.size(); ++slot) EXPECT_EQ(CMotionTaskTable::SlotOfNumber(all[slot]), slot);
}

// Set refuses 190, which has no slot. DefinedNumbers(true) drops 3 and keeps 250, EmptyNumbers
// counts the 278 other slots, and Get on an empty slot returns an undefined task that still
// carries the number asked for.
TEST(MotionTaskTable, SetGetLoadAndLists) {
  CMotionTaskTable table;
  EXPECT_TRUE(table.Set(Defined(3)));
  EXPECT_TRUE(table.Set(Defined(250)));
  EXPECT_FALSE(table.Set(Defined(190)));
  EXPECT_EQ(table.DefinedNumbers(), (std::vector<int>{3, 250}));
  EXPECT_EQ(table.DefinedNumbers(true), (std::vector<int>{250}));
  EXPECT_EQ(table.EmptyNumbers().size(), 278u);
  EXPECT_EQ(table.Get(3), Defined(3));
  EXPECT_FALSE(table.Get(4).IsDefined());
  EXPECT_EQ(table.Get(4).number, 4);

  // Setting an undefined task empties the slot, so 3 leaves the defined list.
  CMotionTask undefined = Defined(3);
  undefined.acceleration = 0;
  table.Set(undefined);
  EXPECT_EQ(table.DefinedNumbers(), (std::vector<int>{250}));

  // Load replaces the whole table, dropping task 7. A copy made by assignment is independent of
  // the original, and DifferingNumbers lists the numbers whose tasks differ.
  CMotionTaskTable copy;
  copy.Set(Defined(7));
  copy.Load(table);
  EXPECT_TRUE(copy.Equals(table)) << "loading empties every slot first";
  CMotionTaskTable assigned = table;
  assigned.Set(Defined(250, 5));
  EXPECT_EQ(table.Get(250).position, 1000) << "copies own their tasks";
  EXPECT_EQ(assigned.DifferingNumbers(table), (std::vector<int>{250}));
}

// EepromEquals compares task contents only in 1–180. For 201–300 it compares only whether a task
// exists, so changing 210 still passes but adding 220 does not.
TEST(MotionTaskTable, EepromEqualityCountsChangesIn1To180AndPresenceEverywhere) {
  CMotionTaskTable reference;
  reference.Set(Defined(10));
  reference.Set(Defined(210));
  CMotionTaskTable ramChanged = reference;
  ramChanged.Set(Defined(210, 99));
  EXPECT_FALSE(ramChanged.Equals(reference));
  EXPECT_TRUE(ramChanged.EepromEquals(reference));
  CMotionTaskTable eepromChanged = reference;
  eepromChanged.Set(Defined(10, 99));
  EXPECT_FALSE(eepromChanged.EepromEquals(reference));
  CMotionTaskTable ramAdded = reference;
  ramAdded.Set(Defined(220));
  EXPECT_FALSE(ramAdded.EepromEquals(reference));
}

// ---- editor ----

TEST(MotionTaskEditor, TakesFieldsStrictlyAndSaysWhatToEnter) {
  // New texts start with one revolution (65536 units) as the distance. Taking them gives a defined
  // task numbered 12 with control word 0x2003.
  MotionTaskEditTexts texts = NewTaskTexts(65536.0);
  EXPECT_EQ(texts.position, "65536");
  CMotionTask task;
  std::string message;
  ASSERT_TRUE(TakeEditTexts(12, texts, true, task, message)) << message;
  EXPECT_EQ(task.number, 12);
  EXPECT_EQ(task.position, 65536);
  EXPECT_EQ(task.controlWord, 0x2003u);
  EXPECT_TRUE(task.IsDefined());

  // Each case names one field through a member pointer, the text to put into it, and how the
  // refusal message must begin.
  struct Bad {
    std::string MotionTaskEditTexts::*field;
    const char* text;
    const char* start;
  };
  // The refused forms are a zero acceleration, exponent notation, a negative deceleration, a dwell
  // over 16 bits, a trailing space, and a next task in the 181–200 gap.
  const Bad bads[] = {
      {&MotionTaskEditTexts::acceleration, "0", "Enter an acceleration"},
      {&MotionTaskEditTexts::velocity, "1e3", "Enter a velocity"},
      {&MotionTaskEditTexts::deceleration, "-5", "Enter a deceleration"},
      {&MotionTaskEditTexts::dwell, "70000", "Enter a dwell"},
      {&MotionTaskEditTexts::position, "12 ", "Enter the distance"},
      {&MotionTaskEditTexts::nextTask, "190", "Enter a valid next task 1 to 180 or 201 to 300."},
  };
  // A refused edit must leave the target task exactly as it was.
  for (const auto& bad : bads) {
    MotionTaskEditTexts t = texts;
    t.*bad.field = bad.text;
    CMotionTask kept = Defined(1);
    std::string why;
    EXPECT_FALSE(TakeEditTexts(12, t, true, kept, why)) << bad.text;
    EXPECT_TRUE(why.starts_with(bad.start)) << why;
    EXPECT_EQ(kept, Defined(1));
  }
  // A next task of -1 in the form means no next task. It is stored as 0xFFFF, clears the next-task
  // bit, and turns back into -1 when texts are made from the task.
  MotionTaskEditTexts unlinked = texts;
  unlinked.nextTask = "-1";
  ASSERT_TRUE(TakeEditTexts(12, unlinked, true, task, message));
  EXPECT_EQ(task.nextTask, 0xFFFF);
  EXPECT_EQ(task.controlWord & 0x8u, 0u) << "an unlinked task has no next-task bit";
  EXPECT_EQ(EditTextsOf(task).nextTask, "-1");
}

// The position label follows the move type: absolute moves name a target, relative moves a
// distance, and registration moves a registration distance.
TEST(MotionTaskEditor, PositionLabelFollowsTheMoveType) {
  EXPECT_EQ(PositionLabel(MotionMoveType::kAbsolute), "Target Position");
  EXPECT_EQ(PositionLabel(MotionMoveType::kRelativeInPosition), "Distance");
  EXPECT_EQ(PositionLabel(MotionMoveType::kRegistrationMinus), "Reg Distance");
}

// With no input set up for task 7 the text is None. Mode 16 with trigger 7 lists an input under
// Discrete Level, and mode 26 lists it under Registration. A homing task of 7 adds Execute After
// Homing first, while an input that triggers task 8 is left out. Lines come in the order homing,
// registration, discrete level, each ending with a newline.
TEST(MotionTaskEditor, AssociatedSettingsNameHomingAndInputs) {
  MotionTaskInputSettings inputs;
  EXPECT_EQ(AssociatedSettingsText(7, inputs), "None");
  inputs.mode[0] = 16;
  inputs.trigger[0] = 7;
  EXPECT_EQ(AssociatedSettingsText(7, inputs), "Discrete Level IN2\n");
  inputs.homingTask = 7;
  inputs.mode[3] = 16;
  inputs.trigger[3] = 7;
  inputs.mode[8] = 26;
  inputs.trigger[8] = 7;
  inputs.mode[4] = 23;
  inputs.trigger[4] = 8;  // another task's
  EXPECT_EQ(AssociatedSettingsText(7, inputs), "Execute After Homing\nRegistration IN10\nDiscrete Level IN2, IN5\n");
}

// Reads the homing task from NREFMT and each input's mode and trigger from INnMODE and INnTRIG
// into index n-1. Values the drive does not have stay 0, and the drive is unlocked afterwards.
TEST(MotionTaskEditor, ReadsInputSettingsAndKeepsZeroForFailedReads) {
  CFakeDrive drive;
  drive.SetInt("NREFMT", 12);
  drive.SetInt("IN1MODE", 16);
  drive.SetInt("IN1TRIG", 7);
  drive.SetInt("IN9MODE", 26);
  const auto s = ReadMotionTaskInputSettings(drive);
  EXPECT_EQ(s.homingTask, 12);
  EXPECT_EQ(s.mode[0], 16);
  EXPECT_EQ(s.trigger[0], 7);
  EXPECT_EQ(s.mode[8], 26);
  EXPECT_EQ(s.mode[2], 0);
  EXPECT_FALSE(drive.IsLocked());
}

// After a number is cleared, the selection moves to the next defined number above it, across the
// 181–200 gap, and wraps round to the lowest one after 300. It is nullopt on an empty table.
// InsertAscending keeps the list in order and adds no duplicate.
TEST(MotionTaskEditor, SelectionAfterClearAndAscendingInsert) {
  CMotionTaskTable t;
  for (int n : {2, 5, 210}) t.Set(Defined(n));
  EXPECT_EQ(SelectionAfterClear(t, 3), 5);
  EXPECT_EQ(SelectionAfterClear(t, 180), 210);
  EXPECT_EQ(SelectionAfterClear(t, 300), 2);
  EXPECT_EQ(SelectionAfterClear(CMotionTaskTable{}, 3), std::nullopt);
  EXPECT_EQ(InsertAscending({2, 5, 210}, 7), (std::vector<int>{2, 5, 7, 210}));
  EXPECT_EQ(InsertAscending({2, 5}, 5), (std::vector<int>{2, 5}));
}

// Row cells run number, move type, end condition, acceleration, velocity, deceleration, position,
// dwell and next task. An empty task fills only the number and leaves the other cells empty.
TEST(MotionTaskEditor, RowCells) {
  CMotionTask t = Defined(12, -500, CMotionTask::ComposeControlWord(MotionMoveType::kRegistrationPlus,
                                                                    MotionEndCondition::kBlended, 13, 0));
  t.nextTask = 13;
  t.dwell = 20;
  EXPECT_EQ(MotionTaskRowCells(t), (std::array<std::string, 9>{"12", "REL REG+", "Blended", "6000", "600", "6000",
                                                               "-500", "20", "13"}));
  EXPECT_EQ(MotionTaskRowCells(CMotionTask::Empty(201)), (std::array<std::string, 9>{"201"}));
}

// ---- save ----

TEST(MotionTaskSave, OnlyRamChangesNeverAskNorDisable) {
  CMotionTaskTable reference;
  reference.Set(Defined(210));
  CMotionTaskTable edited = reference;
  edited.Set(Defined(210, 77));
  // The arguments after the two tables are hw, sw and online. Task 210 lies outside 1–180, so only
  // RAM changes: there is no EEPROM change, no question and no disabling. The save sends one set
  // followed by its read-back get, and returns 1.
  const auto plan = PlanMotionTaskSave(edited, reference, 1, 1, true);
  EXPECT_FALSE(plan.eepromChange);
  EXPECT_FALSE(plan.askConfirmation);
  EXPECT_FALSE(plan.disableFirst);

  CFakeDrive drive;
  drive.tasks = reference;
  CWorkerThread worker;
  MotionTaskTables tables{edited, reference, nullptr};
  EXPECT_EQ(SaveMotionTasks(drive, worker, tables, plan.disableFirst), 1);
  EXPECT_EQ(drive.calls, (std::vector<std::string>{"set 210", "get 210"}));
}

TEST(MotionTaskSave, EepromChangeAsksOnlyAnEnabledOnlineDrive) {
  CMotionTaskTable reference;
  CMotionTaskTable edited;
  edited.Set(Defined(4));
  struct Case {
    int hw, sw;
    bool online, ask, disable;
  };
  // From the cases: confirmation is asked only when hw and sw are both 1 and the drive is online.
  // disableFirst follows sw being 1, whatever hw or online are.
  for (const auto& c : {Case{1, 1, true, true, true}, Case{2, 1, true, false, true}, Case{1, 2, true, false, false},
                        Case{1, 1, false, false, true}}) {
    const auto plan = PlanMotionTaskSave(edited, reference, c.hw, c.sw, c.online);
    EXPECT_TRUE(plan.eepromChange);
    EXPECT_EQ(plan.askConfirmation, c.ask) << c.hw << c.sw << c.online;
    EXPECT_EQ(plan.disableFirst, c.disable) << c.hw << c.sw << c.online;
  }
}

// With disableFirst the drive is disabled before each differing task is sent. Tasks the drive
// accepts and reads back are stored in the edited table, the reference table and the settings
// snapshot. Task 5, which the drive refuses, shows as cleared in all three. Task 6, whose
// read-back fails, keeps its edit in the edited table only, so it alone still differs from the
// reference.
TEST(MotionTaskSave, SendsDifferencesAndStoresWhatTheDriveReadsBack) {
  CFakeDrive drive;
  drive.tasks.Set(Defined(3));
  drive.tasks.Set(Defined(220));
  CDriveSettings settings;
  for (const int n : drive.tasks.DefinedNumbers()) settings.SetMotionTask(drive.tasks.Get(n));
  MotionTaskTables tables{drive.tasks, drive.tasks, &settings};
  tables.edited.Set(Defined(3, 42));        // changed
  tables.edited.Set(CMotionTask::Empty(220));  // cleared
  tables.edited.Set(Defined(5));             // new, but the drive refuses it
  tables.edited.Set(Defined(6));             // new, read-back fails: the edit stays
  drive.refuseSet.insert(5);
  drive.refuseGet.insert(6);
  CWorkerThread worker;
  SaveMotionTasks(drive, worker, tables, true);
  EXPECT_EQ(drive.calls.front(), "disable");
  EXPECT_EQ(drive.tasks.Get(3).position, 42);
  EXPECT_FALSE(drive.tasks.Get(220).IsDefined());
  const CMotionTaskTable snapshot = settings.MotionTasks();
  for (const CMotionTaskTable* t : std::initializer_list<const CMotionTaskTable*>{&tables.edited, &tables.reference, &snapshot}) {
    EXPECT_EQ(t->Get(3).position, 42);
    EXPECT_FALSE(t->Get(220).IsDefined());
    EXPECT_FALSE(t->Get(5).IsDefined()) << "a task that did not reach the drive shows as cleared";
  }
  EXPECT_TRUE(tables.edited.Get(6).IsDefined());
  EXPECT_EQ(tables.edited.DifferingNumbers(tables.reference), (std::vector<int>{6}));
  EXPECT_FALSE(drive.IsLocked());
}

// ---- start and stop ----

TEST(MotionTaskStart, WritesMoveOnlyInMotionTaskMode) {
  // With OPMODE 8, StartMotionTask writes MOVE with the task number. Any other mode gives
  // kWrongMode together with the mode it read, and an unreadable OPMODE gives kModeUnreadable; in
  // neither case is anything written. StopMotion writes STOP as byte 1 even while OPMODE is
  // unreadable.
  CFakeDrive drive;
  drive.SetInt("OPMODE", 8);
  EXPECT_EQ(StartMotionTask(drive, 201).result, StartMotionResult::kStarted);
  ASSERT_EQ(drive.writes.size(), 1u);
  EXPECT_EQ(drive.writes[0].name, "MOVE");
  EXPECT_EQ(drive.writes[0].value.Word(), 201);

  drive.writes.clear();
  drive.SetInt("OPMODE", 0);
  const auto wrong = StartMotionTask(drive, 201);
  EXPECT_EQ(wrong.result, StartMotionResult::kWrongMode);
  EXPECT_EQ(wrong.opmode, 0);
  drive.unreadable.insert("OPMODE");
  EXPECT_EQ(StartMotionTask(drive, 201).result, StartMotionResult::kModeUnreadable);
  EXPECT_TRUE(drive.writes.empty());

  ASSERT_TRUE(StopMotion(drive));
  EXPECT_EQ(drive.writes.back().name, "STOP");
  EXPECT_EQ(drive.writes.back().value.Byte(), 1);
}

}  // namespace

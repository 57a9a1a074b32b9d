/*
 * Tests how CDriveSettings keeps motion tasks in a table: only numbers with a slot are kept, a
 * task the drive reports as empty clears its slot, and Clear resets the tasks and the all-read
 * flag. A copy of the table taken earlier is not affected by Clear.
 */
#include <gtest/gtest.h>

#include "params/DriveSettings.h"
#include "params/MotionTask.h"

namespace {

// Nonzero acceleration and deceleration make the task count as defined.
CMotionTask Defined(int number, int64_t position = 1000) {
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = position;
  t.velocity = 100;
  t.acceleration = 1000;
  t.deceleration = 1000;
  t.controlWord = 0x2003;
  t.dwell = 0;
  t.nextTask = 0;
  return t;
}

}  // namespace

TEST(DriveSettingsMotionTasks, SlotsFollowTheTableRules) {
  CDriveSettings settings;
  settings.SetMotionTask(Defined(180));
  settings.SetMotionTask(Defined(201));
  // 190 is dropped while 180 and 201 are kept.
  settings.SetMotionTask(Defined(190));  // no such slot
  EXPECT_EQ(settings.MotionTasks().DefinedNumbers(), (std::vector<int>{180, 201}));
  CMotionTask notDefined = Defined(201);
  notDefined.acceleration = 0;  // as a drive sends an empty slot
  // Zero acceleration marks the task as undefined, so slot 201 becomes the empty task and leaves
  // the defined list.
  settings.SetMotionTask(notDefined);
  EXPECT_EQ(settings.MotionTasks().DefinedNumbers(), (std::vector<int>{180}));
  EXPECT_EQ(settings.MotionTask(201), CMotionTask::Empty(201));
  EXPECT_EQ(settings.DefinedTaskCount(), 1);
}

// Clear resets the tasks and the completeness flag, but the copy returned by MotionTasks() still
// holds task 5.
TEST(DriveSettingsMotionTasks, ClearForgetsTheTasksAndThatTheyWereAllRead) {
  CDriveSettings settings;
  settings.SetMotionTask(Defined(5));
  settings.SetMotionTasksComplete(true);
  CMotionTaskTable copy = settings.MotionTasks();
  settings.Clear();
  EXPECT_FALSE(settings.MotionTasksComplete());
  EXPECT_EQ(settings.DefinedTaskCount(), 0);
  EXPECT_TRUE(copy.Get(5).IsDefined()) << "a copy handed out stays as it was";
}

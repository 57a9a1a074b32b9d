#include "params/MotionTask.h"

CMotionTask CMotionTask::Empty(uint16_t number) { return FromFields(EmptyMotionTask(number)); }

bool CMotionTask::IsDefined() const { return !IsUndefinedTask(ToFields()); }

MotionTaskFields CMotionTask::ToFields() const {
  return {number, position, velocity, acceleration, deceleration, controlWord, nextTask, dwell};
}

CMotionTask CMotionTask::FromFields(const MotionTaskFields& fields) {
  const MotionTaskFields& f = IsUndefinedTask(fields) ? EmptyMotionTask(fields.taskNumber) : fields;
  CMotionTask task;
  task.number = f.taskNumber;
  task.position = f.targetPosition;
  task.velocity = f.velocity;
  task.acceleration = f.acceleration;
  task.deceleration = f.deceleration;
  task.controlWord = f.controlWord;
  task.nextTask = f.nextTask;
  task.dwell = f.delay;
  return task;
}

bool operator==(const CMotionTask& a, const CMotionTask& b) {
  if (!a.IsDefined() || !b.IsDefined()) return a.IsDefined() == b.IsDefined();
  return a.number == b.number && a.reserved0 == b.reserved0 && a.position == b.position &&
         a.velocity == b.velocity && a.reserved1 == b.reserved1 && a.acceleration == b.acceleration &&
         a.deceleration == b.deceleration && a.controlWord == b.controlWord && a.reserved2 == b.reserved2 &&
         a.dwell == b.dwell && a.nextTask == b.nextTask && a.reserved3 == b.reserved3;
}

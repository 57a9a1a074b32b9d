#pragma once

#include <array>
#include <vector>

#include "params/MotionTask.h"

class CMotionTaskTable;

// When one task's segments end, in seconds, and the velocity it reaches.
struct MotionSegmentTimes {
  double peakVelocity = 0.0;  // RPM, never negative
  double t1 = 0.0;            // end of acceleration
  double t2 = 0.0;            // end of constant velocity
  double t3 = 0.0;            // end of deceleration
  double t4 = 0.0;            // end of the dwell
};

// v RPM, a and d RPM/s, |p| user units, dwell ms, start t0 s; unitsPerRevolution > 0. A move
// too short to reach v turns from the ramp up straight into the ramp down.
MotionSegmentTimes SegmentTimes(const CMotionTask& task, double unitsPerRevolution, double t0);

struct ProfilePoint {
  float time;      // s
  float velocity;  // RPM
};

// The velocity profile of a task and, with show-linked, of the tasks that follow it: each task
// plotted at most once; a chain back to a plotted task ends at the loop point, a link to an
// empty slot with the broken-link flag.
struct MotionTaskProfile {
  static constexpr size_t kMaxPoints = 1501;
  static constexpr float kRestLevel = 0.1f;  // RPM, where the curve rests between tasks

  std::vector<ProfilePoint> points;
  int loopPoint = -1;
  bool brokenLink = false;
  bool absoluteMove = false;

  // Time 0..1 and velocity 0..1000 without points.
  struct Ranges {
    double timeMin, timeMax, velocityMin, velocityMax;
  };
  Ranges PointRanges() const;
};

// unitsPerRevolution = PGEARI / PGEARO; a non-positive or non-finite scale plots nothing.
MotionTaskProfile BuildMotionTaskProfile(const CMotionTask& first, const CMotionTaskTable& table, bool showLinked,
                                         double unitsPerRevolution);

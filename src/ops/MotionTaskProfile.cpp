/*
 * Works out when each segment of a task's velocity curve ends and strings linked tasks into
 * time/velocity points. CProfileBuilder follows the shown next-task links from the first task,
 * appending peak and rest points for each. It records in m_visited the point where each task
 * number was reached, so a return to a plotted task ends the walk with a loop point; a link to an
 * undefined task sets the broken-link flag.
 */
#include "ops/MotionTaskProfile.h"

#include <algorithm>
#include <cmath>

#include "params/MotionTaskTable.h"

MotionSegmentTimes SegmentTimes(const CMotionTask& task, double unitsPerRevolution, double t0) {
  const double v = task.velocity;
  const double a = task.acceleration;
  const double d = task.deceleration;
  const double p = std::fabs(static_cast<double>(task.position));
  // k converts RPM to user units per second: RPM/60 revolutions per second times units per
  // revolution.
  const double k = unitsPerRevolution / 60.0;
  MotionSegmentTimes t;
  t.peakVelocity = v;
  const double ta = v / a;
  // s is the cruise distance left after both ramps at full velocity. With v 1000, a = d 5000 and
  // 1000 units/rev: each ramp takes 0.2 s over about 1667 units, so p 10000 leaves about 6667,
  // cruised in 0.4 s: t1 0.2, t2 0.6, t3 0.8.
  double s = p - a * k * ta * ta * 0.5 - d * k * (v / d) * (v / d) * 0.5;
  if (s < 0) {
    const double bothRamps = 1.0 / a + 1.0 / d;
    // Too short to cruise: the peak is where both ramps together cover exactly |p|, from |p| =
    // k·v²·(1/a + 1/d)/2.
    t.peakVelocity = (1.0 / k) * std::sqrt(2.0 * k * p / bothRamps);
    // A zero-distance move would have no peak; it is drawn with the peak of a 100-unit move
    // instead.
    if (t.peakVelocity < 1e-6) t.peakVelocity = (1.0 / k) * std::sqrt(k * 200.0 / bothRamps);
    t.t1 = t.peakVelocity / a + t0;
    s = 0;
  } else {
    t.t1 = ta + t0;
  }
  // A task without velocity would cruise for ever; it is drawn without a cruise instead.
  t.t2 = t.peakVelocity > 0 ? s / (k * t.peakVelocity) + t.t1 : t.t1;
  t.t3 = t.peakVelocity / d + t.t2;
  t.t4 = t.t3 + task.dwell / 1000.0;
  return t;
}

namespace {

class CProfileBuilder {
 public:
  CProfileBuilder(const CMotionTaskTable& table, bool showLinked, double unitsPerRevolution)
      : m_table(table), m_showLinked(showLinked), m_scale(unitsPerRevolution) {
    m_visited.fill(-1);
  }

  MotionTaskProfile Build(const CMotionTask& first) {
    if (!first.IsDefined() || !(m_scale > 0.0) || !std::isfinite(m_scale)) return {};
    Append(0, 0);
    // Only task numbers up to 300 are tracked for loops; the first task counts as reached at start
    // point 0.
    if (first.number <= 300) m_visited[first.number] = 0;
    CMotionTask task = first;
    MotionSegmentTimes times = SegmentTimes(task, m_scale, 0.0);
    while (true) {
      if (task.IsAbsolute()) m_profile.absoluteMove = true;
      const double sign = task.position < 0 ? -1.0 : 1.0;
      Append(times.t1, sign * times.peakVelocity);
      Append(times.t2, sign * times.peakVelocity);
      const int next = task.NextTaskShown();
      // A blended task with a follower runs into the next task without the ramp-down and dwell
      // points.
      const bool blended = task.IsBlended() && next > 0;
      if (!blended) {
        Append(times.t3, MotionTaskProfile::kRestLevel);
        Append(times.t4, MotionTaskProfile::kRestLevel);
      }
      if (!m_showLinked || next <= 0) {
        Append(times.t4, MotionTaskProfile::kRestLevel);
        break;
      }
      if (next <= 300 && m_visited[static_cast<size_t>(next)] >= 0) {
        m_profile.loopPoint = m_visited[static_cast<size_t>(next)];
        break;
      }
      // Task `next` is recorded at the last point appended, where its curve begins.
      if (next <= 300) m_visited[static_cast<size_t>(next)] = static_cast<int>(m_profile.points.size()) - 1;
      const double previousVelocity = times.peakVelocity;
      const CMotionTask following = m_table.Get(next);
      if (!following.IsDefined()) {
        m_profile.brokenLink = true;
        break;
      }
      const double a = following.acceleration;
      const double v = following.velocity;
      const double start = blended ? times.t4 + (v - previousVelocity) / a : times.t4 + v / a;
      task = following;
      times = SegmentTimes(task, m_scale, start);
    }
    return std::move(m_profile);
  }

 private:
  void Append(double time, double velocity) {
    // Points beyond kMaxPoints are dropped while the walk goes on to its loop or end.
    if (m_profile.points.size() >= MotionTaskProfile::kMaxPoints) return;
    m_profile.points.push_back({static_cast<float>(time), static_cast<float>(velocity)});
  }

  const CMotionTaskTable& m_table;
  const bool m_showLinked;
  const double m_scale;
  std::array<int, 301> m_visited{};
  MotionTaskProfile m_profile;
};

}  // namespace

MotionTaskProfile::Ranges MotionTaskProfile::PointRanges() const {
  // Without points, fixed ranges keep the axis from being zero-wide.
  if (points.empty()) return {0.0, 1.0, 0.0, 1000.0};
  Ranges r{points[0].time, points[0].time, points[0].velocity, points[0].velocity};
  for (const auto& p : points) {
    r.timeMin = std::min<double>(r.timeMin, p.time);
    r.timeMax = std::max<double>(r.timeMax, p.time);
    r.velocityMin = std::min<double>(r.velocityMin, p.velocity);
    r.velocityMax = std::max<double>(r.velocityMax, p.velocity);
  }
  return r;
}

MotionTaskProfile BuildMotionTaskProfile(const CMotionTask& first, const CMotionTaskTable& table, bool showLinked,
                                         double unitsPerRevolution) {
  return CProfileBuilder(table, showLinked, unitsPerRevolution).Build(first);
}

/*
 * Checks the timing and plotting of motion-task velocity profiles. SegmentTimes turns one task
 * into its ramp-up, cruise, ramp-down and dwell end times. BuildMotionTaskProfile walks a task,
 * and when asked the tasks it links to in a CMotionTaskTable, and emits velocity-over-time points.
 * Every task comes from the Task helper with the same velocity and ramps, so the expected numbers
 * differ only by distance, dwell, link and move type. The cases cover trapezoid and triangle
 * moves, start offsets, zero velocity, negative distances, self loops, broken links, blended
 * chains and inputs with nothing to plot.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ops/MotionTaskProfile.h"
#include "params/MotionTaskTable.h"

namespace {

// One revolution in position units, so 131072 is a two-revolution move. The expected times fit a
// velocity of 600 per minute with ramps of 6000 per second: each ramp takes 0.1 s and covers half
// a revolution. That leaves one revolution of cruise at 10 rev/s, which takes another 0.1 s.
constexpr double kUnitsPerRev = 65536.0;

// Builds a defined task with velocity 600 and ramps of 6000. Its control word is composed from the
// same move type, end condition, next task and dwell that are stored in its fields, so the word
// and the fields agree.
CMotionTask Task(int number, int64_t position, int next = 0, uint16_t dwell = 0,
                 MotionEndCondition end = MotionEndCondition::kNone,
                 MotionMoveType type = MotionMoveType::kRelativeWithMemory) {
  CMotionTask t;
  t.number = static_cast<uint16_t>(number);
  t.position = position;
  t.velocity = 600;
  t.acceleration = 6000;
  t.deceleration = 6000;
  t.dwell = dwell;
  t.nextTask = static_cast<uint16_t>(next);
  t.controlWord = CMotionTask::ComposeControlWord(type, end, next, dwell);
  return t;
}

// One expected segment: the peak velocity, the end of ramp up (t1), the start of ramp down (t2),
// the stop (t3) and the end of the dwell (t4), in seconds from the start time.
struct TimingCase {
  const char* name;
  int64_t position;
  uint16_t dwell;
  double peak, t1, t2, t3, t4;
};
class SegmentTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SegmentTiming, MatchesTheRampsAndCruise) {
  const auto& c = GetParam();
  const auto t = SegmentTimes(Task(1, c.position, 0, c.dwell), kUnitsPerRev, 0.0);
  EXPECT_NEAR(t.peakVelocity, c.peak, 0.01);
  EXPECT_NEAR(t.t1, c.t1, 1e-4);
  EXPECT_NEAR(t.t2, c.t2, 1e-4);
  EXPECT_NEAR(t.t3, c.t3, 1e-4);
  EXPECT_NEAR(t.t4, c.t4, 1e-4);
}

// ShortMove covers half a revolution, less than two full ramps need, so the profile is a triangle.
// Two ramps of t seconds cover 6000·t² per-minute-seconds, and half a revolution is 30 of those,
// so t = √0.005 ≈ 0.0707 and the peak is 6000·t ≈ 424.264. Dwell500 adds 0.5 s after the stop, and
// a negative distance keeps the same positive times and peak.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentTiming,
                         ::testing::Values(TimingCase{"FullRamp", 131072, 0, 600, 0.1, 0.2, 0.3, 0.3},
                                           TimingCase{"ShortMove", 32768, 0, 424.264, 0.070711, 0.070711, 0.141421, 0.141421},
                                           TimingCase{"Dwell500", 131072, 500, 600, 0.1, 0.2, 0.3, 0.8},
                                           TimingCase{"NegativeDistance", -131072, 0, 600, 0.1, 0.2, 0.3, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start time of 2.0 shifts every boundary by 2 s. A velocity of 0 must still give finite times.
TEST(SegmentTiming, StartsAtTheGivenTimeAndSurvivesZeroVelocity) {
  const auto t = SegmentTimes(Task(1, 131072), kUnitsPerRev, 2.0);
  EXPECT_NEAR(t.t1, 2.1, 1e-9);
  CMotionTask still = Task(1, 131072);
  still.velocity = 0;
  const auto z = SegmentTimes(still, kUnitsPerRev, 0.0);
  EXPECT_TRUE(std::isfinite(z.t2) && std::isfinite(z.t4));
}

// Points 1 and 2 are the cruise corners, so a negative distance shows as negative velocity there
// and pulls the velocity range below zero.
TEST(MotionTaskProfile, NegativeDistancePlotsBelowTheAxis) {
  const auto p = BuildMotionTaskProfile(Task(1, -131072), CMotionTaskTable{}, true, kUnitsPerRev);
  ASSERT_GE(p.points.size(), 3u);
  EXPECT_FLOAT_EQ(p.points[1].velocity, -600.0f);
  EXPECT_FLOAT_EQ(p.points[2].velocity, -600.0f);
  EXPECT_LT(p.PointRanges().velocityMin, 0.0);
}

// A task whose next task is itself is plotted once. loopPoint is set to the index of the point the
// chain returns to, here the first, and the self link does not count as broken.
TEST(MotionTaskProfile, ATaskLinkedToItselfEndsWithTheLoopMark) {
  CMotionTaskTable table;
  table.Set(Task(5, 131072, 5));
  const auto p = BuildMotionTaskProfile(table.Get(5), table, true, kUnitsPerRev);
  EXPECT_EQ(p.loopPoint, 0);
  EXPECT_FALSE(p.brokenLink);
  EXPECT_EQ(p.points.size(), 5u) << "one profile: start, cruise, rest";
}

// Task 2 links to the undefined task 3, which sets brokenLink and leaves loopPoint at -1 because
// no loop was found.
TEST(MotionTaskProfile, ChainFollowsLinksAndMarksABrokenOne) {
  CMotionTaskTable table;
  table.Set(Task(1, 131072, 2, 500));
  table.Set(Task(2, 131072, 3));  // 3 is not defined
  const auto p = BuildMotionTaskProfile(table.Get(1), table, true, kUnitsPerRev);
  EXPECT_TRUE(p.brokenLink);
  EXPECT_EQ(p.loopPoint, -1);
  ASSERT_EQ(p.points.size(), 9u);
  // Task 2's start is task 1's dwell end plus one ramp of its own (0.8 + 0.1), and its ramp
  // up ends 0.1 s later.
  EXPECT_NEAR(p.points[5].time, 1.0, 1e-5);
  EXPECT_NEAR(p.points[8].time, 1.2, 1e-5);
}

// With showLinked false only the first task is drawn. The plot ends at its dwell end, 0.3 + 0.5 =
// 0.8 s, at the rest level, and since the link is not followed it cannot be broken.
TEST(MotionTaskProfile, ShowLinkedOffEndsAtTheFirstTasksRest) {
  CMotionTaskTable table;
  table.Set(Task(1, 131072, 2, 500));
  table.Set(Task(2, 131072));
  const auto p = BuildMotionTaskProfile(table.Get(1), table, false, kUnitsPerRev);
  ASSERT_FALSE(p.points.empty());
  EXPECT_NEAR(p.points.back().time, 0.8, 1e-5);
  EXPECT_FLOAT_EQ(p.points.back().velocity, MotionTaskProfile::kRestLevel);
  EXPECT_FALSE(p.brokenLink);
}

// A blended end carries task 1 straight into task 2 without dropping to rest, so point 3 is still
// at 600. absoluteMove is set only when the absolute task 2 is actually included through
// showLinked.
TEST(MotionTaskProfile, BlendedTasksRunOnWithoutRestAndAbsoluteMovesAreNoted) {
  CMotionTaskTable table;
  table.Set(Task(1, 131072, 2, 0, MotionEndCondition::kBlended));
  table.Set(Task(2, 131072, 0, 0, MotionEndCondition::kNone, MotionMoveType::kAbsolute));
  const auto p = BuildMotionTaskProfile(table.Get(1), table, true, kUnitsPerRev);
  ASSERT_EQ(p.points.size(), 8u);
  EXPECT_FLOAT_EQ(p.points[3].velocity, 600.0f) << "no rest between blended tasks";
  EXPECT_TRUE(p.absoluteMove);
  EXPECT_FALSE(BuildMotionTaskProfile(table.Get(1), table, false, kUnitsPerRev).absoluteMove);
}

// An empty task gives no points, and PointRanges then falls back to timeMax 1 and velocityMax
// 1000. A units-per-revolution of 0 also yields no points.
TEST(MotionTaskProfile, NothingToPlotGivesTheDefaultRanges) {
  const auto p = BuildMotionTaskProfile(CMotionTask::Empty(3), CMotionTaskTable{}, true, kUnitsPerRev);
  EXPECT_TRUE(p.points.empty());
  const auto r = p.PointRanges();
  EXPECT_EQ(r.timeMax, 1.0);
  EXPECT_EQ(r.velocityMax, 1000.0);
  EXPECT_TRUE(BuildMotionTaskProfile(Task(1, 5), CMotionTaskTable{}, true, 0.0).points.empty());
}

}  // namespace

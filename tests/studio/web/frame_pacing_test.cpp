#include "studio/web/frame_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "studio/ux/steady_clock.h"

namespace kinevo::studio {
namespace {

TEST(FramePacingTest, NextDeadlineKeepsTheScheduleUnlessFarBehind) {
  struct Case {
    int64_t deadline, now, next;
  };
  constexpr int64_t d = 1'000'000'000;
  const Case cases[] = {
      {d, d, d + kFramePeriodNs},                                   // on time
      {d, d - 5'000'000, d + kFramePeriodNs},                       // early: wait a whole period
      {d, d + kFramePeriodNs, d + kFramePeriodNs},                  // one period behind: no wait
      {d, d + 2 * kFramePeriodNs, d + kFramePeriodNs},              // exactly two periods: catch up
      {d, d + 2 * kFramePeriodNs + 1, d + 2 * kFramePeriodNs + 1},  // further: a new schedule
      {0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now - c.deadline);
    EXPECT_EQ(NextFrameDeadline(c.deadline, c.now), c.next);
  }
}

TEST(FramePacingTest, DeltaTimeIsClamped) {
  EXPECT_FLOAT_EQ(FrameDeltaSeconds(0, kFramePeriodNs), 0.016666666f);
  EXPECT_FLOAT_EQ(FrameDeltaSeconds(0, 0), kMinFrameDeltaSeconds);
  EXPECT_FLOAT_EQ(FrameDeltaSeconds(10, 0), kMinFrameDeltaSeconds);
  EXPECT_FLOAT_EQ(FrameDeltaSeconds(0, 5'000'000'000), kMaxFrameDeltaSeconds);
}

TEST(FramePacingTest, SleepUntilReachesTheDeadline) {
  const int64_t deadline = SteadyClockNanoseconds() + 2'500'000;
  SleepUntil(deadline);
  EXPECT_GE(SteadyClockNanoseconds(), deadline);
  SleepUntil(0);  // in the past: returns at once
}

}  // namespace
}  // namespace kinevo::studio

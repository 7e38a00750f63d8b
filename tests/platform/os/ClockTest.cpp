/*
 * Checks calendar time, which a test can freeze, and the tick count, which runs on regardless. The
 * fixed time is shared by the whole process, so a test that sets one clears it before it ends.
 */
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

TEST(Clock, FixedClockIsSeenByLocalAndUtcUntilCleared) {
  const plat::LocalTime t{2024, 2, 3, 10, 20, 30, 400, 6};
  // Given one time, the clock uses it for both local and UTC.
  plat::SetFixedClock(t);
  EXPECT_EQ(plat::LocalNow(), t);
  EXPECT_EQ(plat::UtcNow(), t);
  plat::LocalTime u = t;
  u.hour = 9;
  plat::SetFixedClock(t, u);
  EXPECT_EQ(plat::UtcNow(), u);
  // Counted from the UTC value: the local 10:20:30 would give 3600 more.
  EXPECT_EQ(plat::UnixSeconds(), 1706952030);  // 2024-02-03 09:20:30 UTC
  plat::SetFixedClock(std::nullopt);
  EXPECT_GE(plat::LocalNow().year, 2024);
}

TEST(Clock, RealTimeFieldsAreInRange) {
  plat::SetFixedClock(std::nullopt);
  const plat::LocalTime t = plat::LocalNow();
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_LT(t.millisecond, 1000);
  EXPECT_EQ(t.dayOfWeek, plat::DayOfWeek(t.year, t.month, t.day));
}

TEST(Clock, DayOfWeekOfKnownDates) {
  EXPECT_EQ(plat::DayOfWeek(1970, 1, 1), 4);  // Thursday
  // Days run from 0 for Sunday to 6 for Saturday.
  EXPECT_EQ(plat::DayOfWeek(2024, 2, 29), 4);
  EXPECT_EQ(plat::DayOfWeek(2000, 1, 1), 6);
  EXPECT_EQ(plat::DayOfWeek(2023, 12, 31), 0);
}

TEST(Clock, TickCountNeverGoesBackAndIgnoresTheFixedClock) {
  plat::SetFixedClock(plat::LocalTime{2000, 1, 1, 0, 0, 0, 0, 6});
  const uint64_t a = plat::TickCountMs();
  const uint64_t b = plat::TickCountMs();
  EXPECT_LE(a, b);
  EXPECT_GT(a, 0u);
  plat::SetFixedClock(std::nullopt);
}

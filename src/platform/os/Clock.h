#pragma once
// Local time, UTC and a monotonic tick count through one clock that tests can fix.
#include <cstdint>
#include <optional>

namespace plat {

// A calendar time as the station keeps it: month 1-12, day 1-31, dayOfWeek 0 = Sunday.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;
};

bool operator==(const LocalTime& a, const LocalTime& b);

LocalTime LocalNow();
LocalTime UtcNow();

// Milliseconds from an arbitrary start; never goes backwards, not affected by the fixed clock.
uint64_t TickCountMs();

// Seconds since 1970 (UTC); follows the fixed clock when one is set.
int64_t UnixSeconds();

// Test seam: while set, LocalNow() returns `local` and UtcNow() returns `utc`
// (or `local` when no UTC is given). std::nullopt returns to the real clock.
void SetFixedClock(std::optional<LocalTime> local, std::optional<LocalTime> utc = std::nullopt);

// Day of the week (0 = Sunday) of a Gregorian date.
int DayOfWeek(int year, int month, int day);

}  // namespace plat

/*
 * Answers what the time is, from the system clocks or from a fixed time put in their place. The
 * calendar readers look at the two fixed values under one lock and fall through to the real clock
 * when neither applies; the tick count and the weekday calculation use neither. Seconds since 1970
 * come from the same day arithmetic as the weekday when a time is fixed.
 */
#include "platform/os/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;
std::optional<LocalTime> g_fixedLocal;
std::optional<LocalTime> g_fixedUtc;

LocalTime FromTm(const std::tm& t, int ms) {
  LocalTime r;
  r.year = t.tm_year + 1900;
  r.month = t.tm_mon + 1;
  r.day = t.tm_mday;
  r.hour = t.tm_hour;
  r.minute = t.tm_min;
  r.second = t.tm_sec;
  r.millisecond = ms;
  r.dayOfWeek = t.tm_wday;
  return r;
}

LocalTime Real(bool local) {
  auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from one reading, so they can't fall on different sides of a
  // second's end.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  if (local)
    localtime_r(&secs, &t);
  else
    gmtime_r(&secs, &t);
  return FromTm(t, static_cast<int>(ms % 1000));
}

// Days from 1970-01-01 of a Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counting the year from March puts the leap day last. For 1970-01-01 that gives y 1969, era 4,
  // yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool operator==(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond &&
         a.dayOfWeek == b.dayOfWeek;
}

LocalTime LocalNow() {
  {
    std::lock_guard lock(g_lock);
    if (g_fixedLocal) return *g_fixedLocal;
  }
  return Real(true);
}

LocalTime UtcNow() {
  {
    std::lock_guard lock(g_lock);
    if (g_fixedUtc) return *g_fixedUtc;
    if (g_fixedLocal) return *g_fixedLocal;
  }
  return Real(false);
}

uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t UnixSeconds() {
  {
    std::lock_guard lock(g_lock);
    const std::optional<LocalTime>& f = g_fixedUtc ? g_fixedUtc : g_fixedLocal;
    if (f) {
      return DaysFromCivil(f->year, f->month, f->day) * 86400 + f->hour * 3600 +
             f->minute * 60 + f->second;
    }
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void SetFixedClock(std::optional<LocalTime> local, std::optional<LocalTime> utc) {
  std::lock_guard lock(g_lock);
  g_fixedLocal = local;
  // A UTC time without a local one is dropped, so clearing the local time brings back the real
  // clock for both.
  g_fixedUtc = local ? utc : std::nullopt;
}

int DayOfWeek(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday
  // The added 7 keeps a date before 1970 in range: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

}  // namespace plat

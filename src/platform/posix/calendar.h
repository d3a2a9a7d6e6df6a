// Calendar arithmetic shared by the clock, the time conversions, the date
// pictures and the listing: proleptic Gregorian days and 100 ns ticks since
// 1601-01-01, the epoch of FILETIME.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform.h"

namespace posix {

inline constexpr int64_t kSecondsPerDay = 86'400;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kUnixEpochSeconds = 11'644'473'600;

constexpr bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int daysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (month 1..12); negative before.
constexpr int64_t daysFromCivil(int64_t year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

constexpr CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 = Sunday, as wDayOfWeek counts.
constexpr int dayOfWeek(int64_t daysSince1970) {
  const int64_t w = (daysSince1970 + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// A time FILETIME cannot hold; no conversion to a date takes it.
inline constexpr uint64_t kUnrepresentableTicks = ~0ull;

// Times before 1601, and times beyond what FILETIME's conversions take
// (which the multiplication would wrap), become kUnrepresentableTicks.
inline uint64_t ticksFromTimespec(const timespec& ts) {
  constexpr int64_t kLastSecond = static_cast<int64_t>(kLastFileTimeTick / kTicksPerSecond) - 1;
  if (ts.tv_sec < -kUnixEpochSeconds || ts.tv_sec > kLastSecond - kUnixEpochSeconds) return kUnrepresentableTicks;
  const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kUnixEpochSeconds;
  return static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace posix

// Conversions between FILETIME ticks, broken-down time and local time.
#include "timeconv.h"

#include <cstdint>
#include <ctime>

#include "calendar.h"
#include "internal.h"

namespace posix {

namespace {

constexpr int64_t kDays1601To1970 = 134'774;

// The offset from UTC, in seconds, that the zone rule gives at that moment.
long offsetAt(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

bool shiftTicks(uint64_t ticks, long offsetSeconds, uint64_t& out) {
  if (ticks > kLastFileTimeTick) return false;
  const int64_t shifted = static_cast<int64_t>(ticks) + offsetSeconds * static_cast<int64_t>(kTicksPerSecond);
  if (shifted < 0 || static_cast<uint64_t>(shifted) > kLastFileTimeTick) return false;
  out = static_cast<uint64_t>(shifted);
  return true;
}

}  // namespace

SYSTEMTIME systemTimeFromUnix(int64_t seconds, WORD milliseconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(date.year);
  st.wMonth = static_cast<WORD>(date.month);
  st.wDayOfWeek = static_cast<WORD>(dayOfWeek(days));
  st.wDay = static_cast<WORD>(date.day);
  st.wHour = static_cast<WORD>(rest / 3600);
  st.wMinute = static_cast<WORD>(rest / 60 % 60);
  st.wSecond = static_cast<WORD>(rest % 60);
  st.wMilliseconds = milliseconds;
  return st;
}

bool validDate(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30828 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= daysInMonth(st.wYear, st.wMonth);
}

}  // namespace posix

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  const SYSTEMTIME& st = *lpSystemTime;
  if (!posix::validDate(st) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
    return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const int64_t days = posix::daysFromCivil(st.wYear, st.wMonth, st.wDay) + posix::kDays1601To1970;
  const uint64_t seconds =
      static_cast<uint64_t>(days) * posix::kSecondsPerDay + st.wHour * 3600u + st.wMinute * 60u + st.wSecond;
  const uint64_t ticks = seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond;
  if (ticks > kLastFileTimeTick) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpFileTime = fileTimeOf(ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  const uint64_t ticks = ticksOf(*lpFileTime);
  if (ticks > kLastFileTimeTick) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - posix::kUnixEpochSeconds;
  const WORD ms = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
  *lpSystemTime = posix::systemTimeFromUnix(seconds, ms);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  uint64_t local = 0;
  if (!posix::shiftTicks(ticksOf(*lpFileTime), posix::offsetAt(time(nullptr)), local))
    return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpLocalFileTime = fileTimeOf(local);
  return TRUE;
}

// Only the zone of the environment: a zone of the caller's is refused.
BOOL SystemTimeToTzSpecificLocalTime(const void* lpTimeZone, const SYSTEMTIME* lpUniversalTime,
                                     LPSYSTEMTIME lpLocalTime) {
  if (lpTimeZone != nullptr) return posix::refuse("SystemTimeToTzSpecificLocalTime", FALSE);
  if (lpLocalTime == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  FILETIME utc{};
  if (!SystemTimeToFileTime(lpUniversalTime, &utc)) return FALSE;
  const uint64_t ticks = ticksOf(utc);
  const int64_t unixSeconds = static_cast<int64_t>(ticks / kTicksPerSecond) - posix::kUnixEpochSeconds;
  uint64_t local = 0;
  if (!posix::shiftTicks(ticks, posix::offsetAt(unixSeconds), local))
    return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  const FILETIME localTime = fileTimeOf(local);
  return FileTimeToSystemTime(&localTime, lpLocalTime);
}

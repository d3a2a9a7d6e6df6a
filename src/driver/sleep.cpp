#include "driver/sleep.h"

#include "settings/settings.h"

namespace {

ULONGLONG ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTime(ULONGLONG count) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(count);
  time.dwHighDateTime = static_cast<DWORD>(count >> 32);
  return time;
}

constexpr ULONGLONG ticksPerDay = 864000000000ULL;

}  // namespace

DWORD millisecondsUntilNextStart(const SYSTEMTIME& now) {
  FILETIME nowTime = {};
  SystemTimeToFileTime(&now, &nowTime);
  const FILETIME tomorrowTime = fileTime(ticks(nowTime) + ticksPerDay);
  SYSTEMTIME target = {};
  FileTimeToSystemTime(&tomorrowTime, &target);
  target.wHour = 0;
  target.wMinute = 3;
  target.wSecond = 0;
  target.wMilliseconds = 0;
  FILETIME targetTime = {};
  SystemTimeToFileTime(&target, &targetTime);
  return static_cast<DWORD>((ticks(targetTime) - ticks(nowTime)) / 10000);
}

void sleepUntilNextStart() {
  SYSTEMTIME now = {};
  if (settings.useUtc) {
    GetSystemTime(&now);
  } else {
    GetLocalTime(&now);
  }
  Sleep(millisecondsUntilNextStart(now));
}

#include "driver/sleep.h"

#include "periods/period_key.h"
#include "platform_own.h"
#include "platform_win32.h"

DWORD millisecondsUntilNextStart(const SYSTEMTIME& now) {
  FILETIME nowTime = {};
  SystemTimeToFileTime(&now, &nowTime);
  const FILETIME tomorrowTime = fileTimeOf(ticksOf(nowTime) + kTicksPerDay);
  SYSTEMTIME target = {};
  FileTimeToSystemTime(&tomorrowTime, &target);
  target.wHour = 0;
  target.wMinute = 3;
  target.wSecond = 0;
  target.wMilliseconds = 0;
  FILETIME targetTime = {};
  SystemTimeToFileTime(&target, &targetTime);
  return static_cast<DWORD>((ticksOf(targetTime) - ticksOf(nowTime)) / kTicksPerMillisecond);
}

void sleepUntilNextStart() { Sleep(millisecondsUntilNextStart(nowInFrame())); }

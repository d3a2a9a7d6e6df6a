#include "periods/period_key.h"

#include "settings/settings.h"

PeriodKey keyFromTime(const SYSTEMTIME& time) {
  PeriodKey key;
  key.day = StrChrW(settings.listDatePicture, L'd') != nullptr ? static_cast<BYTE>(time.wDay) : 0;
  key.month = StrChrW(settings.listDatePicture, L'M') != nullptr ? static_cast<BYTE>(time.wMonth) : 0;
  key.year = time.wYear;
  return key;
}

namespace {

// The walk asks twice about each file's time (the filter, then its job): the
// second answer comes from the first conversion.
SYSTEMTIME brokenDown(const FILETIME& time) {
  static FILETIME lastTime = {};
  static SYSTEMTIME lastBroken = {};
  static bool known = false;
  if (!known || time.dwLowDateTime != lastTime.dwLowDateTime || time.dwHighDateTime != lastTime.dwHighDateTime) {
    lastBroken = SYSTEMTIME{};
    FileTimeToSystemTime(&time, &lastBroken);
    lastTime = time;
    known = true;
  }
  return lastBroken;
}

}  // namespace

PeriodKey keyFromTime(const FILETIME& time) { return keyFromTime(brokenDown(time)); }

SYSTEMTIME nowInFrame() {
  SYSTEMTIME now = {};
  if (settings.useUtc) {
    GetSystemTime(&now);
  } else {
    GetLocalTime(&now);
  }
  return now;
}

PeriodKey keyFromNow() { return keyFromTime(nowInFrame()); }

bool keyMatches(const PeriodKey& key, const SYSTEMTIME& time) {
  if (key.day != 0 && key.day != time.wDay) return false;
  if (key.month != 0 && key.month != time.wMonth) return false;
  return key.year == time.wYear;
}

bool keyMatches(const PeriodKey& key, const FILETIME& time) { return keyMatches(key, brokenDown(time)); }

SYSTEMTIME periodStart(const PeriodKey& key) {
  SYSTEMTIME start = {};
  start.wYear = key.year;
  start.wMonth = key.month != 0 ? key.month : 1;
  start.wDay = key.day != 0 ? key.day : 1;
  return start;
}

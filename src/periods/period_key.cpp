#include "periods/period_key.h"

#include <cstring>

#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

PeriodKey keyFromTime(const SYSTEMTIME& time) {
  PeriodKey key;
  key.day = settings.pictureNamesDay ? static_cast<BYTE>(time.wDay) : 0;
  key.month = settings.pictureNamesMonth ? static_cast<BYTE>(time.wMonth) : 0;
  key.year = time.wYear;
  return key;
}

namespace {

// The calendar date of a moment, which is all a period key asks of it. Every
// file's time is asked about, and the files of a pass fall on few days: dates
// are kept by day number (a conversion per file costs the walk more than its
// list line).
struct KnownDate {
  ULONGLONG dayPlusOne;  // 0: empty
  SYSTEMTIME date;
};
constexpr ULONGLONG kKnownDays = 1024;
KnownDate knownDates[kKnownDays];

// The years a calendar date of the platform can hold (SYSTEMTIME's range).
constexpr WORD kFirstYear = 1601;
constexpr WORD kLastYear = 30827;

// The date of a time, or null for a time that has no such date: the
// conversion refuses it or gives a year beyond the range. Only dates are
// kept, so a day number beyond FILETIME's finds no slot of its own.
const SYSTEMTIME* brokenDown(const FILETIME& time) {
  const ULONGLONG day = ticksOf(time) / kTicksPerDay;
  KnownDate& slot = knownDates[day % kKnownDays];
  if (slot.dayPlusOne == day + 1) return &slot.date;
  // Not every conversion refuses a time beyond FILETIME's range.
  if (ticksOf(time) > kLastFileTimeTick) return nullptr;
  SYSTEMTIME broken = {};
  if (!FileTimeToSystemTime(&time, &broken) || broken.wYear < kFirstYear || broken.wYear > kLastYear) return nullptr;
  slot.dayPlusOne = day + 1;
  slot.date = SYSTEMTIME{};
  slot.date.wYear = broken.wYear;
  slot.date.wMonth = broken.wMonth;
  slot.date.wDay = broken.wDay;
  slot.date.wDayOfWeek = broken.wDayOfWeek;
  return &slot.date;
}

}  // namespace

bool keyFromTime(const FILETIME& time, PeriodKey& key) {
  const SYSTEMTIME* date = brokenDown(time);
  if (date == nullptr) return false;
  key = keyFromTime(*date);
  return true;
}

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

bool keyMatches(const PeriodKey& key, const FILETIME& time) {
  const SYSTEMTIME* date = brokenDown(time);
  return date != nullptr && keyMatches(key, *date);
}

SYSTEMTIME periodStart(const PeriodKey& key) {
  SYSTEMTIME start = {};
  start.wYear = key.year;
  start.wMonth = key.month != 0 ? key.month : 1;
  start.wDay = key.day != 0 ? key.day : 1;
  return start;
}

// Which period a moment falls into.
#pragma once

#include "platform_win32.h"

struct PeriodKey {
  BYTE day;    // 0: the day is not part of the key
  BYTE month;  // 0: the month is not part of the key
  WORD year;
};

PeriodKey keyFromTime(const SYSTEMTIME& time);
// False, with `key` untouched, for a time that has no calendar date: before
// 1601, after the year 30827, or refused by the conversion.
bool keyFromTime(const FILETIME& time, PeriodKey& key);
PeriodKey keyFromNow();
// The present moment, UTC or local time as the settings choose.
SYSTEMTIME nowInFrame();
bool keyMatches(const PeriodKey& key, const SYSTEMTIME& time);
// False for a time without a calendar date.
bool keyMatches(const PeriodKey& key, const FILETIME& time);
SYSTEMTIME periodStart(const PeriodKey& key);

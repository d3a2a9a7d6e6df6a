#include "periods/date_text.h"

#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

int formatDate(const SYSTEMTIME& date, LPCWSTR picture, LPWSTR out, int room) {
  if (room < 1) return 0;
  const int written = GetDateFormatW(0, 0, &date, picture, out, room);
  if (written <= 0) {
    out[0] = 0;
    return 0;
  }
  return written - 1;
}

SYSTEMTIME nextPeriodStart(const PeriodKey& key) {
  SYSTEMTIME start = periodStart(key);
  if (key.day != 0) {
    FILETIME time = {};
    SystemTimeToFileTime(&start, &time);
    time = fileTimeOf(ticksOf(time) + kTicksPerDay);
    FileTimeToSystemTime(&time, &start);
  } else if (key.month != 0) {
    start.wMonth = static_cast<WORD>(start.wMonth + 1);
    if (start.wMonth == 13) {
      start.wMonth = 1;
      start.wYear = static_cast<WORD>(start.wYear + 1);
    }
  } else {
    start.wYear = static_cast<WORD>(start.wYear + 1);
  }
  return start;
}

}  // namespace

int formatListDate(const PeriodKey& key, LPWSTR out, int room) {
  return formatDate(periodStart(key), settings.listDatePicture, out, room);
}

int formatPackerDate(const PeriodKey& key, LPWSTR out, int room) {
  return formatDate(periodStart(key), settings.packerDatePicture, out, room);
}

int formatNextPackerDate(const PeriodKey& key, LPWSTR out, int room) {
  return formatDate(nextPeriodStart(key), settings.packerDatePicture, out, room);
}

#include "collect/file_time.h"

#include "collect/pass_record.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// The zone rule at that moment, to the millisecond.
FILETIME exactLocal(const FILETIME& lastWrite) {
  SYSTEMTIME utc = {};
  SYSTEMTIME local = {};
  FILETIME result = lastWrite;
  if (FileTimeToSystemTime(&lastWrite, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    SystemTimeToFileTime(&local, &result);
  } else {
    FileTimeToLocalFileTime(&lastWrite, &result);
  }
  return result;
}

// The zone's offset for whole UTC days on which it does not change, as the
// rule costs several conversions and every file of a pass needs it. A day is
// kept when its first and last millisecond have the same offset (no zone
// changes twice within a day and back). The zone rule may change between
// passes (a new zone, new rules): a slot holds the pass's number in its high
// half and the day's number plus one in its low half (no FILETIME day needs
// more than 24 bits), so that one of another pass, or an empty one, is no hit.
struct DayOffset {
  ULONGLONG passAndDay;
  LONGLONG offset;
};
constexpr ULONGLONG kCachedDays = 16384;
DayOffset dayOffsets[kCachedDays];

bool offsetAt(ULONGLONG ticks, LONGLONG& offset) {
  SYSTEMTIME utc = {};
  SYSTEMTIME local = {};
  FILETIME localTime = {};
  const FILETIME time = fileTimeOf(ticks);
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localTime)) {
    return false;
  }
  offset = static_cast<LONGLONG>(ticksOf(localTime) - ticks);
  return true;
}

const DayOffset* offsetForDay(ULONGLONG day) {
  DayOffset& slot = dayOffsets[day % kCachedDays];
  const ULONGLONG passAndDay = static_cast<ULONGLONG>(pass.number) << 32 | (day + 1);
  if (slot.passAndDay == passAndDay) return &slot;
  LONGLONG first = 0;
  LONGLONG last = 0;
  const ULONGLONG start = day * kTicksPerDay;
  if (!offsetAt(start, first) || !offsetAt(start + kTicksPerDay - kTicksPerMillisecond, last) || first != last) {
    return nullptr;
  }
  slot.passAndDay = passAndDay;
  slot.offset = first;
  return &slot;
}

}  // namespace

FILETIME fileTimeInFrame(const FILETIME& lastWrite) {
  const ULONGLONG ticks = ticksOf(lastWrite);
  // A time beyond FILETIME's range stays there, not wrapped into a date by the shift.
  if (settings.useUtc || ticks > kLastFileTimeTick) return lastWrite;
  const DayOffset* known = offsetForDay(ticks / kTicksPerDay);
  if (known == nullptr) return exactLocal(lastWrite);
  // As the conversion through broken-down time does, to the millisecond.
  return fileTimeOf(ticks - ticks % kTicksPerMillisecond + static_cast<ULONGLONG>(known->offset));
}

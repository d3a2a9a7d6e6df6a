// FILETIME as the count of 100-nanosecond ticks that date arithmetic works on.
#pragma once

#include "platform.h"

inline constexpr ULONGLONG ticksPerDay = 864000000000ULL;
inline constexpr ULONGLONG ticksPerMillisecond = 10000;

inline ULONGLONG ticksOf(const FILETIME& time) {
  return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

inline FILETIME fileTimeOf(ULONGLONG ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

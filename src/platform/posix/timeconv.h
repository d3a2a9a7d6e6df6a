// Conversions between broken-down times and the system's seconds.
#pragma once

#include <cstdint>

#include "platform.h"

namespace posix {

// A broken-down time from seconds since 1970 (no zone applied) and milliseconds.
SYSTEMTIME systemTimeFromUnix(int64_t seconds, WORD milliseconds);

// The calendar date is one the platform accepts (1601 onwards, a real day).
bool validDate(const SYSTEMTIME& st);

}  // namespace posix

#pragma once

#include "platform_win32.h"

// Milliseconds from the clock reading `now` to 0:03 of the next calendar day,
// as if every day had 24 hours.
DWORD millisecondsUntilNextStart(const SYSTEMTIME& now);

// Blocks until 0:03 of the next day (UTC or local time, as set).
void sleepUntilNextStart();

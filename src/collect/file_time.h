#pragma once

#include "platform_win32.h"

// A file's last-write time in the frame the settings choose: UTC, or local
// time by the zone rule in force at that moment (not today's).
FILETIME fileTimeInFrame(const FILETIME& lastWrite);

// The zone rule may change between passes (a new zone, new rules): each pass
// starts without the offsets that fileTimeInFrame has kept.
void forgetZoneOffsets();

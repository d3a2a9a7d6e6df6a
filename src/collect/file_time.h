#pragma once

#include "platform_win32.h"

// A file's last-write time in the frame the settings choose: UTC, or local
// time by the zone rule in force at that moment (not today's).
FILETIME fileTimeInFrame(const FILETIME& lastWrite);
// Offsets kept from an earlier pass are not used: the zone rule may have changed.

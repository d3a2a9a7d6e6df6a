#pragma once

#include "platform.h"

// A file's last-write time in the frame the settings choose: UTC, or local
// time by the zone rule in force at that moment (not today's).
FILETIME fileTimeInFrame(const FILETIME& lastWrite);

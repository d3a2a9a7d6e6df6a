// The texts that name a period.
#pragma once

#include "periods/period_key.h"
#include "platform_win32.h"

// Each writes its text with a terminator into `out` (room in characters,
// terminator included) and gives back its length; a text that does not fit
// is left out whole: an empty text and 0.
int formatListDate(const PeriodKey& key, LPWSTR out, int room);
int formatPackerDate(const PeriodKey& key, LPWSTR out, int room);
int formatNextPackerDate(const PeriodKey& key, LPWSTR out, int room);

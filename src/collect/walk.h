#pragma once

#include "platform_win32.h"

// Walks the current directory and below into the pass's jobs, the exclusion
// patterns read for it first.
void walkCurrentDirectory();

// Walks the directory `prefix` (relative, ending with the path separator;
// empty for the current directory) and below, handing each accepted file to
// collectFile.
void walkDirectory(LPCWSTR prefix, int level);

#pragma once

#include "platform_win32.h"

// Begins a pass's collection: it notes when the pass began and that no archive
// of it is on the disk yet, the zone rule may have changed since the last pass
// (a new zone, new rules), so the offsets kept for file times are forgotten,
// and the exclusion patterns are read for the pass.
void startCollecting();

// Walks the directory `prefix` (relative, ending with the path separator;
// empty for the current directory) and below, handing each accepted file to
// collectFile.
void walkDirectory(LPCWSTR prefix, int level);

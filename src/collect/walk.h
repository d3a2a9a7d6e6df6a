#pragma once

#include "platform.h"

// Walks the directory `prefix` (relative, ending with the path separator;
// empty for the current directory) and below, handing each accepted file to
// collectFile.
void walkDirectory(LPCWSTR prefix, int level);

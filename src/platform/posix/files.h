// Paths as the system takes them, and the count of flushes to disk.
#pragma once

#include <string>

#include "platform.h"

namespace posix {

// A wide path as the bytes the system takes; false, with the last error
// set, when it is null or has no byte form.
bool pathBytes(LPCWSTR path, std::string& out);

// How often platformFlushToDisk has run: tests see whether a pass flushed.
unsigned long flushCount();

}  // namespace posix

// What deletion needs to know a listed file again: one record per list line,
// in a file of its own beside the list file, written and read in step with
// the lines, so that no record per file stays in memory.
#pragma once

#include "platform_own.h"
#include "platform_win32.h"

struct PeriodJob;

struct IdentityRecord {
  PlatformFileIdentity identity;
  // The bytes of its line's path: a record read beside another line is noticed.
  ULONGLONG lineLength;
  // Rises with every record the process writes: deletion reads several lists
  // together in the order the walk found their files.
  ULONGLONG order;
};

// The path of the job's identity file (the list file's path and a suffix);
// 0 when it does not fit the room.
int identityFilePath(const PeriodJob* job, LPWSTR out, int room);

// What deletion needs to know a listed file again: one record per list line,
// in a file of its own beside the list file, written and read in step with
// the lines, so that no record per file stays in memory.
#pragma once

#include "platform.h"

struct PeriodJob;

struct IdentityRecord {
  PlatformFileIdentity identity;
  // The bytes of its line's path: a record read beside another line is noticed.
  ULONGLONG lineLength;
};

// The path of the job's identity file (the list file's path and a suffix);
// 0 when it does not fit the room.
int identityFilePath(const PeriodJob* job, LPWSTR out, int room);

// Whether the file at `path` is still the one recorded, unchanged, and may be
// deleted: not read-only, no directory, nothing but a file or a link.
bool stillTheRecordedFile(LPCWSTR path, const PlatformFileIdentity& recorded);

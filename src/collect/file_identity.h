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

// What stands at a listed path now, compared with the file the walk recorded.
enum class RecordedFile {
  unchanged,  // the very file, unchanged: it may be deleted
  changed,    // another file, a changed one, or one deletion refuses (read-only, no file or link)
  gone,       // nothing stands there any more
};
RecordedFile stillTheRecordedFile(LPCWSTR path, const PlatformFileIdentity& recorded);

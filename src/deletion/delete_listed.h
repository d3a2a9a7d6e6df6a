// Deleting the files that lists name, once their packers have archived them:
// each only while it is still the file the walk saw (sameFile), every other
// one kept and named.
#pragma once

#include "deletion/list_reader.h"
#include "driver_base/night_counts.h"
#include "platform_own.h"
#include "platform_win32.h"

// What one pass's deletion carries from one group of lists to the next.
struct DeletionRun {
  // When the pass began, FILETIME ticks (UTC): where only single files can be
  // flushed, those written since are.
  ULONGLONG passBegan;
  // The archives go to the disk once, before the first identity is compared.
  bool archivesFlushed;
};

// One list whose files are to be deleted: what its path is made from, and
// the date text that names it in the kept lines. The path is made only when
// the list is opened: a group offers thousands of lists.
struct ListToDelete {
  const void* source;
  // The list file's path into `out` of `room` characters; its length, or 0
  // when the list has no identities to trust (or its path does not fit).
  int (*pathOf)(const void* source, LPWSTR out, int room);
  LPCWSTR dateText;
};

// How many lists may be offered to deleteListedFiles at once: as many as the
// memory bound of a group's readings holds at their smallest blocks.
int listsReadTogether();

// Deletes what the lists name, all lists together in the order the walk
// found the files: a directory's files go one after another, as they lie on
// the disk, not once per period. Each list is read up to its first file when
// opened, and one that fits its blocks holds no descriptor after: it takes as
// many lists as the list files' share of descriptors leaves room for beside
// those still held. Gives back how many of the lists, from the first, it took
// (at least one): those it could not open for want of room are left to the
// next call. Each listed file is counted in `counts` as deleted or
// kept, with the causes an admin has to mend.
int deleteListedFiles(const ListToDelete* lists, int count, DeletionRun& run, NightCounts& counts);

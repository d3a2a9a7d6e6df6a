// Finding a period's job among thousands: an open-addressing table beside the
// job list, which keeps its own order.
#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

// Key 0 marks a free slot: every period key has a year, so none is 0.
struct JobSlot {
  DWORD key;
  PeriodJob* job;
};

// The pass's table (in the pass record).
struct JobIndex {
  JobSlot* slots;
  DWORD capacity;  // a power of two, or 0
  DWORD used;
  // Files of one directory tend to share a period: the last hit is asked first.
  DWORD lastKey;
  PeriodJob* lastJob;
};

// The job filed under `key`, or null.
PeriodJob* findIndexedJob(DWORD key);
// Room for one more job; false when memory is short, and nothing changed.
bool reserveIndexedJob();
// Files `job` under `key`; needs the room that reserveIndexedJob made.
void indexJob(DWORD key, PeriodJob* job);
// Takes `job` out, if it is the one filed under `key`.
void unindexJob(DWORD key, const PeriodJob* job);

// Finding a period's job among thousands: an open-addressing table beside the
// job list, which keeps its own order.
#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

// The job filed under `key`, or null.
PeriodJob* findIndexedJob(DWORD key);
// Room for one more job; false when memory is short, and nothing changed.
bool reserveIndexedJob();
// Files `job` under `key`; needs the room that reserveIndexedJob made.
void indexJob(DWORD key, PeriodJob* job);
// Takes `job` out, if it is the one filed under `key`.
void unindexJob(DWORD key, const PeriodJob* job);

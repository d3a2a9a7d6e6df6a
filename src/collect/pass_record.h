// The running pass's state, one program-wide record beside the settings and
// the console: beginPass makes it fresh, and nothing of an earlier pass is
// left in it. The job list's jobs and the index's table are the pass's own,
// freed as the pass ends.
#pragma once

#include "collect/job_index.h"
#include "collect/list_line.h"
#include "collect/period_job.h"
#include "deletion/delete_listed.h"
#include "driver_base/night_counts.h"
#include "periods/period_key.h"
#include "platform_own.h"
#include "platform_win32.h"

struct PassRecord {
  // Counts the passes of the process from 1: caches outside the record (the
  // zone offsets) take an entry of another pass for none.
  DWORD number;
  // The period of the present moment, taken at the start: the walk leaves its
  // files alone unless the settings include it.
  PeriodKey currentPeriod;
  // The list directory; empty when there is none to use.
  WCHAR listDirectory[MAX_PATH];
  // The exclusion patterns, read once for the walk.
  PlatformPathSpec excluded;
  // Head of the job list: the job made last stands first.
  PeriodJob* jobList;
  JobIndex jobIndex;
  // The directory part of the path whose line was made last.
  CheckedPrefix checkedPrefix;
  // Identity records written: each record's place in the walk's order.
  ULONGLONG recordsWritten;
  // The deletion's flush and when the pass began.
  DeletionRun deletion;
  // What the pass did, counted where it is named, for a report of one pass.
  NightCounts counts;
};

extern PassRecord pass;

// Frees what is left of an earlier pass and makes the record fresh for a
// new one: its number, the current period (as the settings take the time)
// and when it began.
void beginPass();

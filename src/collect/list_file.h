// A job's list file once the walk has written it: its path, closing it,
// reading it back line by line, and deleting what it names.
#pragma once

#include "collect/period_job.h"
#include "platform.h"

// The list file's path (the list directory, the separator and the job's
// date text) in `out` of `room` characters, terminator included, cut to the
// room; gives back its length.
int listFilePath(const PeriodJob* job, LPWSTR out, int room);
void closeListFile(PeriodJob* job);
bool readListLine(PeriodJob* job, char* buffer, int size);
void deleteListedFiles(PeriodJob* job);
void finishPeriodJob(PeriodJob* job);

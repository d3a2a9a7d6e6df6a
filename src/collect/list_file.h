// A job's list file and its identity file once the walk has written them:
// their paths, closing and removing them.
#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

// The list file's path (the list directory, the separator and the job's
// date text) in `out` of `room` characters, terminator included, cut to the
// room; gives back its length.
int listFilePath(const PeriodJob* job, LPWSTR out, int room);
// The path of the job's identity file (the list file's path and a suffix);
// 0 when it does not fit the room.
int identityFilePath(const PeriodJob* job, LPWSTR out, int room);
// Closes the list and identity files the walk wrote (list mode).
void closeListFile(PeriodJob* job);
// Closes the list files of every job of the job list.
void closeListFiles();
// Deletes the list and identity files this job created.
void removeListFiles(const PeriodJob* job);

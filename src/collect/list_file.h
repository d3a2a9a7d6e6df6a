// A job's list file and its identity file once the walk has written them:
// their paths, closing them, and the deletion of what they name.
#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

// A pass's collection begins: its packers' archives are yet to be put on the
// disk, once, before its first deletion; whatever they write is younger than now.
void startListFiles();

// The list file's path (the list directory, the separator and the job's
// date text) in `out` of `room` characters, terminator included, cut to the
// room; gives back its length.
int listFilePath(const PeriodJob* job, LPWSTR out, int room);
// The path of the job's identity file (the list file's path and a suffix);
// 0 when it does not fit the room.
int identityFilePath(const PeriodJob* job, LPWSTR out, int room);
// Closes the list and identity files the walk wrote (list mode).
void closeListFile(PeriodJob* job);
// Once the job's packer has ended: deletes the files its list names if the
// packer succeeded and deletion is asked for, then its list files unless kept.
void finishPeriodJob(PeriodJob* job);
// The same for every job of the job list once all packers have ended; the
// files of all jobs are deleted before any list file.
void finishPeriodJobs();

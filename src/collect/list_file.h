// A job's list file once the walk has written it: its path, closing it,
// reading it back line by line, and deleting what it names.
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
// Closes the list and identity files the walk wrote (list mode).
void closeListFile(PeriodJob* job);
// A file opened for reading, read a block at a time: a call of mmioRead
// costs more than the bytes of a line or an identity record.
struct BlockReader {
  HMMIO file = nullptr;
  int at = 0;
  int end = 0;
  char block[4096];
};
// The next `count` bytes into `out`; false when the file ends before them.
bool readBlockBytes(BlockReader& reader, char* out, int count);
// The next line of a list file, terminated, in `buffer` of `size` bytes;
// false at the end. A line too long for it is given back empty.
bool readListLine(BlockReader& reader, char* buffer, int size);
// Once the job's packer has ended: deletes the files its list names if the
// packer succeeded and deletion is asked for, then its list files unless kept.
void finishPeriodJob(PeriodJob* job);
// The same for every job of the job list once all packers have ended; the
// files of all jobs are deleted before any list file.
void finishPeriodJobs();

// The jobs of one pass, one per period, and the list files they write.
#pragma once

#include "periods/period_key.h"
#include "platform.h"

struct PeriodJob {
  PeriodKey key;
  PeriodJob* next;
  WCHAR dateText[32];
  HMMIO listFile;  // open while the walk writes it
  DWORD fileCount;
  ULONGLONG byteTotal;
  DWORD exitCode;
  // Whether this job created its own list file; a packer is never given another job's list.
  BYTE hasListFile;
};

// Head of the job list: the job made last stands first.
extern PeriodJob* jobList;

void addFile(LPCWSTR path, const FILETIME& time, ULONGLONG size);
// The same for a file whose list line the walk has already made with
// encodeListLine (list mode), so that no path is encoded twice.
void addListedFile(const FILETIME& time, ULONGLONG size, const char* line, int lineLength);
PeriodJob* createPeriodJob(const FILETIME& time);
void recordFile(PeriodJob* job, LPCWSTR path, ULONGLONG size);
// Frees a job that has left the job list.
void freePeriodJob(PeriodJob* job);

int listFilePath(const PeriodJob* job, LPWSTR out, int room);
void closeListFile(PeriodJob* job);
bool readListLine(PeriodJob* job, char* buffer, int size);
void deleteListedFiles(PeriodJob* job);
void finishPeriodJob(PeriodJob* job);

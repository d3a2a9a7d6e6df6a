// The jobs of one pass, one per period, and the list files they write.
#pragma once

#include "collect/file_identity.h"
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
  // The identities of the listed files, a record per line, open while the walk writes it.
  HMMIO identityFile;
  BYTE hasIdentityFile;     // created by this job
  BYTE identitiesComplete;  // written whole and closed: deletion may trust it
};

// Head of the job list: the job made last stands first.
extern PeriodJob* jobList;

void addFile(LPCWSTR path, const FILETIME& time, ULONGLONG size);
// The same for a file whose list line the walk has already made with
// encodeListLine (list mode), so that no path is encoded twice.
// `record` holds the listed file's identity as the walk saw it; its line length is filled in here.
void addListedFile(const PeriodKey& key, ULONGLONG size, const char* line, int lineLength, IdentityRecord& record);
void recordFile(PeriodJob* job, LPCWSTR path, ULONGLONG size);
// Frees a job that has left the job list.
void freePeriodJob(PeriodJob* job);

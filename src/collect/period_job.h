// The jobs of one pass, one per period, and the list files they write.
#pragma once

#include "collect/list_line.h"
#include "periods/period_key.h"
#include "platform.h"

// The room of a job's date text, terminator included.
inline constexpr int kDateTextSize = 32;

struct PeriodJob {
  PeriodKey key;
  PeriodJob* next;
  WCHAR dateText[kDateTextSize];
  HMMIO listFile;  // open while the walk writes it
  DWORD fileCount;
  ULONGLONG byteTotal;
  DWORD exitCode;
  // Whether this job has a list file of its own, written whole (its identities too, when
  // files are to be deleted); a packer is never given another job's list nor part of one.
  BYTE hasListFile;
  // The identities of the listed files, a record per line, open while the walk writes it;
  // only when files are to be deleted.
  HMMIO identityFile;
  BYTE hasIdentityFile;     // created by this job
  BYTE identitiesComplete;  // written whole and closed: deletion may trust it
  BYTE writeFailed;         // a line or record did not go out whole
};

// Head of the job list: the job made last stands first.
extern PeriodJob* jobList;

// What a job's list takes for one file in list mode: the file's line as
// encodeListLine made it and its identity as the walk saw it.
struct ListedFile {
  const ListLine* line;
  PlatformFileIdentity identity;
};

// Counts an accepted file in its period's job, made for the period's first
// file; when no job can be made (memory is short) the file stays where it is.
// In list mode `listed` goes into the job's list, its identity beside it; the
// line is made before, so that no path is encoded twice and a path that no
// line names is left out whole. Outside list mode `listed` is null.
void addFile(const PeriodKey& key, ULONGLONG size, const ListedFile* listed);
// Frees a job that has left the job list.
void freePeriodJob(PeriodJob* job);
// Frees every job of the job list, which is then empty; their list files are
// to be closed before.
void freeJobList();

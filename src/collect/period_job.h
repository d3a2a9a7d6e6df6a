// The jobs of one pass, one per period, and the list files they write.
#pragma once

#include "collect/list_line.h"
#include "periods/period_key.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

// The room of a job's date text, terminator included.
inline constexpr int kDateTextSize = 32;

// Where one of a job's list files stands. A file is deleted only when it is
// not `none`, that is when this job created it.
enum class ListState : BYTE {
  none,      // not created by this job
  writing,   // open while the walk writes it
  failed,    // open, but a line or record did not go out whole
  complete,  // written whole and closed: a packer or deletion may use it
};

struct ListFile {
  HMMIO file;  // open while `writing` or `failed`
  ListState state;
};

struct PeriodJob {
  PeriodKey key;
  PeriodJob* next;
  WCHAR dateText[kDateTextSize];
  DWORD fileCount;
  ULONGLONG byteTotal;
  DWORD exitCode;
  // The job's own list; a packer is never given another job's list nor part
  // of one. When files are to be deleted the list is whole only with its
  // identities, a record per line beside it; otherwise these stay `none`.
  ListFile list;
  ListFile identities;
};

// A file the walk found, as its job takes it: its path (terminated at
// `pathLength`), period and size; in list mode its line, and its identity
// when files are to be deleted. `asciiName`, when given, holds the bytes of
// the path's last `nameLength` characters, which are ASCII (see encodeListLine).
struct VisitedFile {
  LPCWSTR path;
  int pathLength;
  const char* asciiName;
  int nameLength;
  PeriodKey key;
  ULONGLONG size;
  PlatformFileFields identity;
  ListLine line;
};

// Counts a file in its period's job, made for the period's first file; when
// no job can be made (memory is short) the file stays where it is. With
// `listed` its line goes into the job's list, its identity beside it.
void addFile(const VisitedFile& file, bool listed);

// Hands an accepted file to its job. In list mode the file's line is made
// first, so that no path is encoded twice and a path that no line names is
// left out whole (false, nothing counted); then `admit(file)` says whether the
// file is still taken, and gives its identity when files are to be deleted.
template <typename Admit>
bool collectFile(VisitedFile& file, Admit admit) {
  if (!settings.listMode) {
    addFile(file, false);
    return true;
  }
  if (!encodeListLine(file.path, file.pathLength, file.line, file.asciiName, file.nameLength)) return false;
  if (admit(file)) addFile(file, true);
  return true;
}

// Frees a job that has left the job list.
void freePeriodJob(PeriodJob* job);
// Frees every job of the job list, which is then empty; their list files are
// to be closed before.
void freeJobList();

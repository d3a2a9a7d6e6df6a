#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

inline constexpr int kCommandBufferSize = 1024;

// The packer's command line for one job: the template with its placeholders
// filled in, at most 1,023 characters and a terminator. `withoutList`, where
// given (of the same size), gets the same line with every list path that
// went in left out.
void expandCommand(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR buffer, LPWSTR withoutList = nullptr);

// What tells whether two jobs may write one archive: the job's line without
// its list path, and what the template's "$3" and "$4" give it, as far as
// the template uses them.
struct ArchiveSigns {
  bool usesPackerDate;
  bool usesNextPackerDate;
  WCHAR packerDate[kDateTextSize];
  WCHAR nextPackerDate[kDateTextSize];
  WCHAR lineWithoutList[kCommandBufferSize];
};
// Expands the job's line into `command` (as expandCommand does) and takes its signs.
void archiveSignsOf(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR command, ArchiveSigns& signs);
// Whether two jobs may write one archive, so that their packers must not run
// at the same time: their lines are the same apart from the list path (the
// archive's name then cannot differ), or they agree in the text of "$3" or of "$4".
bool shareAnArchive(const ArchiveSigns& a, const ArchiveSigns& b);

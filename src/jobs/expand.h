#pragma once

#include "collect/period_job.h"
#include "platform_win32.h"

inline constexpr int kCommandBufferSize = 1024;

// The packer's command line for one job: the template with its placeholders
// filled in, at most 1,023 characters and a terminator.
void expandCommand(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR buffer);

// What the template's "$3" and "$4" give a job, as far as the template uses
// them: an archive named by them is written by every job that agrees.
struct ArchiveDates {
  bool usesPackerDate;
  bool usesNextPackerDate;
  WCHAR packerDate[kDateTextSize];
  WCHAR nextPackerDate[kDateTextSize];
};
void archiveDatesOf(LPCWSTR commandTemplate, const PeriodJob* job, ArchiveDates& dates);
// Whether two jobs' lines agree in the text of "$3" or of "$4": they may
// write one archive, so their packers must not run at the same time.
bool shareAnArchive(const ArchiveDates& a, const ArchiveDates& b);

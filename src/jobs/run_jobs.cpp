#include "jobs/run_jobs.h"

#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "driver_base/console.h"
#include "driver_base/night_counts.h"
#include "jobs/launch.h"
#include "jobs/texts.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// The room of a job's size in the statistics, terminator included.
constexpr int kSizeTextSize = 32;

}  // namespace

int printStatistics() {
  printConsole(L"... fertig, Statistik für Packjobs:\n");
  int count = 0;
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) {
    WCHAR sizeText[kSizeTextSize];
    sizeText[0] = 0;
    StrFormatByteSizeW(static_cast<LONGLONG>(job->byteTotal), sizeText, kSizeTextSize);
    printConsole(kJobStatistics, job->dateText, job->fileCount, sizeText);
    ++count;
  }
  return count;
}

bool runJobs(int count) {
  pass.counts.jobs = static_cast<DWORD>(count);
  printConsole(L"%d Pack-Jobs starten jetzt in getrennten Konsolenfenstern ...\n", count);

  HANDLE* handles = launchPackers(count);
  printConsole(L"... fertig, Aufräumarbeiten\n");

  bool success = true;
  int index = 0;
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next, ++index) {
    HANDLE process = handles[index];
    if (process != nullptr) {
      // A code the platform cannot report counts as a failure.
      if (!GetExitCodeProcess(process, &job->exitCode)) job->exitCode = 1;
      CloseHandle(process);
    }
    printConsole(kJobResult, job->dateText, job->exitCode);
    if (job->exitCode != 0) success = false;
    if (job->exitCode == 0) pass.counts.packed += job->fileCount;
  }
  delete[] handles;
  return success;
}

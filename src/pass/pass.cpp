#include "pass/pass.h"

#include "collect/list_file.h"
#include "collect/period_job.h"
#include "collect/walk.h"
#include "driver_base/console.h"
#include "driver_base/driver_state.h"
#include "jobs/run_jobs.h"
#include "periods/period_key.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// Makes this pass's list directory, or leaves the path empty when a new one
// cannot be made.
void makeListDirectory() {
  WCHAR tempPath[MAX_PATH];
  tempPath[0] = 0;
  GetTempPathW(MAX_PATH, tempPath);
  listDirectoryPath[0] = 0;
  if (GetTempFileNameW(tempPath, L"kvp", 0, listDirectoryPath) == 0) listDirectoryPath[0] = 0;
  DeleteFileW(listDirectoryPath);
  // A name that someone else took in between must not receive our lists.
  if (listDirectoryPath[0] == 0 || !CreateDirectoryW(listDirectoryPath, nullptr)) listDirectoryPath[0] = 0;
}

}  // namespace

void startPass() {
  printConsole(L"\nDateien-Suche beginnt (zumindest für benötigte Datumsangaben) ...\n");
  currentPeriod = keyFromNow();
  startCollecting();
  if (settings.listMode) makeListDirectory();
}

void walkTree() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  walkDirectory(L"", 1);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

void removeLists() {
  if (!settings.listMode || settings.keepListFiles) return;
  for (const PeriodJob* job = jobList; job != nullptr; job = job->next) removeListFiles(job);
  if (listDirectoryPath[0] != 0) RemoveDirectoryW(listDirectoryPath);
}

void endPass() { freeJobList(); }

bool runPass(LPWSTR elapsedText, int room) {
  awaitTree();
  const DWORD start = GetTickCount();
  startPass();
  walkTree();
  closeListFiles();
  const int count = printStatistics();
  const bool success = runJobs(count);
  deleteArchivedFiles(jobList);
  removeLists();
  endPass();

  const DWORD elapsed = GetTickCount() - start;
  elapsedText[0] = 0;
  StrFromTimeIntervalW(elapsedText, static_cast<UINT>(room), elapsed, 6);
  StrTrimW(elapsedText, L" ");
  return success;
}

/*
 * Carries one pass from the wait for the tree to the freeing of its jobs; the steps share the
 * global pass record instead of handing data on. The walk fills its job list, and deletion and
 * list removal go through that list, so endPass has to come last.
 */
#include "pass/pass.h"

#include "collect/list_file.h"
#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "collect/walk.h"
#include "driver_base/console.h"
#include "jobs/run_jobs.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// Makes this pass's list directory, or leaves the path empty when a new one
// cannot be made.
void makeListDirectory() {
  WCHAR tempPath[MAX_PATH];
  tempPath[0] = 0;
  GetTempPathW(MAX_PATH, tempPath);
  pass.listDirectory[0] = 0;
  // Given 0 as its number, the call also creates an empty file of that name, which must go before
  // a directory can take its place.
  if (GetTempFileNameW(tempPath, L"kvp", 0, pass.listDirectory) == 0) pass.listDirectory[0] = 0;
  DeleteFileW(pass.listDirectory);
  // A name that someone else took in between must not receive our lists.
  if (pass.listDirectory[0] == 0 || !CreateDirectoryW(pass.listDirectory, nullptr)) pass.listDirectory[0] = 0;
}

}  // namespace

void startPass() {
  printConsole(L"\nDateien-Suche beginnt (zumindest für benötigte Datumsangaben) ...\n");
  beginPass();
  if (settings.listMode) makeListDirectory();
}

void walkTree() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  walkCurrentDirectory();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

void removeLists() {
  if (!settings.listMode || settings.keepListFiles) return;
  for (const PeriodJob* job = pass.jobList; job != nullptr; job = job->next) removeListFiles(job);
  // RemoveDirectoryW takes only an empty directory, hence the list files first.
  if (pass.listDirectory[0] != 0) RemoveDirectoryW(pass.listDirectory);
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
  deleteArchivedFiles(pass.jobList);
  removeLists();
  endPass();

  // Unsigned, so a wrap of the tick count does no harm: from 0xFFFFFF00 to 0x100 is 512 ms.
  const DWORD elapsed = GetTickCount() - start;
  elapsedText[0] = 0;
  StrFromTimeIntervalW(elapsedText, static_cast<UINT>(room), elapsed, 6);
  StrTrimW(elapsedText, L" ");
  return success;
}

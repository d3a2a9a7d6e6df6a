#include "jobs/run_jobs.h"

#include <new>

#include "collect/list_file.h"
#include "collect/period_job.h"
#include "driver/console.h"
#include "jobs/expand.h"
#include "settings/settings.h"

namespace {

// The room of a job's size in the statistics, terminator included.
constexpr int kSizeTextSize = 32;

// The packers of one pass: the process of each job and those still running.
struct PackerLaunch {
  HANDLE* handles;  // per job, in job-list order; none for a job not started
  HANDLE* running;  // the packers not yet seen to end
  int runningCount;
};

int printStatistics() {
  printConsole(L"... fertig, Statistik für Packjobs:\n");
  int count = 0;
  for (PeriodJob* job = jobList; job != nullptr; job = job->next) {
    closeListFile(job);
    WCHAR sizeText[kSizeTextSize];
    sizeText[0] = 0;
    StrFormatByteSizeW(static_cast<LONGLONG>(job->byteTotal), sizeText, kSizeTextSize);
    printConsole(L"\tFür Datum %s: %d Dateien, Gesamtgröße %s\n", job->dateText, job->fileCount, sizeText);
    ++count;
  }
  return count;
}

[[noreturn]] void abortStart() {
  const DWORD error = GetLastError();
  LPWSTR text = nullptr;
  // Without values for its insertion markers a system text is shown with them as they stand.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  printConsole(L"ABBRUCH: Start versagt, Fehlerkode %d, Text:\n%s", error,
               length != 0 && text != nullptr ? text : L"(kein Text zu diesem Fehlerkode)\n");
  if (text != nullptr) LocalFree(text);
  ExitProcess(2);
}

// Waits until one of the running packers has ended and takes it out of the running set.
void awaitOne(PackerLaunch& launch) {
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(launch.runningCount), launch.running, FALSE, INFINITE);
  DWORD index = result - WAIT_OBJECT_0;
  if (result == WAIT_FAILED || index >= static_cast<DWORD>(launch.runningCount)) {
    // Should the wait fail, fall back to the oldest packer so that the limit still holds.
    WaitForMultipleObjects(1, launch.running, TRUE, INFINITE);
    index = 0;
  }
  for (int i = static_cast<int>(index); i + 1 < launch.runningCount; ++i) launch.running[i] = launch.running[i + 1];
  --launch.runningCount;
}

void startPacker(PeriodJob* job, int jobIndex, PackerLaunch& launch, int limit) {
  const bool startable = !settings.listMode || job->hasListFile;
  if (startable && launch.runningCount >= limit) awaitOne(launch);
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  WCHAR command[kCommandBufferSize];
  expandCommand(settings.commandTemplate, job, command);
  printConsole(L"Starte: »%s«\n", shownValue(command).text);
  if (!startable) {
    printConsole(L"\tKeine Listendatei, Packer nicht gestartet\n");
    job->exitCode = 1;
    return;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process)) {
    abortStart();
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  launch.handles[jobIndex] = process.hProcess;
  launch.running[launch.runningCount++] = process.hProcess;
}

// How many packers may run at once on this machine.
int packerLimit() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  int limit = static_cast<int>(system.dwNumberOfProcessors);
  if (limit < 2) limit = 2;
  if (limit > MAXIMUM_WAIT_OBJECTS) limit = MAXIMUM_WAIT_OBJECTS;
  return limit;
}

}  // namespace

bool runJobs() {
  const int count = printStatistics();
  printConsole(L"%d Pack-Jobs starten jetzt in getrennten Konsolenfenstern ...\n", count);

  const int limit = packerLimit();
  PackerLaunch launch = {};
  launch.handles = new (std::nothrow) HANDLE[count > 0 ? count : 1]();
  launch.running = new (std::nothrow) HANDLE[limit]();
  if (launch.handles == nullptr || launch.running == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    abortStart();
  }

  int index = 0;
  for (PeriodJob* job = jobList; job != nullptr; job = job->next) startPacker(job, index++, launch, limit);
  if (launch.runningCount > 0) {
    WaitForMultipleObjects(static_cast<DWORD>(launch.runningCount), launch.running, TRUE, INFINITE);
  }
  printConsole(L"... fertig, Aufräumarbeiten\n");

  bool success = true;
  index = 0;
  for (PeriodJob* job = jobList; job != nullptr; job = job->next, ++index) {
    HANDLE process = launch.handles[index];
    if (process != nullptr) {
      // A code the platform cannot report counts as a failure.
      if (!GetExitCodeProcess(process, &job->exitCode)) job->exitCode = 1;
      CloseHandle(process);
    }
    printConsole(L"\tFür Datum %s: Ergebniskode (0 = fehlerfrei): %d\n", job->dateText, job->exitCode);
    if (job->exitCode != 0) success = false;
  }
  delete[] launch.handles;
  delete[] launch.running;

  while (jobList != nullptr) {
    PeriodJob* next = jobList->next;
    finishPeriodJob(jobList);
    freePeriodJob(jobList);
    jobList = next;
  }
  return success;
}

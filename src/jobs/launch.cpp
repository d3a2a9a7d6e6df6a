#include "jobs/launch.h"

#include <new>

#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "driver_base/console.h"
#include "jobs/expand.h"
#include "jobs/texts.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// A job whose "Starte" line is out: running, or waiting for a packer of its
// archive that came before it.
struct Slot {
  int jobIndex;
  HANDLE process;  // none while it waits
  ArchiveSigns signs;
  WCHAR command[kCommandBufferSize];
};

// The slots in job-list order, at most `limit` of them: the jobs taken but
// not yet seen to end count against the limit, waiting or not, so that the
// "Starte" lines stay close to the starts. The order is kept as pointers, the
// slots stay where they are: a slot holds kilobytes and a pass ends thousands
// of packers.
struct Launch {
  HANDLE* handles;
  Slot* room;
  Slot** slots;  // the first slotCount in job-list order, then the free ones
  int slotCount;
  int limit;
  HANDLE* running;  // room for the wait
};

void (*lastWordsOnFailedStart)() = nullptr;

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
  if (lastWordsOnFailedStart != nullptr) lastWordsOnFailedStart();
  ExitProcess(2);
}

// Our standard output or error, where it is no console (a file, a pipe: the
// scheduled task's log), is the packer's too, so that what the packer says
// joins our lines there, also when this program was started without naming
// its standard handles. A console one is not handed on: the packer writes to
// its own console, and takes its input from there, as when nothing is handed
// on; no handle it would not inherit is ever named to it.
HANDLE handedOn(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD written = 0;
  // What printConsole takes for a console.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || WriteConsoleW(handle, L"", 0, &written, nullptr)) {
    return nullptr;
  }
  return handle;
}

void handOnStandardHandles(STARTUPINFOW& startup) {
  startup.hStdInput = nullptr;
  startup.hStdOutput = handedOn(STD_OUTPUT_HANDLE);
  startup.hStdError = handedOn(STD_ERROR_HANDLE);
  if (startup.hStdOutput != nullptr || startup.hStdError != nullptr) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
  } else {
    startup.dwFlags &= ~STARTF_USESTDHANDLES;
  }
}

void start(Launch& launch, Slot& slot) {
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  handOnStandardHandles(startup);
  PROCESS_INFORMATION process = {};
  // A packer inherits the tree's lock, which thus stays taken while any
  // packer of this pass runs, also should this program end.
  if (!CreateProcessW(nullptr, slot.command, nullptr, nullptr, TRUE, IDLE_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process)) {
    abortStart();
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  slot.process = process.hProcess;
  launch.handles[slot.jobIndex] = process.hProcess;
}

// Starts, in job-list order, each waiting job that no job before it shares an archive with.
void startReady(Launch& launch) {
  for (int i = 0; i < launch.slotCount; ++i) {
    Slot& slot = *launch.slots[i];
    if (slot.process != nullptr) continue;
    bool free = true;
    for (int j = 0; j < i && free; ++j) free = !shareAnArchive(launch.slots[j]->signs, slot.signs);
    if (free) start(launch, slot);
  }
}

// Waits until one running packer has ended, takes its slot out and starts
// what may start now. The first slot always runs: nothing comes before it.
void awaitOne(Launch& launch) {
  int count = 0;
  for (int i = 0; i < launch.slotCount; ++i) {
    if (launch.slots[i]->process != nullptr) launch.running[count++] = launch.slots[i]->process;
  }
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(count), launch.running, FALSE, INFINITE);
  DWORD index = result - WAIT_OBJECT_0;
  if (result == WAIT_FAILED || index >= static_cast<DWORD>(count)) {
    // Should the wait fail, fall back to the oldest packer so that the limits still hold.
    WaitForMultipleObjects(1, launch.running, TRUE, INFINITE);
    index = 0;
  }
  const HANDLE ended = launch.running[index];
  int at = 0;
  while (launch.slots[at]->process != ended) ++at;
  Slot* const freed = launch.slots[at];
  for (int i = at; i + 1 < launch.slotCount; ++i) launch.slots[i] = launch.slots[i + 1];
  launch.slots[--launch.slotCount] = freed;
  startReady(launch);
}

void take(Launch& launch, PeriodJob* job, int jobIndex) {
  const bool startable = !settings.listMode || job->list.state == ListState::complete;
  if (startable) {
    while (launch.slotCount >= launch.limit) awaitOne(launch);
  }
  Slot& slot = *launch.slots[launch.slotCount];
  archiveSignsOf(settings.commandTemplate, job, slot.command, slot.signs);
  printConsole(L"Starte: »%s«\n", shownValue(slot.command).text);
  if (!startable) {
    printConsole(kJobNotStarted);
    job->exitCode = 1;
    return;
  }
  slot.jobIndex = jobIndex;
  slot.process = nullptr;
  ++launch.slotCount;
  startReady(launch);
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

void setLastWordsOnFailedStart(void (*words)()) { lastWordsOnFailedStart = words; }

HANDLE* launchPackers(int count) {
  Launch launch = {};
  launch.handles = new (std::nothrow) HANDLE[count > 0 ? count : 1]();
  launch.limit = packerLimit();
  // One slot beyond the limit holds the line of a job that is not started.
  launch.room = new (std::nothrow) Slot[launch.limit + 1];
  launch.slots = new (std::nothrow) Slot*[launch.limit + 1];
  launch.running = new (std::nothrow) HANDLE[launch.limit];
  if (launch.handles == nullptr || launch.room == nullptr || launch.slots == nullptr || launch.running == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    abortStart();
  }
  for (int i = 0; i <= launch.limit; ++i) launch.slots[i] = &launch.room[i];
  platformStartLaunches();
  int index = 0;
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) take(launch, job, index++);
  while (launch.slotCount > 0) awaitOne(launch);
  delete[] launch.slots;
  delete[] launch.room;
  delete[] launch.running;
  return launch.handles;
}

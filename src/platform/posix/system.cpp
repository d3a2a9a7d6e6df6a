// Process end, machine facts and the calling thread's priority.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "platform.h"

[[noreturn]] void ExitProcess(UINT uExitCode) { _exit(static_cast<int>(uExitCode)); }

void GetSystemInfo(SYSTEM_INFO* lpSystemInfo) {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  lpSystemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  lpSystemInfo->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
}

// Nice values are per thread on Linux. Each step of the platform's
// priority is 5 nice steps, counted from the thread's nice when first
// asked; lowering it again needs a privilege that a plain user lacks.
BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (hThread != GetCurrentThread()) {
    return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  }
  const id_t thread = static_cast<id_t>(gettid());
  thread_local bool known = false;
  thread_local int base = 0;
  if (!known) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
      posix::setLastErrorFromErrno();
      return FALSE;
    }
    base = current;
    known = true;
  }
  int target = base - nPriority * 5;
  if (target < -20) target = -20;
  if (target > 19) target = 19;
  if (setpriority(PRIO_PROCESS, thread, target) != 0) {
    posix::setLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// The thread's last error: errno values for system failures, the
// platform's codes where the layer itself refuses a call.
#include <cerrno>

#include "internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

void posix::setLastErrorFromErrno() { lastError = static_cast<DWORD>(errno); }

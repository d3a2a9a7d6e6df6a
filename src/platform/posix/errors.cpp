// The thread's last error. Every code is an errno value, the layer's own
// refusals included, so that FormatMessageW can always name it.
#include <cerrno>

#include "internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

void posix::setLastErrorFromErrno() { lastError = static_cast<DWORD>(errno); }

// Handles of files and the console, and closing any kernel object.
#include <unistd.h>

#include <cerrno>

#include "objects.h"

namespace {
// GetCurrentThread's pseudo handle; never a real object.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}  // namespace

posix::FileObject::~FileObject() {
  if (fd >= 0) close(fd);
}

posix::ConsoleObject& posix::consoleObject() {
  static ConsoleObject console;
  return console;
}

int posix::descriptorOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || handle == kCurrentThread) return -1;
  auto* object = static_cast<KernelObject*>(handle);
  if (object == &consoleObject()) return consoleObject().fd;
  if (auto* file = dynamic_cast<FileObject*>(object)) return file->fd;
  return -1;
}

size_t posix::writeAll(int fd, const char* bytes, size_t count) {
  size_t written = 0;
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<size_t>(n);
  }
  return written;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (hObject == kCurrentThread) return TRUE;
  auto* object = static_cast<posix::KernelObject*>(hObject);
  if (object != &posix::consoleObject()) delete object;
  return TRUE;
}

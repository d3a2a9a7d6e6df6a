// Handles: which objects live, files and the console, and closing any of them.
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "objects.h"

namespace {
// GetCurrentThread's pseudo handle; never a real object.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// A pass may hold thousands of process objects at once.
std::unordered_set<const posix::KernelObject*>& liveObjects() {
  static std::unordered_set<const posix::KernelObject*> all;
  return all;
}

}  // namespace

posix::KernelObject::KernelObject(Kind k) : kind(k) { liveObjects().insert(this); }

posix::KernelObject::~KernelObject() {
  if (lastFoundObject == this) lastFoundObject = nullptr;
  liveObjects().erase(this);
}

posix::KernelObject* posix::liveObject(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  if (object == nullptr || liveObjects().count(object) == 0) return nullptr;
  lastFoundObject = object;
  return object;
}

posix::FileObject::~FileObject() {
  if (fd >= 0) close(fd);
}

posix::ConsoleObject& posix::consoleObject() {
  static ConsoleObject console;
  return console;
}

int posix::descriptorOf(HANDLE handle) {
  if (const auto* console = objectAs<ConsoleObject>(handle)) return console->fd;
  if (const auto* file = objectAs<FileObject>(handle)) return file->fd;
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

// A search is closed by FindClose alone.
BOOL CloseHandle(HANDLE hObject) {
  using Kind = posix::KernelObject::Kind;
  if (hObject == kCurrentThread || posix::objectOf(hObject, Kind::Console) != nullptr) return TRUE;
  posix::KernelObject* object = posix::objectOf(hObject, Kind::File);
  if (object == nullptr) object = posix::objectOf(hObject, Kind::Process);
  if (object == nullptr) return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  delete object;
  return TRUE;
}

// The walk's probe: whether a found file can be opened for reading while
// nobody writes to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "find.h"
#include "internal.h"

namespace {

#if defined(F_SETLEASE)
// A writer opening a file while its lease is held breaks the lease with
// SIGIO, which would end the process. It is ignored once for the whole
// process rather than redirected per descriptor; packers start with the
// default dispositions.
void ignoreLeaseBreaks() {
  static const bool ignored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGIO, &ignore, nullptr) == 0;
  }();
  (void)ignored;
}
#endif

enum class Lease { Granted, HeldForWriting, NotAsked };

// A read lease is granted only for a regular file that nobody holds open for
// writing; it is given back at once. Where none can be asked for (not the
// owner, a file system without leases, not a regular file) the open alone
// decides.
Lease askLease(int fd) {
#if defined(F_SETLEASE)
  ignoreLeaseBreaks();
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return Lease::Granted;
  }
  // The system checks the type before any other open.
  if (errno == EAGAIN) return Lease::HeldForWriting;
#else
  (void)fd;
#endif
  return Lease::NotAsked;
}

}  // namespace

bool platformProbeFound(HANDLE find, const WIN32_FIND_DATAW& entry, LPCWSTR) {
  // The file is opened relative to the directory being listed: no directory
  // part is resolved again, and a link as the last part is not followed, so
  // that a link is judged as itself and its target (outside the tree, a FIFO,
  // a device) is never opened.
  int directory = -1;
  const char* leaf = nullptr;
  if (!posix::foundFile(find, entry, directory, leaf)) return posix::refuse("platformProbeFound", false);
  // Non-blocking, so that a FIFO or device that took a file's place cannot stall the walk.
  const int fd = openat(directory, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // Nobody holds a link open for writing: it passes.
    if (fstatat(directory, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return true;
    return posix::fail(static_cast<DWORD>(error), false);
  }
  // A granted lease names a regular file: no status is needed.
  const Lease lease = askLease(fd);
  struct stat st {};
  DWORD error = ERROR_SUCCESS;
  if (lease == Lease::HeldForWriting) {
    error = ERROR_SHARING_VIOLATION;
  } else if (lease == Lease::NotAsked && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    error = ERROR_ACCESS_DENIED;
  }
  close(fd);
  return error == ERROR_SUCCESS || posix::fail(error, false);
}

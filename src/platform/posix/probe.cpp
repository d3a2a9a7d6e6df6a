// Opening an existing file for reading: what the walk's probe needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "files.h"
#include "find.h"
#include "nofollow.h"
#include "objects.h"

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

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
  // Only the walk's probe: shared for reading, never read through the handle.
  if (dwDesiredAccess != GENERIC_READ || dwShareMode != FILE_SHARE_READ || lpSecurityAttributes != nullptr ||
      dwCreationDisposition != OPEN_EXISTING || dwFlagsAndAttributes != FILE_FLAG_NO_BUFFERING ||
      hTemplateFile != nullptr) {
    return posix::refuse("CreateFileW", INVALID_HANDLE_VALUE);
  }
  // The walk probes one file after another: the bytes' room is kept.
  thread_local std::string path;
  if (!posix::pathBytes(lpFileName, path)) return INVALID_HANDLE_VALUE;
  // Neither a link in a directory part nor one as the last part is followed:
  // a link is judged as itself, and its target (outside the tree, a FIFO, a
  // device) is never opened. The walk probes a file while it lists the
  // file's directory, so relative to that listing no directory part is
  // resolved again; other paths are opened part by part.
  const size_t slash = path.rfind('/');
  const size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
  const char* leaf = path.c_str() + leafStart;
  int directory = posix::searchedDirectory(std::string_view(path.data(), leafStart));
  const bool ownDirectory = directory < 0;
  if (ownDirectory) {
    std::string sameLeaf;
    directory = posix::openParentNoFollow(path, sameLeaf);
  }
  if (directory < 0) {
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so that a FIFO or device that took a file's place cannot stall the walk.
  const int fd = openat(directory, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  struct stat st {};
  const bool isLink = fd < 0 && fstatat(directory, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  if (ownDirectory) close(directory);
  if (fd < 0) {
    // Nobody holds a link open for writing: it passes, without a descriptor.
    if (isLink) return (new posix::FileObject(-1))->handle();
    errno = error;
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // A granted lease names a regular file: no status is needed.
  const Lease lease = askLease(fd);
  if (lease == Lease::HeldForWriting) {
    close(fd);
    return posix::fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
  }
  if (lease == Lease::NotAsked && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd);
    return posix::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }
  return (new posix::FileObject(fd))->handle();
}

// Opening an existing file for reading: what the walk's probe needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "objects.h"

namespace {

HANDLE refuse(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// True when another open for writing exists. A read lease is granted only
// while nobody holds the file open for writing; it is given back at once.
// Where no lease can be asked for (not the owner, a file system without
// leases), the open alone decides.
bool heldForWriting(int fd) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  // A writer opening the file while the lease is held would break it with a
  // signal; SIGURG is ignored by default, where SIGIO would end the process.
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
  fcntl(fd, F_SETLEASE, F_UNLCK);
#else
  (void)fd;
#endif
  return false;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
  if (dwDesiredAccess != GENERIC_READ || dwCreationDisposition != OPEN_EXISTING) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  std::string path;
  if (!posix::pathBytes(lpFileName, path)) return INVALID_HANDLE_VALUE;
  // Neither a link in a directory part nor one as the last part is followed:
  // a link is judged as itself, and its target (outside the tree, a FIFO, a
  // device) is never opened. Non-blocking, so that a FIFO or device that
  // took the place of a file cannot stall the walk.
  std::string leaf;
  const int directory = posix::openParentNoFollow(path, leaf);
  if (directory < 0) {
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  const int fd = openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat link {};
    const bool isLink = fstatat(directory, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
    close(directory);
    // Nobody holds a link open for writing: it passes, without a descriptor.
    if (isLink) return new posix::FileObject(-1);
    errno = error;
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  close(directory);
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return refuse(ERROR_ACCESS_DENIED);
  }
  if (S_ISREG(st.st_mode) && heldForWriting(fd)) {
    close(fd);
    return refuse(ERROR_SHARING_VIOLATION);
  }
  return new posix::FileObject(fd);
}

// Opening an existing file for reading: what the walk's probe needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "objects.h"

namespace {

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
    return posix::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  std::string path;
  if (!posix::pathBytes(lpFileName, path)) return INVALID_HANDLE_VALUE;
  // Neither a link in a directory part nor one as the last part is followed:
  // a link is judged as itself, and its target (outside the tree, a FIFO, a
  // device) is never opened. The walk probes a file while it lists the
  // file's directory, so relative to that listing no directory part is
  // resolved again; other paths are opened part by part.
  const size_t slash = path.rfind('/');
  std::string leaf = path.substr(slash == std::string::npos ? 0 : slash + 1);
  int directory = posix::searchedDirectory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
  const bool ownDirectory = directory < 0;
  if (ownDirectory) directory = posix::openParentNoFollow(path, leaf);
  if (directory < 0) {
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so that a FIFO or device that took a file's place cannot stall the walk.
  const int fd = openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  struct stat link {};
  const bool isLink =
      fd < 0 && fstatat(directory, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
  if (ownDirectory) close(directory);
  if (fd < 0) {
    // Nobody holds a link open for writing: it passes, without a descriptor.
    if (isLink) return (new posix::FileObject(-1))->handle();
    errno = error;
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return posix::fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }
  if (S_ISREG(st.st_mode) && heldForWriting(fd)) {
    close(fd);
    return posix::fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
  }
  return (new posix::FileObject(fd))->handle();
}

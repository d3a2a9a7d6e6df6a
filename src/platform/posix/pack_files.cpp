// The packer's files on POSIX: archives made exclusively, read back, and
// restored below a directory without following a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform_own.h"
#include "platform_pack.h"
#include "status.h"

namespace {

// A time before 1970 has a negative tv_sec and a tv_nsec that still counts forward, so the plain
// sum holds there too: {-1, 999'000'000} gives -1'000'000.
int64_t nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

int descriptor(PackHandle file) { return static_cast<int>(file); }

// The directory part of a path (".", "/" or what precedes its last '/').
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens `root`, then each directory of `relative` but the last part below it,
// making those missing (0700), never following a link; the last part goes to `leaf`.
int parentBelow(const std::string& root, const std::string& relative, std::string& leaf, bool make) {
  // The root itself may be reached through a link; the refusal of links begins with the first part
  // below it.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  // Only the directory reached last is held open. A failed open leaves -1 in fd, which ends the
  // loop with that call's errno still standing.
  while (fd >= 0) {
    const size_t slash = relative.find('/', start);
    if (slash == std::string::npos) {
      leaf = relative.substr(start);
      return fd;
    }
    const std::string part = relative.substr(start, slash - start);
    start = slash + 1;
    // Doubled or leading slashes give empty parts, so "a//b" walks like "a/b".
    if (part.empty()) continue;
    // EEXIST says only that something has the name; the openat below then accepts a real directory
    // and refuses a link or a file.
    if (make && mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may change errno, and the caller is to see why openat failed.
    const int saved = errno;
    close(fd);
    errno = saved;
    fd = next;
  }
  return -1;
}

void describe(const struct stat& st, PackStatus& status) {
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      status.kind = PackStatus::Kind::file;
      break;
    case S_IFLNK:
      status.kind = PackStatus::Kind::link;
      break;
    case S_IFDIR:
      status.kind = PackStatus::Kind::directory;
      break;
    default:
      status.kind = PackStatus::Kind::other;
  }
  // A negative size would turn into a huge number when cast to unsigned, so it counts as 0.
  status.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  status.lastWrite = nanoseconds(st.st_mtim);
  status.change = nanoseconds(st.st_ctim);
  PlatformFileFields fields{};
  posix::identityOf(st, fields);
  status.identity = PackIdentity{fields.size, fields.lastWrite, fields.device, fields.inode, fields.changeTime};
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int platformPackError() { return errno; }

std::string platformPackErrorText(int code) { return std::strerror(code); }

void platformPackPrint(bool toError, const std::string& text) {
  const int fd = toError ? STDERR_FILENO : STDOUT_FILENO;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 ends the loop as an error does; going on could spin forever without progress.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// An unset variable leaves `value` as it was; one set to nothing counts as found.
bool platformPackEnvironment(const char* name, std::string& value) {
  const char* found = getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

int64_t platformPackNow() {
  struct timespec fine {
  }, coarse{};
  clock_gettime(CLOCK_REALTIME, &fine);
  // The kernel may stamp changes by its coarse clock, which lags the fine one
  // by up to a tick: once it has passed this moment, every later change bears
  // a later time, whichever clock stamps it.
  const int64_t moment = nanoseconds(fine);
  for (;;) {
    clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    // The comparison is strict: at equality a later change could still be stamped with this same
    // moment. With a tick of 4 ms, a moment of 10.003 s is returned once the coarse clock shows
    // 10.004 s.
    if (nanoseconds(coarse) > moment) return moment;
    const struct timespec pause { 0, 1'000'000 };
    // A signal may cut the pause short; that only brings the next look at the clock forward.
    nanosleep(&pause, nullptr);
  }
}

char platformPackSeparator() { return '/'; }

bool platformPackWindowsStyle() { return false; }

std::string platformPackZipOldName(const std::string& stored) { return stored; }

int64_t platformPackFromShownLocal(int64_t shown) {
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return shown;
  // tm_gmtoff counts seconds east of UTC: at UTC+2, 7200 seconds are taken off the shown time.
  return shown - static_cast<int64_t>(local.tm_gmtoff) * 1'000'000'000;
}

std::string platformPackShowTime(int64_t moment) {
  time_t seconds = static_cast<time_t>(moment / 1'000'000'000);
  // Division rounds toward zero, but a moment before 1970 belongs to the second that began before
  // it: -1 ns divides to 0 and must become second -1.
  if (moment < 0 && moment % 1'000'000'000 != 0) --seconds;
  struct tm local {};
  char text[64] = "";
  if (localtime_r(&seconds, &local) != nullptr) strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

PackHandle platformPackCreateNew(const std::string& path) {
  // O_EXCL makes the call fail if anything has the name, even a dangling link, so no existing file
  // is overwritten. O_RDWR lets the same handle read back what it wrote.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoPackHandle;
  // The umask may have taken the owner's rights too.
  fchmod(fd, 0600);
  return fd;
}

PackHandle platformPackOpenRead(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path names a FIFO; a link as the
  // last part fails instead of being followed.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? kNoPackHandle : fd;
}

// True with `got` 0 is the end of the file. `got` may also be less than `count` before the end, so
// a caller wanting all bytes must call again.
bool platformPackRead(PackHandle file, char* bytes, size_t count, size_t& got) {
  for (;;) {
    const ssize_t n = read(descriptor(file), bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<size_t>(n);
    return true;
  }
}

bool platformPackReadAt(PackHandle file, uint64_t offset, char* bytes, size_t count, size_t& got) {
  for (;;) {
    // pread leaves the file position alone, so these reads don't disturb a sequential
    // platformPackRead on the same handle.
    const ssize_t n = pread(descriptor(file), bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<size_t>(n);
    return true;
  }
}

// write may take fewer bytes than offered, so the rest is offered again. On false, a part of the
// bytes may already be in the file.
bool platformPackWrite(PackHandle file, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(descriptor(file), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool platformPackRewind(PackHandle file) { return lseek(descriptor(file), 0, SEEK_SET) == 0; }

bool platformPackStatus(PackHandle file, PackStatus& status) {
  struct stat st {};
  if (fstat(descriptor(file), &st) != 0) return false;
  describe(st, status);
  return true;
}

bool platformPackFlush(PackHandle file) { return fsync(descriptor(file)) == 0; }

bool platformPackShareWithGroup(PackHandle file) {
  // The umask can be read only by setting it, so it is put back at once. A mask of 022 leaves
  // 0640, one of 077 gives 0600: the group reads only where the umask allows it, the owner's
  // rights stay.
  const mode_t mask = umask(0);
  umask(mask);
  return fchmod(descriptor(file), (0640 & ~mask) | 0600) == 0;
}

void platformPackClose(PackHandle file) {
  if (file != kNoPackHandle) close(descriptor(file));
}

bool platformPackRemoveIfSame(const std::string& path, const PackStatus& status) {
  struct stat st {};
  // lstat looks at the name itself, so a link put in the file's place is compared as a link and
  // not as what it points to.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_dev) != status.device || static_cast<uint64_t>(st.st_ino) != status.inode) {
    // EEXIST tells the caller that the name now belongs to another file, which stays.
    errno = EEXIST;
    return false;
  }
  return unlink(path.c_str()) == 0;
}

// fsync on a file need not save its directory entry; a new or renamed name is made durable by
// flushing the directory that holds it.
bool platformPackFlushDirectoryOf(const std::string& path) {
  const int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  close(fd);
  return flushed;
}

bool platformPackExists(const std::string& path) {
  struct stat st {};
  // Any error but ENOENT counts as existing, for instance a directory that may not be searched: a
  // name is called free only when the system says nothing is there.
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Names are added to what `names` already holds, in the order the system gives them, which is not
// sorted.
bool platformPackListDirectory(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

PackHandle platformPackCreateBelow(const std::string& root, const std::string& relative) {
  std::string leaf;
  const int parent = parentBelow(root, relative, leaf, true);
  if (parent < 0) return kNoPackHandle;
  const int fd = openat(parent, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int saved = errno;
  close(parent);
  errno = saved;
  return fd < 0 ? kNoPackHandle : fd;
}

bool platformPackLinkBelow(const std::string& root, const std::string& relative, const std::string& target) {
  std::string leaf;
  const int parent = parentBelow(root, relative, leaf, true);
  if (parent < 0) return false;
  // The target is stored as it stands, without a look at where it leads. A name already taken
  // makes the call fail rather than be replaced.
  const bool made = symlinkat(target.c_str(), parent, leaf.c_str()) == 0;
  const int saved = errno;
  close(parent);
  errno = saved;
  return made;
}

bool platformPackSetTimeBelow(const std::string& root, const std::string& relative, int64_t lastWrite) {
  std::string leaf;
  // Nothing is made here: a missing directory is a failure, since the entry to be stamped must
  // already exist.
  const int parent = parentBelow(root, relative, leaf, false);
  if (parent < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(lastWrite / 1'000'000'000);
  times[0].tv_nsec = static_cast<long>(lastWrite % 1'000'000'000);
  // tv_nsec must lie between 0 and 999'999'999. For -1.5 s the division gives -1 s and
  // -500'000'000 ns, which becomes -2 s and 500'000'000 ns.
  if (times[0].tv_nsec < 0) {
    times[0].tv_nsec += 1'000'000'000;
    --times[0].tv_sec;
  }
  times[1] = times[0];
  // The flag stamps a link itself, not the file it points to.
  const bool set = utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  const int saved = errno;
  close(parent);
  errno = saved;
  return set;
}

bool platformPackMakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  // A directory already there is success, also one reached through a link, as stat follows it.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool platformPackMakePrivateDirectory(const std::string& path) {
  // Unlike platformPackMakeDirectory, an existing directory is a failure here: the caller gets one
  // that this call made.
  if (mkdir(path.c_str(), 0700) != 0) return false;
  chmod(path.c_str(), 0700);
  return true;
}

bool platformPackRemoveDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

PackHandle platformPackOpenFinished(const std::string& path) { return platformPackOpenRead(path); }

PackHandle platformPackPlaceNew(PackHandle file, const std::string& from, const PackStatus& status,
                                const std::string& to) {
  // The handle is given up whatever follows, so the caller must go on with the returned one only.
  platformPackClose(file);
  // RENAME_NOREPLACE makes an existing `to` an error instead of replacing it silently.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return kNoPackHandle;
  const int fd = open(to.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // The path is opened anew, so device and inode must prove that it is still the file described by
  // `status`. Otherwise the result is EAGAIN, with the rename already done.
  if (fd < 0 || fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_ino) != status.inode ||
      static_cast<uint64_t>(st.st_dev) != status.device) {
    if (fd >= 0) close(fd);
    errno = EAGAIN;
    return kNoPackHandle;
  }
  return fd;
}

// Walks from the current directory one part at a time, as parentBelow does, but makes nothing and
// tells a missing entry from a blocked way and from a failure. `file` is opened for regular files,
// `target` read for links; other kinds get their status alone.
PackReached platformPackReach(const std::string& relative) {
  PackReached reached;
  std::string leaf;
  int parent = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  for (;;) {
    if (parent < 0) break;
    const size_t slash = relative.find('/', start);
    if (slash == std::string::npos) {
      leaf = relative.substr(start);
      break;
    }
    const std::string part = relative.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    // Opening a link with O_DIRECTORY and O_NOFOLLOW may report either code, depending on the
    // system, so both are taken.
    if (next < 0 && (saved == ELOOP || saved == ENOTDIR)) {
      // A link or something other than a directory stands there: deletion stops there too.
      struct stat st {};
      // Asks again without following: if the entry has vanished since the openat, the outcome is
      // nothing rather than throughLink.
      const bool present = fstatat(parent, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      close(parent);
      reached.outcome = present ? PackReached::Outcome::throughLink : PackReached::Outcome::nothing;
      reached.error = saved;
      return reached;
    }
    close(parent);
    errno = saved;
    parent = next;
  }
  if (parent < 0) {
    reached.error = errno;
    reached.outcome = errno == ENOENT ? PackReached::Outcome::nothing : PackReached::Outcome::failed;
    return reached;
  }
  struct stat st {};
  // An empty path or one ending in '/' has no last part and is reported like a missing entry.
  if (leaf.empty() || fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    reached.error = leaf.empty() ? ENOENT : errno;
    reached.outcome = reached.error == ENOENT ? PackReached::Outcome::nothing : PackReached::Outcome::failed;
    close(parent);
    return reached;
  }
  describe(st, reached.status);
  reached.outcome = PackReached::Outcome::reached;
  if (S_ISLNK(st.st_mode)) {
    // readlinkat cuts a long target without an error, so one spare byte shows that it fitted: a
    // target of 4 bytes gets 5, and 4 < 5 proves it whole. If the link was replaced by one of 9
    // bytes, 5 come back, the buffer doubles to 10 and the next read is complete.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
    for (;;) {
      const ssize_t n = readlinkat(parent, leaf.c_str(), target.data(), target.size());
      if (n < 0) {
        reached.outcome = PackReached::Outcome::failed;
        reached.error = errno;
        break;
      }
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        reached.target = target;
        break;
      }
      target.resize(target.size() * 2);
    }
  } else if (S_ISREG(st.st_mode)) {
    const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
      // Replaced between the look and the open: the file now there is another.
      reached.outcome = PackReached::Outcome::failed;
      reached.error = fd < 0 ? errno : EAGAIN;
      if (fd >= 0) close(fd);
    } else {
      // The status is taken again from the open descriptor, so it describes the very file handed
      // out, even if that changed since the first look.
      describe(opened, reached.status);
      reached.file = fd;
    }
  }
  close(parent);
  return reached;
}

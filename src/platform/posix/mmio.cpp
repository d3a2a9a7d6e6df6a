// Buffered list-file I/O: creating, writing and reading back the list
// files, one buffered descriptor per handle; writers give theirs up below
// the process's limit and take it up again when written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// What all list files being written may hold back in memory together; with
// thousands of periods open at once each gets a small share, but never less
// than a kilobyte: each write also updates the file's times in the journal,
// and smaller writes would make that cost grow with the number of periods.
// Each period writes two files, its list and the identities beside it.
constexpr size_t kPendingBudget = 2 * 1024 * 1024;
constexpr size_t kSmallestShare = 1024;

// The platform's codes for mmioClose.
constexpr MMRESULT kInvalidHandle = 5;
constexpr MMRESULT kCannotClose = 260;
constexpr MMRESULT kCannotWrite = 262;

using FileId = std::pair<dev_t, ino_t>;

// The two opens that list files take, both exclusive: creating one to
// write, and reading one back.
constexpr DWORD kCreateToWrite = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
constexpr DWORD kReadBack = MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_READ;

// The files held open, so that an exclusive hold keeps its promise within
// this process (the system knows no share modes).
std::set<FileId>& heldFiles() {
  static std::set<FileId> held;
  return held;
}

bool fileIdOf(int fd, FileId& id, off_t* size = nullptr) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  id = {info.st_dev, info.st_ino};
  if (size != nullptr) *size = info.st_size;
  return true;
}

constexpr HMMIO kNoFile = nullptr;

bool writeAll(int fd, const char* bytes, size_t count) { return posix::writeAll(fd, bytes, count) == count; }

}  // namespace

struct MmioFile {
  // What every write touches comes first, in one cache line: a backlog of
  // thousands of list files is written in no order.
  bool writing = false;
  bool failed = false;
  // Writers holding a descriptor, from the one used last to the one to park first.
  MmioFile* newer = nullptr;
  MmioFile* older = nullptr;
  // Written bytes not yet on disk; grows up to kBufferSize, so that a
  // backlog of many open list files with few lines each stays small.
  std::vector<char> pending;
  int fd = -1;  // -1 while a writer is parked for want of descriptors
  FileId id{};
  std::string path;  // writers: to take up a parked file again
  // Read-ahead: the bytes of buffer[next, end) are still to be handed out.
  std::vector<char> buffer;
  size_t next = 0;
  size_t end = 0;
};

namespace {

// Every list file open for writing (few; a backlog of years: thousands).
std::vector<MmioFile*> openWriters;
std::vector<MmioFile*>& writers() { return openWriters; }

// The writers that hold a descriptor, by last use.
struct Holders {
  MmioFile* newest = nullptr;
  MmioFile* oldest = nullptr;
  size_t count = 0;
};
Holders holders;

void hold(MmioFile& file) {
  file.older = holders.newest;
  file.newer = nullptr;
  if (holders.newest != nullptr) holders.newest->newer = &file;
  holders.newest = &file;
  if (holders.oldest == nullptr) holders.oldest = &file;
  ++holders.count;
}

void letGo(MmioFile& file) {
  (file.newer != nullptr ? file.newer->older : holders.newest) = file.older;
  (file.older != nullptr ? file.older->newer : holders.oldest) = file.newer;
  file.newer = file.older = nullptr;
  --holders.count;
}

void touch(MmioFile& file) {
  if (file.fd < 0 || holders.newest == &file) return;
  letGo(file);
  hold(file);
}

// Descriptors the writers leave to the rest of the walk: the standard
// streams, one directory per level (a path of 261 characters has at most
// 131), the probe with the directories of its path, lists read back, and
// some to spare. The writers are closed before the first packer starts.
// Under a tight limit they take at most half.
constexpr rlim_t kLeftToTheRest = 3 + 131 + 8 + 4 + 14;
constexpr rlim_t kNoLimit = rlim_t{1} << 20;

// Read at each open: the limit is the process's, and may change.
size_t writerCap() {
  struct rlimit limit;
  rlim_t soft = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 256;
  if (soft == RLIM_INFINITY || soft > kNoLimit) soft = kNoLimit;
  const rlim_t left = soft / 2 < kLeftToTheRest ? soft / 2 : kLeftToTheRest;
  return static_cast<size_t>(soft - left);
}

bool outOfRoom(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool reopen(MmioFile& file);

bool flush(MmioFile& file) {
  if (file.pending.empty()) return !file.failed;
  if (file.fd < 0 && !reopen(file)) file.failed = true;
  if (!file.failed && !writeAll(file.fd, file.pending.data(), file.pending.size())) file.failed = true;
  file.pending.clear();
  return !file.failed;
}

// The writer gives its descriptor up, its lines on disk, and takes it up
// again for its next lines.
void park(MmioFile& file) {
  flush(file);
  // A failed close can mean lost lines.
  if (close(file.fd) != 0) file.failed = true;
  file.fd = -1;
  std::vector<char>().swap(file.pending);
  letGo(file);
}

// A backlog of years of periods keeps more list files open than the process
// may have descriptors: the writer used longest ago parks.
bool parkOne(const MmioFile* keep) {
  MmioFile* oldest = holders.oldest;
  if (oldest == keep && oldest != nullptr) oldest = oldest->newer;
  if (oldest == nullptr) return false;
  park(*oldest);
  return true;
}

// Opens, giving up the writers' descriptors while the process has no room left.
int openWithRoom(const char* path, int mode, const MmioFile* keep) {
  for (;;) {
    const int fd = open(path, mode, 0600);
    if (fd >= 0 || !outOfRoom(errno) || !parkOne(keep)) return fd;
  }
}

// Opens for a writer, within the writers' share of descriptors.
int openForWriter(const char* path, int mode, const MmioFile* keep) {
  const size_t cap = writerCap();
  while (holders.count >= cap && parkOne(keep)) {
  }
  return openWithRoom(path, mode, keep);
}

// The parked file must still be the one created: anything else in its place fails the list.
bool reopen(MmioFile& file) {
  const int fd = openForWriter(file.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, &file);
  FileId id;
  if (fd < 0 || !fileIdOf(fd, id) || id != file.id || fcntl(fd, F_SETFL, O_APPEND) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  file.fd = fd;
  hold(file);
  return true;
}

// Each writer's share, worked out when the number of writers changes rather
// than on every write: a list file and its identity file take two writes per file.
size_t writerShare = kBufferSize;

void shareAnew() {
  const size_t share = kPendingBudget / (writers().empty() ? 1 : writers().size());
  writerShare = share < kSmallestShare ? kSmallestShare : share > kBufferSize ? kBufferSize : share;
}

size_t pendingShare() { return writerShare; }

HMMIO openFile(const std::string& path, bool writing) {
  // Non-blocking so that a FIFO in the file's place cannot stall the open;
  // no link is followed, so the list file is the file at its path.
  int mode = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  mode |= writing ? O_WRONLY | O_CREAT : O_RDONLY;
  const int fd = writing ? openForWriter(path.c_str(), mode, nullptr) : openWithRoom(path.c_str(), mode, nullptr);
  if (fd < 0) return posix::fail(errno, kNoFile);
  FileId id;
  off_t size = 0;
  if (!fileIdOf(fd, id, &size)) {
    const int error = errno;
    close(fd);
    return posix::fail(error, kNoFile);
  }
  // Truncate only once it is clear that nobody holds the file, and only a file
  // with content: ext4 writes a truncated file back at its close.
  if (heldFiles().count(id) != 0) {
    close(fd);
    return posix::fail(EBUSY, kNoFile);
  }
  if ((writing && size > 0 && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    close(fd);
    return posix::fail(error, kNoFile);
  }
  auto* file = new MmioFile;
  file->fd = fd;
  file->writing = writing;
  file->id = id;
  if (writing) {
    file->path = path;
    hold(*file);
    writers().push_back(file);
    shareAnew();
  } else {
    file->buffer.resize(kBufferSize);
  }
  heldFiles().insert(id);
  return file;
}

}  // namespace

HMMIO mmioOpenW(LPWSTR pszFileName, LPMMIOINFO, DWORD fdwOpen) {
  if (pszFileName == nullptr) return posix::fail(EINVAL, kNoFile);
  std::string path;
  if (!posix::bytesFromWide(pszFileName, std::wcslen(pszFileName), path)) return posix::fail(EILSEQ, kNoFile);
  // Nothing else, MMIO_DELETE included: list files are deleted by
  // DeleteFileW, as Wine's MMIO_DELETE leaves them behind.
  if (fdwOpen != kCreateToWrite && fdwOpen != kReadBack) return posix::fail(EINVAL, kNoFile);
  return openFile(path, fdwOpen == kCreateToWrite);
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
  if (hmmio == nullptr || !hmmio->writing || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  if (hmmio->failed) return -1;
  touch(*hmmio);
  const size_t count = static_cast<size_t>(cch);
  const size_t share = pendingShare();
  if (hmmio->pending.size() + count > share) {
    if (!flush(*hmmio)) return -1;
    // More writers came since this buffer grew: give back what is above the share.
    if (hmmio->pending.capacity() > share) std::vector<char>().swap(hmmio->pending);
  }
  if (count >= share) {
    if ((hmmio->fd < 0 && !reopen(*hmmio)) || !writeAll(hmmio->fd, pch, count)) {
      hmmio->failed = true;
      return -1;
    }
    return cch;
  }
  std::vector<char>& pending = hmmio->pending;
  if (pending.capacity() < pending.size() + count) {
    size_t room = pending.capacity() < 256 ? 256 : pending.capacity() * 2;
    while (room < pending.size() + count) room *= 2;
    pending.reserve(room < share ? room : share);
  }
  pending.insert(pending.end(), pch, pch + count);
  return cch;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
  if (hmmio == nullptr || hmmio->writing || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  LONG done = 0;
  while (done < cch) {
    if (hmmio->next == hmmio->end) {
      const ssize_t got = read(hmmio->fd, hmmio->buffer.data(), hmmio->buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? done : -1;
      }
      if (got == 0) break;
      hmmio->next = 0;
      hmmio->end = static_cast<size_t>(got);
    }
    size_t take = hmmio->end - hmmio->next;
    if (take > static_cast<size_t>(cch - done)) take = static_cast<size_t>(cch - done);
    std::memcpy(pch + done, hmmio->buffer.data() + hmmio->next, take);
    hmmio->next += take;
    done += static_cast<LONG>(take);
  }
  return done;
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
  if (hmmio == nullptr) return kInvalidHandle;
  MMRESULT result = MMSYSERR_NOERROR;
  if (hmmio->writing && !flush(*hmmio)) result = kCannotWrite;
  // A failed close can mean lost data (a full disk behind NFS, for one).
  if (hmmio->fd >= 0 && close(hmmio->fd) != 0 && result == MMSYSERR_NOERROR) result = kCannotClose;
  if (hmmio->writing && hmmio->fd >= 0) letGo(*hmmio);
  if (hmmio->writing) {
    std::erase(writers(), hmmio);
    shareAnew();
  }
  heldFiles().erase(hmmio->id);
  delete hmmio;
  return result;
}

bool platformMakeRoom() {
  const bool released = holders.count > 0;
  while (holders.oldest != nullptr) park(*holders.oldest);
  return released;
}

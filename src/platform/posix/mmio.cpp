// List-file I/O: creating and writing the list files, one buffered
// descriptor per writer, which gives its descriptor up below the process's
// limit and takes it up again when written; and reading them back straight
// from the descriptor, as the reader keeps a buffer of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal.h"
#include "nofollow.h"

namespace {

// A writer's buffer grows from kFirstRoom by doubling up to kBufferSize, so
// that a backlog of many open list files with few lines each stays small.
constexpr size_t kFirstRoom = 256;
constexpr size_t kBufferSize = 64 * 1024;
// What all list files being written may hold back in memory together. When a
// buffer would grow beyond it, the fullest other buffers are written out and
// given back: with thousands of periods open at once memory stays flat, and
// each write out is as large as the budget allows.
constexpr size_t kPendingBudget = 2 * 1024 * 1024;
// Buffers by room: kFirstRoom << n for class n.
constexpr int kRoomClasses = 9;
static_assert(kFirstRoom << (kRoomClasses - 1) == kBufferSize);

// The platform's codes for mmioClose.
constexpr MMRESULT kInvalidHandle = 5;
constexpr MMRESULT kCannotClose = 260;
constexpr MMRESULT kCannotWrite = 262;

using FileId = std::pair<dev_t, ino_t>;

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.second) * 0x9E3779B97F4A7C15ULL ^
                                 static_cast<uint64_t>(id.first));
  }
};

// The two opens that list files take, both exclusive: creating one to
// write, buffered, and reading one back, unbuffered.
constexpr DWORD kCreateToWrite = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
constexpr DWORD kReadBack = MMIO_EXCLUSIVE | MMIO_READ;

// The files held open, so that an exclusive hold keeps its promise within
// this process (the system knows no share modes).
std::unordered_set<FileId, FileIdHash>& heldFiles() {
  static std::unordered_set<FileId, FileIdHash> held;
  return held;
}

// The directories of the files written, each kept once: thousands of writers
// share one list directory.
const std::string* sharedDirectory(const std::string& directory) {
  static std::set<std::string> all;
  return &*all.insert(directory).first;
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
  // What every write touches comes first: a backlog of thousands of list
  // files is written in no order.
  bool writing = false;
  bool failed = false;
  signed char roomClass = -1;  // writers: the class of their buffer's room, -1 without one
  int fd = -1;                 // -1 while a writer is parked for want of descriptors
  // Written bytes not yet on disk: pending[0, used) of room.
  std::unique_ptr<char[]> pending;
  uint32_t used = 0;
  uint32_t room = 0;
  // Writers holding a descriptor, from the one used last to the one to park first.
  MmioFile* newer = nullptr;
  MmioFile* older = nullptr;
  // Writers with a buffer of the same room.
  MmioFile* nextInClass = nullptr;
  MmioFile* previousInClass = nullptr;
  FileId id{};
  // Writers: where to take up a parked file again.
  const std::string* directory = nullptr;
  std::string name;
};

namespace {

// The writers that hold a descriptor, by last use: a write moves its writer
// to the front, and the one at the back parks first.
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

// Moves a writer that holds a descriptor to the front; it has a newer one, as
// it is not at the front.
void touch(MmioFile& file) {
  if (file.fd < 0 || holders.newest == &file) return;
  file.newer->older = file.older;
  (file.older != nullptr ? file.older->newer : holders.oldest) = file.newer;
  file.older = holders.newest;
  file.newer = nullptr;
  holders.newest->newer = &file;
  holders.newest = &file;
}

// The writers' buffers, by room, and the room they hold together.
MmioFile* roomClasses[kRoomClasses] = {};
size_t roomHeld = 0;

void enterClass(MmioFile& file, int roomClass) {
  file.roomClass = static_cast<signed char>(roomClass);
  file.previousInClass = nullptr;
  file.nextInClass = roomClasses[roomClass];
  if (file.nextInClass != nullptr) file.nextInClass->previousInClass = &file;
  roomClasses[roomClass] = &file;
}

void leaveClass(MmioFile& file) {
  if (file.roomClass < 0) return;
  (file.previousInClass != nullptr ? file.previousInClass->nextInClass : roomClasses[file.roomClass]) =
      file.nextInClass;
  if (file.nextInClass != nullptr) file.nextInClass->previousInClass = file.previousInClass;
  file.nextInClass = file.previousInClass = nullptr;
  file.roomClass = -1;
}

// Descriptors the list files leave to the rest: the standard streams, one
// directory per level (a path of 261 characters has at most 131), the probe
// with the directories of its path, lists read back, and some to spare. The
// writers are closed before the first packer starts; deletion's readers keep
// within the same share. Under a tight limit they take at most half.
constexpr rlim_t kLeftToTheRest = 3 + 131 + 8 + 4 + 14;
constexpr rlim_t kNoLimit = rlim_t{1} << 20;

size_t readWriterCap() {
  struct rlimit limit;
  rlim_t soft = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 256;
  if (soft == RLIM_INFINITY || soft > kNoLimit) soft = kNoLimit;
  const rlim_t left = soft / 2 < kLeftToTheRest ? soft / 2 : kLeftToTheRest;
  return static_cast<size_t>(soft - left);
}

// The limit is the process's and may change: it is read again whenever no
// writer holds a descriptor (a pass's first list, deletion), not at every open.
size_t knownWriterCap = 0;
size_t writerCap() {
  if (holders.count == 0 || knownWriterCap == 0) knownWriterCap = readWriterCap();
  return knownWriterCap;
}

bool outOfRoom(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool takeUp(MmioFile& file);

bool flush(MmioFile& file) {
  if (file.used == 0) return !file.failed;
  if (!takeUp(file)) file.failed = true;
  if (!file.failed && !writeAll(file.fd, file.pending.get(), file.used)) file.failed = true;
  file.used = 0;
  return !file.failed;
}

// The writer's lines go to the disk and its buffer is given back.
void release(MmioFile& file) {
  flush(file);
  leaveClass(file);
  roomHeld -= file.room;
  file.pending.reset();
  file.room = 0;
}

// Gives back the buffer of the fullest writer but `keep`; false when there is
// none. Without `reopening`, only one that needs no descriptor to be written
// out; one whose descriptor cannot be taken up for want of room keeps its
// lines until there is.
bool releaseFullest(const MmioFile* keep, bool reopening = true) {
  for (int roomClass = kRoomClasses - 1; roomClass >= 0; --roomClass) {
    for (MmioFile* file = roomClasses[roomClass]; file != nullptr; file = file->nextInClass) {
      if (file == keep) continue;
      if (file->fd < 0 && file->used > 0) {
        if (!reopening || (!takeUp(*file) && !file->failed)) continue;
      }
      release(*file);
      return true;
    }
  }
  return false;
}

// The writer's buffer, grown to `room`, within the budget of all writers;
// false, with the buffer as it was, when memory is short.
bool grow(MmioFile& file, size_t room) {
  while (roomHeld - file.room + room > kPendingBudget && releaseFullest(&file)) {
  }
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[room]);
  if (bigger == nullptr) return false;
  if (file.used > 0) std::memcpy(bigger.get(), file.pending.get(), file.used);
  file.pending = std::move(bigger);
  leaveClass(file);
  roomHeld += room - file.room;
  file.room = static_cast<uint32_t>(room);
  int roomClass = 0;
  while ((kFirstRoom << roomClass) < room) ++roomClass;
  enterClass(file, roomClass);
  return true;
}

// Whether another writer has a buffer with four times the room or more.
bool anyFarLarger(const MmioFile& file) {
  for (int roomClass = kRoomClasses - 1; roomClass > file.roomClass + 1; --roomClass) {
    if (roomClasses[roomClass] != nullptr) return true;
  }
  return false;
}

// The writer gives its descriptor up, its lines on disk, and takes it up
// again for its next lines.
void park(MmioFile& file) {
  flush(file);
  // A failed close can mean lost lines.
  if (close(file.fd) != 0) file.failed = true;
  file.fd = -1;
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

// Whether the writer holds its descriptor, taken up again if it was parked.
// The parked file must still be the one created: anything else in its place
// fails the list, as does any failure but one for want of room.
bool takeUp(MmioFile& file) {
  if (file.fd >= 0) return true;
  if (file.failed) return false;
  const std::string path = *file.directory + file.name;
  const int fd = openForWriter(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, &file);
  if (fd < 0) {
    if (!outOfRoom(errno)) file.failed = true;
    return false;
  }
  FileId id;
  if (!fileIdOf(fd, id) || id != file.id || fcntl(fd, F_SETFL, O_APPEND) != 0) {
    close(fd);
    file.failed = true;
    return false;
  }
  file.fd = fd;
  hold(file);
  return true;
}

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
    return posix::fail(ERROR_SHARING_VIOLATION, kNoFile);
  }
  if ((writing && size > 0 && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    close(fd);
    return posix::fail(error, kNoFile);
  }
  auto* file = new (std::nothrow) MmioFile;
  if (file == nullptr) {
    close(fd);
    return posix::fail(ERROR_NOT_ENOUGH_MEMORY, kNoFile);
  }
  file->fd = fd;
  file->writing = writing;
  file->id = id;
  if (writing) {
    const size_t slash = path.rfind('/') + 1;
    file->directory = sharedDirectory(path.substr(0, slash));
    file->name = path.substr(slash);
    hold(*file);
  } else {
    posix::keepDirectoryChain(true);
  }
  heldFiles().insert(id);
  return file;
}

}  // namespace

HMMIO mmioOpenW(LPWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
  // Nothing else, MMIO_DELETE included: list files are deleted by
  // DeleteFileW, as Wine's MMIO_DELETE leaves them behind.
  if (pmmioinfo != nullptr || (fdwOpen != kCreateToWrite && fdwOpen != kReadBack)) {
    return posix::refuse("mmioOpenW", kNoFile);
  }
  if (pszFileName == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, kNoFile);
  std::string path;
  if (!posix::bytesFromWide(pszFileName, std::wcslen(pszFileName), path))
    return posix::fail(ERROR_NO_UNICODE_TRANSLATION, kNoFile);
  return openFile(path, fdwOpen == kCreateToWrite);
}

namespace {

// A write that does not fit the writer's buffer as it is; kept apart, so
// that the write that fits saves no registers.
// Writes `count` bytes past the buffer, its lines written out before.
LONG writeStraight(HMMIO hmmio, const char* pch, size_t count) {
  if (!flush(*hmmio) || !takeUp(*hmmio) || !writeAll(hmmio->fd, pch, count)) {
    hmmio->failed = true;
    return -1;
  }
  return static_cast<LONG>(count);
}

[[gnu::noinline]] LONG writeBeyondRoom(HMMIO hmmio, const char* pch, LONG cch) {
  if (hmmio == nullptr || !hmmio->writing || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  if (hmmio->failed) return -1;
  // Nothing to copy, and a writer without a buffer yet has nowhere to copy it.
  if (cch == 0) return 0;
  touch(*hmmio);
  const size_t count = static_cast<size_t>(cch);
  if (hmmio->used + count > hmmio->room) {
    if (hmmio->used + count > kBufferSize && !flush(*hmmio)) return -1;
    if (count >= kBufferSize) return writeStraight(hmmio, pch, count);
    if (hmmio->used + count > hmmio->room) {
      size_t room = hmmio->room < kFirstRoom ? kFirstRoom : hmmio->room;
      while (room < hmmio->used + count) room *= 2;
      // Beyond the budget a writer writes its own lines out rather than take
      // a buffer hardly larger than its own: the same write, without a copy,
      // and the other need not grow its buffer again from the start.
      if (count <= hmmio->room && hmmio->fd >= 0 && roomHeld - hmmio->room + room > kPendingBudget &&
          !anyFarLarger(*hmmio)) {
        if (!flush(*hmmio)) return -1;
      } else if (!grow(*hmmio, room)) {
        // Short of memory: the lines go out without a larger buffer.
        return writeStraight(hmmio, pch, count);
      }
    }
  }
  std::memcpy(hmmio->pending.get() + hmmio->used, pch, count);
  hmmio->used += static_cast<uint32_t>(count);
  return cch;
}

}  // namespace

// Nearly every line fits the buffer its writer has: it takes a copy and a count.
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
  if (hmmio == nullptr || !hmmio->writing || hmmio->failed || cch <= 0 || pch == nullptr ||
      static_cast<uint32_t>(cch) > hmmio->room - hmmio->used)
    return writeBeyondRoom(hmmio, pch, cch);
  touch(*hmmio);
  std::memcpy(hmmio->pending.get() + hmmio->used, pch, static_cast<size_t>(cch));
  hmmio->used += static_cast<uint32_t>(cch);
  return cch;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
  if (hmmio == nullptr || hmmio->writing || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  LONG done = 0;
  while (done < cch) {
    const size_t asked = static_cast<size_t>(cch - done);
    const ssize_t got = read(hmmio->fd, pch + done, asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += static_cast<LONG>(got);
    // A list file is a regular file: it gives fewer bytes than asked only at
    // its end, and a reader that sees fewer needs no read to learn of it.
    if (static_cast<size_t>(got) < asked) break;
  }
  return done;
}

MMRESULT mmioClose(HMMIO hmmio, UINT fuClose) {
  if (fuClose != 0) return posix::refuse("mmioClose", kInvalidHandle);
  if (hmmio == nullptr) return kInvalidHandle;
  MMRESULT result = MMSYSERR_NOERROR;
  if (hmmio->writing && !flush(*hmmio)) result = kCannotWrite;
  // A failed close can mean lost data (a full disk behind NFS, for one).
  if (hmmio->fd >= 0 && close(hmmio->fd) != 0 && result == MMSYSERR_NOERROR) result = kCannotClose;
  if (hmmio->writing && hmmio->fd >= 0) letGo(*hmmio);
  if (hmmio->writing) release(*hmmio);
  if (!hmmio->writing) posix::keepDirectoryChain(false);
  heldFiles().erase(hmmio->id);
  delete hmmio;
  return result;
}

size_t posix::listBufferBytes() { return roomHeld; }

int platformListFileRoom() { return static_cast<int>(writerCap()); }

void platformKeepDirectories(bool keep) { posix::keepDirectoryChain(keep); }

bool platformMakeRoom() {
  const bool released = holders.count > 0;
  while (holders.oldest != nullptr) park(*holders.oldest);
  // Lines written since an earlier call stay: writing them out would take a descriptor.
  bool freed = false;
  while (releaseFullest(nullptr, false)) freed = true;
  return released || freed;
}

// Kernel objects of this part of the layer: open files and the console.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "calendar.h"
#include "internal.h"

namespace posix {

struct FileObject : KernelObject {
  static constexpr Kind kKind = Kind::File;
  explicit FileObject(int descriptor) : KernelObject(kKind), fd(descriptor) {}
  ~FileObject() override;
  int fd;
};

// Standard output; one static object that CloseHandle leaves alone.
struct ConsoleObject : KernelObject {
  static constexpr Kind kKind = Kind::Console;
  ConsoleObject() : KernelObject(kKind) {}
  int fd = 1;
};

ConsoleObject& consoleObject();

// The descriptor behind a file or console handle, or -1.
int descriptorOf(HANDLE handle);

// A wide path as the bytes the system takes; false, with the last error
// set, when it is null or has no byte form.
bool pathBytes(LPCWSTR path, std::string& out);

// The directory that holds the last part of `path`, opened without following
// a link in any directory part of a relative path; that part goes to `leaf`.
// -1 with errno set on failure. Absolute paths (the temporary directory) are
// taken as the system resolves them.
int openParentNoFollow(const std::string& path, std::string& leaf);

// The directory that holds the last part of a relative `path`, reached as
// openParentNoFollow reaches it, from the directories opened for the paths
// before it: those of the common part are not opened again. The last part
// begins at `leafStart`. The descriptor stays the chain's; -1 with errno set.
int chainedParent(const std::string& path, size_t& leafStart);
// While a list is read back, its files are checked and deleted one after
// another, mostly in the same directories: the chain stays open as long as
// one keeper asks for it. Without one, each call's own chain is closed by
// doneWithDirectoryChain.
void keepDirectoryChain(bool keep);
void doneWithDirectoryChain();

// The descriptor of a directory whose listing is still open, named as its
// search pattern named it ("sub/dir/", or empty for the current one); -1
// when none is. Owned by the search.
int searchedDirectory(std::string_view directory);

// Attributes, times and size of a status as the platform's records hold
// them (a found entry begins with these). A link is a file entry (reparse
// point), never a directory.
inline void describe(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA& record) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // What rm calls write-protected: no write permission for anyone.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // Nothing a packer could read to its end: a FIFO would block it for good.
  const mode_t type = st.st_mode & S_IFMT;
  if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK) attributes |= FILE_ATTRIBUTE_DEVICE;
  record.dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // There is no birth time in a status; the last write stands in for it.
  record.ftCreationTime = fileTimeOf(ticksFromTimespec(st.st_mtim));
  record.ftLastAccessTime = fileTimeOf(ticksFromTimespec(st.st_atim));
  record.ftLastWriteTime = record.ftCreationTime;
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  record.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  record.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// A file's identity as its status gives it, to the nanosecond of its change time.
inline void identityOf(const struct stat& st, PlatformFileIdentity& identity) {
  identity.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  identity.lastWrite = ticksFromTimespec(st.st_mtim);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.changeTime =
      static_cast<uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(st.st_ctim.tv_nsec);
}

// Which entries of a directory unlink would let us remove: any, none, or only
// our own (a sticky directory of someone else's).
enum class EntryRights : unsigned char { unknown, any, none, own };
EntryRights entryRightsIn(int directory);

// How often platformFlushToDisk has run: tests see whether a pass flushed.
unsigned long flushCount();

}  // namespace posix

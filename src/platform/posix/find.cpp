// Directory listing, every entry of it: one pass of readdir, each entry's
// data from one status call relative to the open directory; nothing is
// allocated per entry.
#include "find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files.h"
#include "internal.h"
#include "nofollow.h"
#include "rights.h"
#include "status.h"

namespace {

struct FindObject;

// Searches not yet closed, the latest last: a walk lists a directory while
// its parent's search is still open.
std::vector<FindObject*>& openSearches() {
  static std::vector<FindObject*> all;
  return all;
}

struct FindObject : posix::KernelObject {
  static constexpr Kind kKind = Kind::Find;
  FindObject(DIR* d, std::string where) : KernelObject(kKind), dir(d), directory(std::move(where)) {
    openSearches().push_back(this);
  }
  ~FindObject() override;
  DIR* dir;
  std::string directory;  // as the pattern named it, with its "/"; empty: the current one
  // The entry given last: the record filled, its name as readdir holds it until the next
  // entry, and a file's identity and owner from its status (a directory's are not asked).
  const WIN32_FIND_DATAW* lastEntry = nullptr;
  const char* lastBytes = nullptr;
  PlatformFileFields last{};
  PlatformFoundName lastName{0, nullptr};
  uid_t lastOwner = 0;
  posix::EntryRights rights = posix::EntryRights::unknown;  // asked once per search
};

FindObject::~FindObject() {
  std::erase(openSearches(), this);
  closedir(dir);
}

FindObject* searchOf(HANDLE find) { return posix::objectAs<FindObject>(find); }

// The search behind `find` when `entry` is the file entry it gave last: what
// the calls about a found file are asked for; null for anything else.
const FindObject* givingFile(HANDLE find, const WIN32_FIND_DATAW& entry) {
  const FindObject* search = searchOf(find);
  if (search == nullptr || search->lastEntry != &entry || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  return search;
}

// A subdirectory of a directory still being listed is opened relative to it,
// one step and without following a link; any other relative one part by part.
int openDirectory(const std::string& directory) {
  if (!directory.empty() && directory[0] != '/') {
    const size_t end = directory.size() - 1;
    const size_t start = directory.rfind('/', end - 1) == std::string::npos ? 0 : directory.rfind('/', end - 1) + 1;
    const std::string_view parent(directory.data(), start);
    for (auto search = openSearches().rbegin(); search != openSearches().rend(); ++search) {
      if ((*search)->directory != parent || end == start) continue;
      const std::string name = directory.substr(start, end - start);
      return openat(dirfd((*search)->dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  std::string leaf;
  return posix::openParentNoFollow((directory.empty() ? std::string("./") : directory) + ".", leaf);
}

// Sixteen bytes below 0x80 widened at once into as many characters: the
// common case, ASCII, needs no decoder. Plain loops of a fixed count, which
// the compiler turns into vector instructions on every target.
bool widenSixteen(const char* bytes, WCHAR* out) {
  uint64_t halves[2];
  std::memcpy(halves, bytes, sizeof halves);
  if (((halves[0] | halves[1]) & 0x8080808080808080ULL) != 0) return false;
  unsigned char chunk[16];
  std::memcpy(chunk, bytes, sizeof chunk);
  for (size_t k = 0; k < sizeof chunk; ++k) out[k] = static_cast<WCHAR>(chunk[k]);
  return true;
}

// The name widened into `out`; its ASCII bytes, which readdir's record holds
// until the next entry is read, are its characters one for one.
PlatformFoundName setName(const char* name, WCHAR (&out)[MAX_PATH]) {
  const size_t size = std::strlen(name);
  const size_t length = std::min(size, static_cast<size_t>(MAX_PATH - 1));
  size_t i = 0;
  while (i + 16 <= length && widenSixteen(name + i, out + i)) i += 16;
  // The rest as the last sixteen, over some already widened: one step more, not one per character.
  if (i < length && length >= 16 && i + 16 > length && widenSixteen(name + length - 16, out + length - 16)) i = length;
  for (; i < length && static_cast<unsigned char>(name[i]) < 0x80; ++i) out[i] = static_cast<WCHAR>(name[i]);
  if (i == length) {
    out[i] = L'\0';
    return PlatformFoundName{static_cast<int>(i), i == size ? name : nullptr};
  }
  const std::wstring wide = posix::wideFromBytes(name, size);
  const size_t n = wide.copy(out, MAX_PATH - 1);
  out[n] = L'\0';
  return PlatformFoundName{static_cast<int>(n), nullptr};
}

// Every field but the name, which setName fills: clearing the whole record
// would write its 1 KiB of name room for every entry.
void clearRecord(WIN32_FIND_DATAW& data) {
  data.dwFileAttributes = 0;
  data.ftCreationTime = {};
  data.ftLastAccessTime = {};
  data.ftLastWriteTime = {};
  data.nFileSizeHigh = 0;
  data.nFileSizeLow = 0;
  data.dwReserved0 = 0;
  data.dwReserved1 = 0;
  data.cAlternateFileName[0] = L'\0';
}

// The next entry that still exists.
bool nextEntry(FindObject& find, WIN32_FIND_DATAW& data) {
  const int dirFd = dirfd(find.dir);
  while (const dirent* entry = readdir(find.dir)) {
    clearRecord(data);
    if (entry->d_type == DT_DIR) {
      data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
      struct stat st;
      if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since readdir
      posix::describe(st, data);
      posix::identityOf(st, find.last);
      find.lastOwner = st.st_uid;
    }
    find.lastName = setName(entry->d_name, data.cFileName);
    find.lastEntry = &data;
    find.lastBytes = entry->d_name;
    return true;
  }
  find.lastEntry = nullptr;
  return false;
}

}  // namespace

bool posix::foundFile(HANDLE find, const WIN32_FIND_DATAW& entry, int& directory, const char*& name) {
  const FindObject* search = givingFile(find, entry);
  if (search == nullptr) return false;
  directory = dirfd(search->dir);
  name = search->lastBytes;
  return true;
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  std::string pattern;
  if (!posix::pathBytes(lpFileName, pattern)) return INVALID_HANDLE_VALUE;
  const size_t slash = pattern.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  // A directory is listed whole: "*" is the only name pattern.
  if (pattern.compare(directory.size(), std::string::npos, "*") != 0) {
    return posix::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  // Every directory part is entered without following a link, so that a
  // directory swapped for a link while the tree is walked is not walked into.
  const int fd = openDirectory(directory);
  if (fd < 0) {
    posix::setLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Without search permission the names could be read but no entry's data:
  // such a directory cannot be listed, and says so once rather than losing
  // each entry as gone. One lookup per directory, asked of the system itself.
  struct stat parent;
  if (fstatat(fd, "..", &parent, AT_SYMLINK_NOFOLLOW) != 0) {
    posix::setLastErrorFromErrno();
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    posix::setLastErrorFromErrno();
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new (std::nothrow) FindObject(dir, directory);
  if (find == nullptr) {
    closedir(dir);
    return posix::fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
  }
  if (!nextEntry(*find, *lpFindFileData)) {
    delete find;
    return posix::fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  return find->handle();
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  FindObject* find = searchOf(hFindFile);
  if (find == nullptr) return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!nextEntry(*find, *lpFindFileData)) return posix::fail(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  FindObject* find = posix::objectAs<FindObject>(hFindFile);
  if (find == nullptr) return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  delete find;
  return TRUE;
}

void platformFoundIdentity(HANDLE find, const WIN32_FIND_DATAW& entry, PlatformFileFields& identity) {
  const FindObject* search = givingFile(find, entry);
  if (search == nullptr) {
    posix::refuse("platformFoundIdentity", 0);
    return;
  }
  identity = search->last;
}

PlatformFoundName platformFoundName(HANDLE find, const WIN32_FIND_DATAW& entry) {
  const FindObject* search = searchOf(find);
  if (search == nullptr || search->lastEntry != &entry) {
    return posix::refuse("platformFoundName", PlatformFoundName{lstrlenW(entry.cFileName), nullptr});
  }
  return search->lastName;
}

bool platformMayDeleteFound(HANDLE find) {
  FindObject* search = searchOf(find);
  if (search == nullptr) return true;
  if (search->rights == posix::EntryRights::unknown) search->rights = posix::entryRightsIn(dirfd(search->dir));
  return search->rights == posix::EntryRights::any ||
         (search->rights == posix::EntryRights::own && search->lastOwner == geteuid());
}

// Current and temporary directories, temporary names, deleting files and
// making and removing directories, and a file's attributes.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal.h"
#include "nofollow.h"
#include "status.h"

namespace {

// The platform's rule for a text handed back in a caller's buffer: the
// length without terminator when it fits, else the room it needs.
DWORD giveBack(const std::wstring& text, DWORD room, LPWSTR buffer) {
  const DWORD length = static_cast<DWORD>(text.size());
  if (buffer == nullptr || room <= length) return length + 1;
  text.copy(buffer, length);
  buffer[length] = L'\0';
  return length;
}

// Runs `act` on a directory and the name of `path` in it: an absolute path
// (a list file) as the system resolves it, from the current directory; a
// relative one (an entry of the tree) in the directory that holds its last
// part ("." for a path that ends in a separator), reached without following a
// link in a directory part, and given up once `act` is done. The directory
// is -1, with errno set, when it cannot be reached (AT_FDCWD is not).
// `path` is not empty, and a terminator follows it.
template <typename Act>
auto atPlaceOf(std::string_view path, Act act) {
  if (path[0] == '/') return act(AT_FDCWD, path.data());
  size_t leaf = 0;
  const int parent = posix::chainedParent(path, leaf);
  const auto result = act(parent, leaf == path.size() ? "." : path.data() + leaf);
  posix::doneWithDirectoryChain();
  return result;
}

}  // namespace

bool posix::pathBytes(LPCWSTR path, std::string& out) {
  if (path == nullptr) {
    return posix::fail(ERROR_INVALID_PARAMETER, false);
  }
  if (!bytesFromWide(path, wcslen(path), out)) {
    return posix::fail(ERROR_NO_UNICODE_TRANSLATION, false);
  }
  if (out.empty()) {
    return posix::fail(ERROR_PATH_NOT_FOUND, false);
  }
  return true;
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::string bytes(256, '\0');
  while (getcwd(bytes.data(), bytes.size()) == nullptr) {
    if (errno != ERANGE) {
      posix::setLastErrorFromErrno();
      return 0;
    }
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(bytes.find('\0'));
  return giveBack(posix::wideFromBytes(bytes), nBufferLength, lpBuffer);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* tmpdir = getenv("TMPDIR");
  std::string bytes = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  if (bytes.back() != '/') bytes += '/';
  return giveBack(posix::wideFromBytes(bytes), nBufferLength, lpBuffer);
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  // Only a name this call creates, never one the caller numbers: that file could be anyone's.
  if (uUnique != 0) return posix::refuse("GetTempFileNameW", 0u);
  if (lpPathName == nullptr || lpTempFileName == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, 0u);
  std::wstring stem = lpPathName;
  if (!stem.empty() && stem.back() != L'/') stem += L'/';
  for (int i = 0; lpPrefixString != nullptr && i < 3 && lpPrefixString[i] != L'\0'; ++i) stem += lpPrefixString[i];

  const auto nameOf = [&stem](UINT number) {
    static const WCHAR kHex[] = L"0123456789ABCDEF";
    WCHAR digits[8];
    int n = 0;
    do {
      digits[n++] = kHex[number % 16];
      number /= 16;
    } while (number != 0);
    std::wstring name = stem;
    while (n > 0) name += digits[--n];
    return name + L".TMP";
  };
  const auto handBack = [lpTempFileName](const std::wstring& name) {
    if (name.size() >= MAX_PATH) {
      return posix::fail(ERROR_BUFFER_OVERFLOW, false);
    }
    name.copy(lpTempFileName, name.size());
    lpTempFileName[name.size()] = L'\0';
    return true;
  };

  // Exclusive creation, so that no other process can slip in a file or a
  // link under the name between the choice and the use.
  UINT number = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFFu;
  for (UINT tries = 0; tries < 0xFFFFu; ++tries, number = (number + 1) & 0xFFFFu) {
    if (number == 0) number = 1;
    const std::wstring name = nameOf(number);
    std::string bytes;
    if (!posix::pathBytes(name.c_str(), bytes)) return 0;
    const int fd = open(bytes.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      if (handBack(name)) return number;
      unlink(bytes.c_str());
      return 0;
    }
    if (errno != EEXIST) {
      posix::setLastErrorFromErrno();
      return 0;
    }
  }
  return posix::fail(ERROR_FILE_EXISTS, 0);
}

namespace {

// As Windows refuses to delete a read-only file.
int unlinkUnlessReadOnly(int directory, const char* name) {
  struct stat st {};
  if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return -1;
  }
  return unlinkat(directory, name, 0);
}

}  // namespace

BOOL DeleteFileW(LPCWSTR lpFileName) {
  thread_local std::string path;
  if (!posix::pathBytes(lpFileName, path)) return FALSE;
  return atPlaceOf(path, [](int parent, const char* leaf) {
    if (parent != -1 && unlinkUnlessReadOnly(parent, leaf) == 0) return TRUE;
    posix::setLastErrorFromErrno();
    return FALSE;
  });
}

// Only the list directory is made, for our user alone.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (lpSecurityAttributes != nullptr) return posix::refuse("CreateDirectoryW", FALSE);
  std::string path;
  if (!posix::pathBytes(lpPathName, path)) return FALSE;
  if (mkdir(path.c_str(), 0700) != 0) {
    posix::setLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  if (!posix::pathBytes(lpPathName, path)) return FALSE;
  if (rmdir(path.c_str()) != 0) {
    posix::setLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

namespace {

// The status of a file as the walk would see it: a link as itself, no directory part followed.
bool statusOf(LPCWSTR lpFileName, struct stat& st) {
  thread_local std::string path;
  if (!posix::pathBytes(lpFileName, path)) return false;
  return atPlaceOf(path, [&st](int parent, const char* leaf) {
    if (parent != -1 && fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    posix::setLastErrorFromErrno();
    return false;
  });
}

unsigned long flushes = 0;

}  // namespace

unsigned long posix::flushCount() { return flushes; }

void platformFlushToDisk(ULONGLONG) {
  ++flushes;
  sync();
}

bool platformFileIdentity(LPCWSTR path, DWORD& attributes, PlatformFileFields& identity) {
  struct stat st {};
  if (!statusOf(path, st)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  posix::describe(st, data);
  attributes = data.dwFileAttributes;
  posix::identityOf(st, identity);
  return true;
}

namespace {

PlatformDeletion notDeleted(PlatformDeletionOutcome outcome) { return PlatformDeletion{outcome, ERROR_SUCCESS}; }

// A directory on the way that is a link or no directory now is itself an answer:
// something else stands where the walk went.
PlatformDeletion unproven(int error) {
  if (error == ENOTDIR || error == ELOOP) return notDeleted(PlatformDeletionOutcome::changed);
  return platformDeletionUnproven(static_cast<DWORD>(error));
}

// The status and the unlink ask the same open directory: no other file can come between them.
PlatformDeletion deleteIfStillIn(int parent, const char* leaf, const PlatformFileFields& recorded,
                                 PlatformSameFile same) {
  if (parent == -1) return unproven(errno);
  struct stat st {};
  if (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return unproven(errno);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  posix::describe(st, data);
  PlatformFileFields now{};
  posix::identityOf(st, now);
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
      !same(now, recorded)) {
    return notDeleted(PlatformDeletionOutcome::changed);
  }
  if (unlinkat(parent, leaf, 0) != 0)
    return PlatformDeletion{PlatformDeletionOutcome::refused, static_cast<DWORD>(errno)};
  return notDeleted(PlatformDeletionOutcome::deleted);
}

}  // namespace

PlatformDeletion platformDeleteIfStill(LPCWSTR path, const PlatformFileFields& recorded, PlatformSameFile same) {
  thread_local std::string bytes;
  if (!posix::pathBytes(path, bytes)) return platformDeletionUnproven(GetLastError());
  return atPlaceOf(
      bytes, [&recorded, same](int parent, const char* leaf) { return deleteIfStillIn(parent, leaf, recorded, same); });
}

bool platformDeleteListedIfStill(UINT codePage, LPCSTR line, const PlatformFileFields& recorded, PlatformSameFile same,
                                 PlatformDeletion& deletion) {
  const size_t length = std::strlen(line);
  // No longer than MAX_PATH bytes, the line is no longer in characters either.
  if ((codePage == CP_ACP || codePage == CP_OEMCP) && length > 0 && length < MAX_PATH) {
    deletion = atPlaceOf(std::string_view(line, length), [&recorded, same](int parent, const char* leaf) {
      return deleteIfStillIn(parent, leaf, recorded, same);
    });
    return true;
  }
  WCHAR path[MAX_PATH];
  if (MultiByteToWideChar(codePage, 0, line, -1, path, MAX_PATH) == 0) return false;
  deletion = platformDeleteIfStill(path, recorded, same);
  return true;
}

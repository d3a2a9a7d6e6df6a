// The few calls of our own on Windows; the rest is the system's.
#include "internal.h"

namespace {

// Flushes the volume that holds `path`; false where the volume cannot be opened, as
// without administrator rights, or has no volume of this machine (a network share).
bool flushVolumeOf(LPCWSTR path, LPWSTR done, DWORD room) {
  WCHAR root[MAX_PATH];
  WCHAR volume[MAX_PATH];
  if (!GetVolumePathNameW(path, root, MAX_PATH) || !GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH)) {
    return false;
  }
  if (lstrcmpW(volume, done) == 0) return true;
  lstrcpynW(done, volume, static_cast<int>(room));
  // The volume itself, "\\?\Volume{...}" without the trailing backslash of its root.
  const int length = lstrlenW(volume);
  if (length > 0 && volume[length - 1] == L'\\') volume[length - 1] = 0;
  HANDLE handle = CreateFileW(volume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(handle) != 0;
  CloseHandle(handle);
  return flushed;
}

// Without the volume: each file at the top of the tree written since the pass began,
// where the packers write their archives.
void flushFilesWrittenSince(ULONGLONG since) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"*", &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        ticksOf(entry.ftLastWriteTime) < since || platformRewritesName(entry.cFileName)) {
      continue;
    }
    HANDLE file = CreateFileW(entry.cFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    FlushFileBuffers(file);
    CloseHandle(file);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

}  // namespace

// A file may be deleted by its own rights or by its directory's; only trying
// tells which holds, so the directory is taken as changeable.
bool platformMayDeleteFound(HANDLE) { return true; }

void platformFlushToDisk(ULONGLONG passBegan) {
  WCHAR done[MAX_PATH] = L"";
  const bool tree = flushVolumeOf(L".", done, MAX_PATH);
  WCHAR temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length > 0 && length < MAX_PATH) flushVolumeOf(temp, done, MAX_PATH);
  if (!tree) flushFilesWrittenSince(passBegan);
}

// The system's list-file handles come from a table that a backlog does not
// fill, and their buffers cannot be given back while they stay open.
bool platformMakeRoom() { return false; }

// The system's handles come from a table that a backlog does not fill.
int platformListFileRoom() { return 1 << 20; }

// CreateProcessW searches for a packer itself, at each start.
void platformStartLaunches() {}

// Windows opens each listed file by its path.
void platformKeepDirectories(bool) {}

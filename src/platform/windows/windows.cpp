// The few calls of our own on Windows; the rest is the system's.
#include "platform.h"

void platformFoundIdentity(HANDLE, const WIN32_FIND_DATAW& entry, PlatformFileIdentity& identity) {
  identity = sizeAndLastWrite(entry);
}

// A file may be deleted by its own rights or by its directory's; only trying
// tells which holds, so the directory is taken as changeable.
bool platformMayDeleteFound(HANDLE) { return true; }

bool platformFileIdentity(LPCWSTR path, DWORD& attributes, PlatformFileIdentity& identity) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
  attributes = data.dwFileAttributes;
  identity = sizeAndLastWrite(data);
  return true;
}

// Flushing a whole volume needs the right to open it, which most accounts
// lack; then only what the system writes back by itself reaches the disk.
void platformFlushToDisk() {
  WCHAR volume[MAX_PATH];
  if (!GetVolumePathNameW(L".", volume, MAX_PATH)) return;
  const int length = lstrlenW(volume);
  if (length < 2 || volume[1] != L':') return;
  WCHAR device[] = L"\\\\.\\X:";
  device[4] = volume[0];
  HANDLE handle = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(handle);
  CloseHandle(handle);
}

// The system's list-file handles come from a table that a backlog does not
// fill, and their buffers cannot be given back while they stay open.
bool platformMakeRoom() { return false; }

// The few calls of our own on Windows; the rest is the system's.
#include "platform.h"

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

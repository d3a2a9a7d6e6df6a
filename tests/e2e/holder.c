/* A packer for the Wine runs: holder DIR NAME [RELEASE] writes DIR\NAME.start, waits while the
   file RELEASE does not exist (when one is named), then writes DIR\NAME.end; each mark holds the
   moment it was written, in 100-nanosecond ticks. holder DIR NAME RELEASE KEEP also keeps the
   directory KEEP open from before its start mark until it ends, sharing reading but not adding
   files, as a reader may open it. Built by test_tree_lock.py. */
#include <stdio.h>
#include <windows.h>

static int mark(const wchar_t* dir, const wchar_t* name, const wchar_t* what) {
  wchar_t path[1024];
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  swprintf(path, 1024, L"%ls\\%ls.%ls", dir, name, what);
  FILE* f = _wfopen(path, L"w");
  if (f == NULL) return 1;
  fprintf(f, "%llu", ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
  return fclose(f) != 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc > 4 && CreateFileW(argv[4], FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL) == INVALID_HANDLE_VALUE) {
    return 3;
  }
  if (argc < 3 || mark(argv[1], argv[2], L"start")) return 3;
  if (argc > 3) {
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  }
  return mark(argv[1], argv[2], L"end") ? 3 : 0;
}

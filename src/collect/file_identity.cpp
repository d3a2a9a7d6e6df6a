#include "collect/file_identity.h"

#include "collect/list_file.h"

namespace {

constexpr WCHAR kIdentitySuffix[] = L".ident";

bool sameIdentity(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
  return a.size == b.size && a.lastWrite == b.lastWrite && a.device == b.device && a.inode == b.inode &&
         a.changeTime == b.changeTime;
}

}  // namespace

int identityFilePath(const PeriodJob* job, LPWSTR out, int room) {
  if (room < 1) return 0;
  WCHAR list[MAX_PATH];
  const int length = listFilePath(job, list, MAX_PATH);
  const int suffixLength = static_cast<int>(sizeof kIdentitySuffix / sizeof kIdentitySuffix[0]) - 1;
  if (length == 0 || length + suffixLength + 1 > room) {
    out[0] = 0;
    return 0;
  }
  wnsprintfW(out, room, L"%s%s", list, kIdentitySuffix);
  return length + suffixLength;
}

RecordedFile stillTheRecordedFile(LPCWSTR path, const PlatformFileIdentity& recorded) {
  DWORD attributes = 0;
  PlatformFileIdentity now = {};
  if (!platformFileIdentity(path, attributes, now)) {
    const DWORD error = GetLastError();
    // Anything else (a directory part that can no longer be searched) leaves the file unproven, not gone.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RecordedFile::gone : RecordedFile::changed;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return RecordedFile::changed;
  }
  return sameIdentity(now, recorded) ? RecordedFile::unchanged : RecordedFile::changed;
}

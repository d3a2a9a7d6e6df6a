#include "collect/file_time.h"

#include "settings/settings.h"

FILETIME fileTimeInFrame(const FILETIME& lastWrite) {
  if (settings.useUtc) return lastWrite;
  SYSTEMTIME utc = {};
  SYSTEMTIME local = {};
  FILETIME result = lastWrite;
  if (FileTimeToSystemTime(&lastWrite, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    SystemTimeToFileTime(&local, &result);
  } else {
    FileTimeToLocalFileTime(&lastWrite, &result);
  }
  return result;
}

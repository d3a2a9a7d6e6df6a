#include "collect/walk.h"

#include <cstring>
#include <initializer_list>

#include "collect/file_time.h"
#include "collect/list_line.h"
#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "collect/texts.h"
#include "driver_base/console.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// The walk's paths and patterns, terminator included.
constexpr int kPathBound = 262;
constexpr int kLongestPath = kPathBound - 1;

void reportLeftOut(LPCWSTR prefix, LPCWSTR name) {
  printConsole(kLeftOutUnrepresentable, shownValue(prefix, name).text);
  ++pass.counts.leftOut;
}

bool isCurrentPeriod(const PeriodKey& key) {
  const PeriodKey& current = pass.currentPeriod;
  return key.day == current.day && key.month == current.month && key.year == current.year;
}

// The filter's rule without the probe: the exclusion patterns and the current
// period, to which a file without a calendar date (`key` null) never belongs.
bool passesRule(LPCWSTR path, int pathLength, const PeriodKey* key) {
  if (platformPathMatchesSpec(pass.excluded, path, pathLength)) return false;
  return settings.includeCurrentPeriod || key == nullptr || !isCurrentPeriod(*key);
}

bool isOneOf(DWORD error, std::initializer_list<DWORD> codes) {
  for (DWORD code : codes) {
    if (error == code) return true;
  }
  return false;
}

// The probe open. A file in use (a sharing refusal, a lease or lock refused)
// and one gone since the listing fail it without a word; one that may not be
// read is named, as it would stay every night; one the system could not be
// asked about is asked again once the list files have made room, and named if
// it still cannot be.
bool probeAccepts(LPCWSTR path, HANDLE find, const WIN32_FIND_DATAW& entry) {
  for (;;) {
    if (platformProbeFound(find, entry, path)) return true;
    const DWORD error = GetLastError();
    if (platformNoRightToRead(error)) {
      printConsole(kLeftOutUnreadable, static_cast<int>(error), shownValue(path).text);
      ++pass.counts.leftOut;
      ++pass.counts.notReadable;
      return false;
    }
    if (!platformOutOfRoom(error)) {
      if (!isOneOf(error, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})) ++pass.counts.leftOut;
      return false;
    }
    if (!platformMakeRoom()) {
      printConsole(kLeftOutUncheckable, static_cast<int>(error), shownValue(path).text);
      ++pass.counts.leftOut;
      ++pass.counts.notCheckable;
      return false;
    }
  }
}

// The filter: the rule, then in list mode the probe open if asked for. A file link that the
// platform does not collect as itself is named before any probe, which would open its target.
bool acceptFile(LPCWSTR path, int pathLength, const PeriodKey& key, HANDLE find, const WIN32_FIND_DATAW& entry) {
  if (!passesRule(path, pathLength, &key)) return false;
  if (platformFoundFileLink(find, entry)) {
    printConsole(kLeftOutFileLink, shownValue(path).text);
    ++pass.counts.leftOut;
    return false;
  }
  if (!settings.listMode || !settings.probeOpen) return true;
  return probeAccepts(path, find, entry);
}

// Whether the filter would take a file that is left out as it cannot be
// handled: only such a file is worth naming.
bool wouldAccept(LPCWSTR prefix, LPCWSTR name, const PeriodKey* key) {
  WCHAR whole[2 * kPathBound + 4];
  wnsprintfW(whole, static_cast<int>(sizeof whole / sizeof whole[0]), L"%s%s", prefix, name);
  return passesRule(whole, lstrlenW(whole), key);
}

void visitDirectory(LPCWSTR prefix, int level, const WIN32_FIND_DATAW& entry) {
  if (level == settings.maxDepth) return;
  if (lstrcmpW(entry.cFileName, L".") == 0 || lstrcmpW(entry.cFileName, L"..") == 0) return;
  // A linked directory may lead back up the tree; its target is walked where it stands.
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    printConsole(kNotWalkedLink, shownValue(prefix, entry.cFileName).text);
    return;
  }
  const int length = lstrlenW(prefix) + lstrlenW(entry.cFileName);
  // The subdirectory's pattern adds the separator and "*"; a separator the system does not take
  // between directory and name would make its paths name other files, as would a name that
  // the system's path handling rewrites.
  if (length + 2 > kLongestPath || !platformIsDirectorySeparator(settings.pathSeparator) ||
      platformRewritesName(entry.cFileName)) {
    reportLeftOut(prefix, entry.cFileName);
    return;
  }
  WCHAR path[kPathBound + 2];
  wnsprintfW(path, kPathBound, L"%s%s", prefix, entry.cFileName);
  path[length] = settings.pathSeparator;
  path[length + 1] = 0;
  walkDirectory(path, level + 1);
}

// Entries no period can take whole: no packer can read a FIFO, socket or
// device to its end, and the system would take a rewritten name for another
// file. (A time without a calendar date has no period either.)
bool isDeviceOrRewrittenName(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 || platformRewritesName(entry.cFileName);
}

// When listed files are to be deleted, one that deletion would refuse is left
// out and named: it would otherwise be packed again night after night.
bool leftOutAsUndeletable(LPCWSTR path, HANDLE find, const WIN32_FIND_DATAW& entry) {
  if (!settings.deleteOnSuccess) return false;
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    printConsole(kLeftOutReadOnly, shownValue(path).text);
    ++pass.counts.leftOut;
    return true;
  }
  if (platformMayDeleteFound(find)) return false;
  printConsole(kLeftOutDirectoryUnchangeable, shownValue(path).text);
  ++pass.counts.leftOut;
  ++pass.counts.noRightToChange;
  return true;
}

// `path` holds the prefix, the directory's files' paths are made after it.
void visitFile(LPCWSTR prefix, int prefixLength, LPWSTR path, HANDLE find, const WIN32_FIND_DATAW& entry) {
  const PlatformFoundName name = platformFoundName(find, entry);
  const int nameLength = name.length;
  // The period is worked out once: the filter and the job both take it.
  PeriodKey key;
  const bool dated = keyFromTime(fileTimeInFrame(entry.ftLastWriteTime), key);
  if (prefixLength + nameLength > kLongestPath || isDeviceOrRewrittenName(entry) || !dated) {
    if (wouldAccept(prefix, entry.cFileName, dated ? &key : nullptr)) reportLeftOut(prefix, entry.cFileName);
    return;
  }
  // Both lengths are known and fit: a copy of the name, not a formatting, for every file.
  std::memcpy(path + prefixLength, entry.cFileName, sizeof(WCHAR) * static_cast<size_t>(nameLength + 1));
  if (!acceptFile(path, prefixLength + nameLength, key, find, entry)) return;
  VisitedFile file;
  file.path = path;
  file.pathLength = prefixLength + nameLength;
  file.asciiName = name.ascii;
  file.nameLength = nameLength;
  file.key = key;
  file.size = static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
  file.identity = {};
  const bool listed = collectFile(file, [find, &entry](VisitedFile& taken) {
    if (leftOutAsUndeletable(taken.path, find, entry)) return false;
    // Only deletion compares identities; without it no job keeps them.
    if (settings.deleteOnSuccess) platformFoundIdentity(find, entry, taken.identity);
    return true;
  });
  if (!listed) reportLeftOut(L"", path);
}

// A directory's listing, asked for again once the list files have made room
// when the system could not be asked; `error` says why there is none.
HANDLE openListing(LPCWSTR pattern, WIN32_FIND_DATAW& entry, DWORD& error) {
  for (;;) {
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find != INVALID_HANDLE_VALUE) return find;
    error = GetLastError();
    if (!platformOutOfRoom(error) || !platformMakeRoom()) return find;
  }
}

// A directory that could not be listed, named without its last separator
// (the current one as "."); one gone since its parent was listed was no
// longer there to walk, as is a listing without entries.
void reportNotWalked(LPCWSTR prefix, int prefixLength, DWORD error) {
  if (isOneOf(error, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})) return;
  WCHAR directory[kPathBound];
  if (prefixLength > 0) {
    lstrcpynW(directory, prefix, prefixLength);
  } else {
    lstrcpynW(directory, L".", 2);
  }
  ++pass.counts.notWalked;
  if (error == ERROR_ACCESS_DENIED) {
    printConsole(kNotWalkedUnreadable, shownValue(directory).text);
  } else {
    printConsole(kNotWalkedError, static_cast<int>(error), shownValue(directory).text);
  }
}

}  // namespace

void walkCurrentDirectory() {
  pass.excluded = platformReadPathSpec(settings.excludeSpec);
  walkDirectory(L"", 1);
}

void walkDirectory(LPCWSTR prefix, int level) {
  // The listing's pattern, then each file's path: both begin with the prefix.
  WCHAR path[kPathBound + 2];
  const int prefixLength = lstrlenW(prefix);
  if (prefixLength + 1 > kLongestPath) return;
  wnsprintfW(path, kPathBound, L"%s*", prefix);
  WIN32_FIND_DATAW entry;
  DWORD error = ERROR_SUCCESS;
  HANDLE find = openListing(path, entry, error);
  if (find == INVALID_HANDLE_VALUE) {
    reportNotWalked(prefix, prefixLength, error);
    return;
  }
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      visitDirectory(prefix, level, entry);
    } else {
      visitFile(prefix, prefixLength, path, find, entry);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

#include "jobs/expand.h"

#include "collect/list_file.h"
#include "periods/date_text.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

constexpr int kLongestLine = kCommandBufferSize - 1;

// A list file's path cut to the room would name some other file: it goes in whole or not at all.
int insertListFilePath(const PeriodJob* job, LPWSTR out, int room) {
  WCHAR path[MAX_PATH];
  const int length = listFilePath(job, path, MAX_PATH);
  if (length >= room) return 0;
  lstrcpynW(out, path, room);
  return length;
}

// The patterns go in whole or not at all, like the date texts: the bounded
// format reports a cut text as a failure, and the cut part is then dropped.
int insertExcludeSpec(LPWSTR out, int room) {
  const int length = wnsprintfW(out, room, L"%s", settings.excludeSpec);
  if (length < 0 || length != lstrlenW(settings.excludeSpec)) {
    out[0] = 0;
    return 0;
  }
  return length;
}

int insert(WCHAR placeholder, const PeriodJob* job, LPWSTR out, int room) {
  switch (placeholder) {
    case L'1':
      return insertListFilePath(job, out, room);
    case L'2':
      return formatListDate(job->key, out, room);
    case L'3':
      return formatPackerDate(job->key, out, room);
    case L'4':
      return formatNextPackerDate(job->key, out, room);
    default:
      return insertExcludeSpec(out, room);
  }
}

// Whether the template holds the placeholder "$" `digit`, read as the
// expansion reads it ("$$3" is a dollar and a 3).
bool usesPlaceholder(LPCWSTR commandTemplate, WCHAR digit) {
  for (LPCWSTR read = commandTemplate; *read != 0; ++read) {
    if (*read != L'$') continue;
    if (read[1] == digit) return true;
    if (read[1] == 0) break;
    ++read;
  }
  return false;
}

}  // namespace

void expandCommand(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR buffer) {
  int written = 0;
  LPCWSTR read = commandTemplate;
  while (*read != 0) {
    if (*read != L'$') {
      if (written < kLongestLine) buffer[written++] = *read;
      ++read;
      continue;
    }
    const WCHAR second = read[1];
    if (second == L'$') {
      if (written < kLongestLine) buffer[written++] = L'$';
    } else if (second >= L'1' && second <= L'5') {
      const int added = insert(second, job, buffer + written, kCommandBufferSize - written);
      if (added > 0) written += added;
    } else {
      if (written < kLongestLine - 1) buffer[written++] = L'$';
      if (second == 0) break;
      if (written < kLongestLine) buffer[written++] = second;
    }
    read += 2;
  }
  buffer[written] = 0;
}

void archiveDatesOf(LPCWSTR commandTemplate, const PeriodJob* job, ArchiveDates& dates) {
  dates.usesPackerDate = usesPlaceholder(commandTemplate, L'3');
  dates.usesNextPackerDate = usesPlaceholder(commandTemplate, L'4');
  dates.packerDate[0] = 0;
  dates.nextPackerDate[0] = 0;
  // A text too long for the room stays empty and so agrees with every other
  // such text: two jobs are then kept apart rather than run on one archive.
  if (dates.usesPackerDate) formatPackerDate(job->key, dates.packerDate, kDateTextSize);
  if (dates.usesNextPackerDate) formatNextPackerDate(job->key, dates.nextPackerDate, kDateTextSize);
}

bool shareAnArchive(const ArchiveDates& a, const ArchiveDates& b) {
  return (a.usesPackerDate && b.usesPackerDate && lstrcmpW(a.packerDate, b.packerDate) == 0) ||
         (a.usesNextPackerDate && b.usesNextPackerDate && lstrcmpW(a.nextPackerDate, b.nextPackerDate) == 0);
}

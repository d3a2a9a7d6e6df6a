#include "jobs/expand.h"

#include "collect/list_file.h"
#include "periods/date_text.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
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

void expandCommand(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR buffer, LPWSTR withoutList) {
  int written = 0;
  int kept = 0;
  LPCWSTR read = commandTemplate;
  while (*read != 0) {
    const int before = written;
    const WCHAR second = read[1];
    bool listPath = false;
    if (*read != L'$') {
      if (written < kLongestLine) buffer[written++] = *read;
      ++read;
    } else {
      if (second == L'$') {
        if (written < kLongestLine) buffer[written++] = L'$';
      } else if (second >= L'1' && second <= L'5') {
        const int added = insert(second, job, buffer + written, kCommandBufferSize - written);
        if (added > 0) written += added;
        listPath = second == L'1';
      } else {
        if (written < kLongestLine - 1) buffer[written++] = L'$';
        if (second != 0 && written < kLongestLine) buffer[written++] = second;
      }
      read += second == 0 ? 1 : 2;
    }
    if (withoutList != nullptr && !listPath) {
      for (int i = before; i < written; ++i) withoutList[kept++] = buffer[i];
    }
  }
  buffer[written] = 0;
  if (withoutList != nullptr) withoutList[kept] = 0;
}

void archiveSignsOf(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR command, ArchiveSigns& signs) {
  expandCommand(commandTemplate, job, command, signs.lineWithoutList);
  signs.usesPackerDate = usesPlaceholder(commandTemplate, L'3');
  signs.usesNextPackerDate = usesPlaceholder(commandTemplate, L'4');
  signs.packerDate[0] = 0;
  signs.nextPackerDate[0] = 0;
  // A text too long for the room stays empty and so agrees with every other
  // such text: two jobs are then kept apart rather than run on one archive.
  if (signs.usesPackerDate) formatPackerDate(job->key, signs.packerDate, kDateTextSize);
  if (signs.usesNextPackerDate) formatNextPackerDate(job->key, signs.nextPackerDate, kDateTextSize);
}

bool shareAnArchive(const ArchiveSigns& a, const ArchiveSigns& b) {
  // The line as the packer gets it, cut where it is cut: a date that did not
  // fit makes no difference between two jobs.
  return sameText(a.lineWithoutList, b.lineWithoutList) ||
         (a.usesPackerDate && b.usesPackerDate && lstrcmpW(a.packerDate, b.packerDate) == 0) ||
         (a.usesNextPackerDate && b.usesNextPackerDate && lstrcmpW(a.nextPackerDate, b.nextPackerDate) == 0);
}

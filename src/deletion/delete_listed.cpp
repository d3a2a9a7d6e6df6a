#include "deletion/delete_listed.h"

#include <algorithm>

#include "deletion/identity_record.h"
#include "deletion/list_reader.h"
#include "deletion/texts.h"
#include "driver_base/console.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

// One list read back, its next line at hand while it is active.
struct ListReading {
  const ListToDelete* list;
  bool active;
  ListReader reader;
};

// Without identities to trust, the list's remaining files stay; the admin is told.
void reportNothingDeleted(const ListReading& reading, NightCounts& counts) {
  ++counts.notCheckable;
  printConsole(kKeptListUnreadable, reading.list->dateText);
}

bool openReading(ListReading& reading, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  return reading.list->listPath[0] != 0 && openListReader(reading.reader, reading.list->listPath, error);
}

// A reading at its end gives its files back at once: the readings still
// going, and the directories of their files, may need the room.
void stop(ListReading& reading) {
  reading.active = false;
  closeListReader(reading.reader);
}

// The reading's next line and its record; at the end, or out of step, the reading stops.
void advance(ListReading& reading, NightCounts& counts) {
  const ListedStep step = nextListed(reading.reader);
  if (step == ListedStep::file) return;
  if (step == ListedStep::outOfStep) reportNothingDeleted(reading, counts);
  stop(reading);
}

// The check and deletion of one listed file; one the system could not be
// asked about for want of room is asked again once room is made.
PlatformDeletion deleteIfStill(LPCWSTR listed, const PlatformFileFields& identity) {
  for (;;) {
    const PlatformDeletion deletion = platformDeleteIfStill(listed, identity, sameFile);
    if (deletion.outcome != PlatformDeletionOutcome::unchecked || !platformOutOfRoom(deletion.error) ||
        !platformMakeRoom()) {
      return deletion;
    }
  }
}

// Whether a file its packer did not prove is still the one the walk saw; when
// not, `seen` says what deletion would have found instead.
bool stillUnproven(LPCWSTR listed, const PlatformFileFields& identity, PlatformDeletion& seen) {
  DWORD attributes = 0;
  PlatformFileFields now{};
  if (!platformFileIdentity(listed, attributes, now)) {
    seen = platformDeletionUnproven(GetLastError());
    return false;
  }
  seen = PlatformDeletion{PlatformDeletionOutcome::changed, ERROR_SUCCESS};
  return sameFile(now, identity);
}

void deleteListed(const ListReader& reader, NightCounts& counts) {
  WCHAR listed[MAX_PATH];
  if (reader.line[0] == 0 ||
      MultiByteToWideChar(static_cast<UINT>(settings.listCodePage), 0, reader.line, -1, listed, MAX_PATH) == 0) {
    return;
  }
  const PlatformFileFields& identity = reader.record.identity;
  PlatformDeletion deletion{};
  if (reader.proven) {
    deletion = deleteIfStill(listed, identity);
  } else if (stillUnproven(listed, identity, deletion)) {
    ++counts.kept;
    printConsole(kKeptUnproven, shownValue(listed).text);
    return;
  }
  ++(deletion.outcome == PlatformDeletionOutcome::deleted ? counts.deleted : counts.kept);
  switch (deletion.outcome) {
    case PlatformDeletionOutcome::deleted:
      break;
    case PlatformDeletionOutcome::refused:
      ++counts.deletionRefused;
      printConsole(kKeptRefused, static_cast<int>(deletion.error), shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::changed:
      printConsole(kKeptChanged, shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::gone:
      printConsole(kKeptGone, shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::unchecked:
      ++counts.notCheckable;
      printConsole(kKeptUnchecked, static_cast<int>(deletion.error), shownValue(listed).text);
      break;
  }
}

// A reading holds two blocks and a line, and two descriptors while it is
// open: the lists read together are few, and their room serves every group.
ListReading readings[kListsReadTogether];

// Readings a group gives back when a list cannot be opened for want of room:
// the directories of the files to be deleted are opened beside the lists,
// up to three at a time, and a reading holds two descriptors.
constexpr int kReadingsGivenBack = 2;

// Opens the lists' readings, as many as there is room for, and gives back how
// many it took (at least one). When a list cannot be opened for want of room,
// it and the readings given back are left to the next group.
int openReadings(const ListToDelete* lists, int count) {
  int taken = 0;
  while (taken < count) {
    ListReading& reading = readings[taken];
    reading = ListReading{};
    reading.list = &lists[taken];
    DWORD error = ERROR_SUCCESS;
    reading.active = openReading(reading, error);
    if (!reading.active && platformOutOfRoom(error)) {
      if (platformMakeRoom()) continue;
      if (taken > 0) {
        const int kept = std::max(1, taken - kReadingsGivenBack);
        for (int i = kept; i < taken; ++i) stop(readings[i]);
        return kept;
      }
    }
    ++taken;
  }
  return taken;
}

// The archives are to be on the disk before the first identity is compared,
// once a pass: a file replaced while the flush runs is still seen as changed.
void flushBeforeFirstCheck(DeletionRun& run) {
  if (run.archivesFlushed) return;
  platformFlushToDisk(run.passBegan);
  run.archivesFlushed = true;
}

}  // namespace

int listsReadTogether() { return std::clamp(platformListFileRoom() / 2, 1, kListsReadTogether); }

int deleteListedFiles(const ListToDelete* lists, int count, DeletionRun& run, NightCounts& counts) {
  const int taken = openReadings(lists, count);
  bool any = false;
  for (int i = 0; i < taken; ++i) {
    if (!readings[i].active) reportNothingDeleted(readings[i], counts);
    any = any || readings[i].active;
  }
  if (any) flushBeforeFirstCheck(run);
  for (int i = 0; i < taken; ++i) {
    if (readings[i].active) advance(readings[i], counts);
  }
  for (;;) {
    ListReading* first = nullptr;
    for (int i = 0; i < taken; ++i) {
      if (readings[i].active && (first == nullptr || readings[i].reader.record.order < first->reader.record.order)) {
        first = &readings[i];
      }
    }
    if (first == nullptr) break;
    deleteListed(first->reader, counts);
    advance(*first, counts);
  }
  return taken;
}

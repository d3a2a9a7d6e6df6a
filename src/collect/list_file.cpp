#include "collect/list_file.h"

#include <algorithm>
#include <cstring>

#include "collect/file_identity.h"
#include "driver_base/console.h"
#include "driver_base/driver_state.h"
#include "driver_base/night_counts.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

constexpr int kReadLineSize = 520;

bool archivesFlushed = false;
// FILETIME ticks, UTC.
ULONGLONG passBegan = 0;

// The archives are to be on the disk before the first identity is compared,
// once a pass: a file replaced while the flush runs is still seen as changed.
void flushBeforeFirstCheck() {
  if (archivesFlushed) return;
  platformFlushToDisk(passBegan);
  archivesFlushed = true;
}

}  // namespace

void startListFiles() {
  archivesFlushed = false;
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  FILETIME began = {};
  SystemTimeToFileTime(&now, &began);
  passBegan = ticksOf(began);
}

int listFilePath(const PeriodJob* job, LPWSTR out, int room) {
  if (room < 1) return 0;
  out[0] = 0;
  wnsprintfW(out, room, L"%s" PLATFORM_DIR_SEPARATOR L"%s", listDirectoryPath, job->dateText);
  out[room - 1] = 0;
  return lstrlenW(out);
}

namespace {

// Deletes the list and identity files this job created. Not mmioOpenW's
// MMIO_DELETE: Wine opens the file instead and leaves it behind.
void deleteListFiles(const PeriodJob* job) {
  WCHAR path[MAX_PATH];
  if (job->identities.state != ListState::none && identityFilePath(job, path, MAX_PATH) != 0) DeleteFileW(path);
  if (job->list.state == ListState::none) return;
  listFilePath(job, path, MAX_PATH);
  DeleteFileW(path);
}

// Closes a list file the walk wrote; whether all of it reached the disk.
bool closeWhole(ListFile& list) {
  bool whole = list.state != ListState::failed;
  if (list.file != nullptr && mmioClose(list.file, 0) != MMSYSERR_NOERROR) whole = false;
  list.file = nullptr;
  return whole;
}

}  // namespace

void closeListFile(PeriodJob* job) {
  if (job->list.state != ListState::writing && job->list.state != ListState::failed) return;
  const bool identitiesWhole = closeWhole(job->identities);
  const bool whole = closeWhole(job->list) && identitiesWhole;
  if (whole) {
    job->list.state = ListState::complete;
    if (job->identities.state == ListState::writing) job->identities.state = ListState::complete;
    return;
  }
  // A list that did not reach the disk whole names only some of the job's files,
  // and one without all its identities would delete none: the job has no list.
  deleteListFiles(job);
  job->identities.state = ListState::none;
  job->list.state = ListState::none;
}

namespace {

// Whether a byte is left, reading the next block when one is used up.
bool refill(BlockReader& reader) {
  if (reader.at < reader.end) return true;
  const LONG got = mmioRead(reader.file, reader.block, static_cast<LONG>(sizeof reader.block));
  if (got <= 0) return false;
  reader.at = 0;
  reader.end = static_cast<int>(got);
  return true;
}

bool nextByte(BlockReader& reader, char& byte) {
  if (!refill(reader)) return false;
  byte = reader.block[reader.at++];
  return true;
}

}  // namespace

bool readBlockBytes(BlockReader& reader, char* out, int count) {
  for (int done = 0; done < count;) {
    if (!refill(reader)) return false;
    const int part = std::min(count - done, reader.end - reader.at);
    std::memcpy(out + done, reader.block + reader.at, static_cast<size_t>(part));
    reader.at += part;
    done += part;
  }
  return true;
}

bool readListLine(BlockReader& reader, char* buffer, int size) {
  const int limit = size - 1;
  if (limit < 1) return false;
  char next = 0;
  do {
    if (!nextByte(reader, next)) return false;
  } while (static_cast<unsigned char>(next) < 32);

  int stored = 0;
  bool tooLong = false;
  for (;;) {
    if (stored < limit) {
      buffer[stored++] = next;
    } else {
      tooLong = true;
    }
    if (!nextByte(reader, next) || static_cast<unsigned char>(next) < 32) break;
  }
  // The part of an overlong line names some other file; such a line names none.
  buffer[tooLong ? 0 : stored] = 0;
  return true;
}

namespace {

// Without identities to trust, the job's remaining files stay; the admin is told.
void reportNothingDeleted(const PeriodJob* job) {
  printConsole(L"\tFür Datum %s: weitere Dateien behalten, Kennungen der Liste nicht lesbar\n", job->dateText);
  ++nightCounts.notCheckable;
}

// One job's list and identities read back in step, its next line at hand.
struct ListReading {
  PeriodJob* job;
  bool active;
  BlockReader lines;
  BlockReader records;
  IdentityRecord record;
  char line[kReadLineSize];
};

bool deletes(const PeriodJob* job) {
  return job->exitCode == 0 && settings.deleteOnSuccess && job->list.state == ListState::complete;
}

// Opens the reading's list and its identities; false, with the reason in
// `error`, when either cannot be opened.
bool openReading(ListReading& reading, DWORD& error) {
  WCHAR path[MAX_PATH];
  const PeriodJob* job = reading.job;
  error = ERROR_FILE_NOT_FOUND;
  if (job->identities.state != ListState::complete || identityFilePath(job, path, MAX_PATH) == 0) return false;
  reading.records.file = mmioOpenW(path, nullptr, MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_READ);
  if (reading.records.file == nullptr) {
    error = GetLastError();
    return false;
  }
  listFilePath(job, path, MAX_PATH);
  reading.lines.file = mmioOpenW(path, nullptr, MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_READ);
  if (reading.lines.file != nullptr) return true;
  error = GetLastError();
  mmioClose(reading.records.file, 0);
  reading.records.file = nullptr;
  return false;
}

// A reading at its end gives its files back at once: the readings still
// going, and the directories of their files, may need the room.
void stop(ListReading& reading) {
  reading.active = false;
  if (reading.records.file != nullptr) mmioClose(reading.records.file, 0);
  if (reading.lines.file != nullptr) mmioClose(reading.lines.file, 0);
  reading.records.file = nullptr;
  reading.lines.file = nullptr;
}

// The reading's next line and its record; at the end, or out of step (when no
// later record can be trusted to belong to its line), the reading stops.
void advance(ListReading& reading) {
  if (!readListLine(reading.lines, reading.line, kReadLineSize)) {
    stop(reading);
    return;
  }
  if (!readBlockBytes(reading.records, reinterpret_cast<char*>(&reading.record),
                      static_cast<int>(sizeof reading.record)) ||
      reading.record.lineLength != static_cast<ULONGLONG>(std::strlen(reading.line))) {
    reportNothingDeleted(reading.job);
    stop(reading);
  }
}

// The check and deletion of one listed file; one the system could not be
// asked about for want of room is asked again once room is made.
PlatformDeletion deleteIfStill(LPCWSTR listed, const PlatformFileIdentity& identity) {
  for (;;) {
    const PlatformDeletion deletion = platformDeleteIfStill(listed, identity);
    if (deletion.outcome != PlatformDeletionOutcome::unchecked || !platformOutOfRoom(deletion.error) ||
        !platformMakeRoom()) {
      return deletion;
    }
  }
}

void deleteListed(const char* line, const PlatformFileIdentity& identity) {
  WCHAR listed[MAX_PATH];
  if (line[0] == 0 ||
      MultiByteToWideChar(static_cast<UINT>(settings.listCodePage), 0, line, -1, listed, MAX_PATH) == 0) {
    return;
  }
  const PlatformDeletion deletion = deleteIfStill(listed, identity);
  ++(deletion.outcome == PlatformDeletionOutcome::deleted ? nightCounts.deleted : nightCounts.kept);
  switch (deletion.outcome) {
    case PlatformDeletionOutcome::deleted:
      break;
    case PlatformDeletionOutcome::refused:
      ++nightCounts.deletionRefused;
      printConsole(L"\tBehalten (Löschen versagt, Fehlerkode %d): »%s«\n", static_cast<int>(deletion.error),
                   shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::changed:
      printConsole(L"\tBehalten (seit der Suche verändert): »%s«\n", shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::gone:
      printConsole(L"\tBehalten (nicht mehr vorhanden): »%s«\n", shownValue(listed).text);
      break;
    case PlatformDeletionOutcome::unchecked:
      ++nightCounts.notCheckable;
      printConsole(L"\tBehalten (nicht prüfbar, Fehlerkode %d): »%s«\n", static_cast<int>(deletion.error),
                   shownValue(listed).text);
      break;
  }
}

// A reading holds two blocks and a line, and two descriptors while it is
// open: the lists read together are few, and their room serves every group.
constexpr int kListsReadTogether = 32;
ListReading readings[kListsReadTogether];

// How many lists are read together: as many as the list files' share of
// descriptors holds, two for each, and no more than there is room for.
int listsReadTogether() { return std::clamp(platformListFileRoom() / 2, 1, kListsReadTogether); }

// Readings a group gives back when a list cannot be opened for want of room:
// the directories of the files to be deleted are opened beside the lists,
// up to three at a time, and a reading holds two descriptors.
constexpr int kReadingsGivenBack = 2;

// Opens the jobs' readings, as many as there is room for, and gives back how
// many it took (at least one). When a list cannot be opened for want of room,
// it and the readings given back are left to the next group.
int openReadings(PeriodJob* const* jobs, int count) {
  int taken = 0;
  while (taken < count) {
    ListReading& reading = readings[taken];
    reading = ListReading{};
    reading.job = jobs[taken];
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

// Deletes what the jobs' lists name, all lists together in the order the walk
// found the files: a directory's files go one after another, as they lie on
// the disk, not once per period. Gives back how many of the jobs it took.
int deleteListedFiles(PeriodJob* const* jobs, int count) {
  const int taken = openReadings(jobs, count);
  bool any = false;
  for (int i = 0; i < taken; ++i) {
    if (!readings[i].active) reportNothingDeleted(readings[i].job);
    any = any || readings[i].active;
  }
  if (any) flushBeforeFirstCheck();
  for (int i = 0; i < taken; ++i) {
    if (readings[i].active) advance(readings[i]);
  }
  for (;;) {
    ListReading* first = nullptr;
    for (int i = 0; i < taken; ++i) {
      if (readings[i].active && (first == nullptr || readings[i].record.order < first->record.order)) {
        first = &readings[i];
      }
    }
    if (first == nullptr) break;
    deleteListed(first->line, first->record.identity);
    advance(*first);
  }
  return taken;
}

void removeListFiles(const PeriodJob* job) {
  if (!settings.keepListFiles) deleteListFiles(job);
}

}  // namespace

void finishPeriodJob(PeriodJob* job) {
  if (!settings.listMode) return;
  if (deletes(job)) deleteListedFiles(&job, 1);
  removeListFiles(job);
}

void finishPeriodJobs() {
  if (!settings.listMode) return;
  int together = listsReadTogether();
  PeriodJob* group[kListsReadTogether];
  int count = 0;
  PeriodJob* next = jobList;
  for (;;) {
    for (; next != nullptr && count < together; next = next->next) {
      if (deletes(next)) group[count++] = next;
    }
    if (count == 0) break;
    // The jobs a group could not take for want of room begin the next one,
    // and no later group tries for more than there was room for.
    const int taken = deleteListedFiles(group, count);
    if (taken < count) together = taken;
    std::copy(group + taken, group + count, group);
    count -= taken;
  }
  for (PeriodJob* job = jobList; job != nullptr; job = job->next) removeListFiles(job);
}

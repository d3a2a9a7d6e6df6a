#include "collect/list_file.h"

#include <algorithm>
#include <cstring>

#include "collect/file_identity.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

bool archivesFlushed = false;

namespace {

constexpr int kReadLineSize = 520;

// The archives are to be on the disk before the first identity is compared,
// once a pass: a file replaced while the flush runs is still seen as changed.
void flushBeforeFirstCheck() {
  if (archivesFlushed) return;
  platformFlushToDisk();
  archivesFlushed = true;
}

}  // namespace

int listFilePath(const PeriodJob* job, LPWSTR out, int room) {
  if (room < 1) return 0;
  out[0] = 0;
  wnsprintfW(out, room, L"%s" PLATFORM_DIR_SEPARATOR L"%s", listDirectoryPath, job->dateText);
  out[room - 1] = 0;
  return lstrlenW(out);
}

namespace {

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
  WCHAR path[MAX_PATH];
  if (job->identities.state != ListState::none && identityFilePath(job, path, MAX_PATH) != 0) DeleteFileW(path);
  listFilePath(job, path, MAX_PATH);
  DeleteFileW(path);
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
}

void deleteListedFiles(PeriodJob* job) {
  WCHAR path[MAX_PATH];
  WCHAR identityPath[MAX_PATH];
  listFilePath(job, path, MAX_PATH);
  HMMIO identities = nullptr;
  if (job->identities.state == ListState::complete && identityFilePath(job, identityPath, MAX_PATH) != 0) {
    identities = mmioOpenW(identityPath, nullptr, MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_READ);
  }
  HMMIO list = nullptr;
  if (identities != nullptr) list = mmioOpenW(path, nullptr, MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_READ);
  if (list == nullptr) {
    if (identities != nullptr) mmioClose(identities, 0);
    reportNothingDeleted(job);
    return;
  }
  flushBeforeFirstCheck();
  const UINT codePage = static_cast<UINT>(settings.listCodePage);
  // Two blocks of 4 KiB: on the stack, as deletion runs once per job.
  BlockReader lines;
  lines.file = list;
  BlockReader records;
  records.file = identities;
  char line[kReadLineSize];
  while (readListLine(lines, line, kReadLineSize)) {
    IdentityRecord record;
    // Out of step, no later record can be trusted to belong to its line.
    if (!readBlockBytes(records, reinterpret_cast<char*>(&record), static_cast<int>(sizeof record)) ||
        record.lineLength != static_cast<ULONGLONG>(std::strlen(line))) {
      reportNothingDeleted(job);
      break;
    }
    WCHAR listed[MAX_PATH];
    if (line[0] == 0 || MultiByteToWideChar(codePage, 0, line, -1, listed, MAX_PATH) == 0) continue;
    const PlatformDeletion deletion = platformDeleteIfStill(listed, record.identity);
    switch (deletion.outcome) {
      case PlatformDeletionOutcome::deleted:
        break;
      case PlatformDeletionOutcome::refused:
        printConsole(L"\tBehalten (Löschen versagt, Fehlerkode %d): »%s«\n", static_cast<int>(deletion.error),
                     shownValue(listed).text);
        break;
      case PlatformDeletionOutcome::changed:
        printConsole(L"\tBehalten (seit der Suche verändert): »%s«\n", shownValue(listed).text);
        break;
      case PlatformDeletionOutcome::gone:
        printConsole(L"\tBehalten (nicht mehr vorhanden): »%s«\n", shownValue(listed).text);
        break;
    }
  }
  mmioClose(identities, 0);
  mmioClose(list, 0);
}

}  // namespace

void finishPeriodJob(PeriodJob* job) {
  if (!settings.listMode) return;
  // A list that is not this job's own names another period's files.
  if (job->exitCode == 0 && settings.deleteOnSuccess && job->list.state == ListState::complete) {
    deleteListedFiles(job);
  }
  if (settings.keepListFiles) return;
  WCHAR path[MAX_PATH];
  // Not mmioOpenW's MMIO_DELETE: Wine opens the file instead and leaves it behind.
  if (job->identities.state != ListState::none && identityFilePath(job, path, MAX_PATH) != 0) DeleteFileW(path);
  if (job->list.state == ListState::none) return;
  listFilePath(job, path, MAX_PATH);
  DeleteFileW(path);
}

#include "deletion/delete_listed.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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
  bool unreadable;  // no identities to trust from its first line on: told once its group is settled
  ListReader reader;
};

// What all readings of a group may take, blocks and the lists' paths
// included: what a pass of 10,000 periods holds until its deletion leaves
// about this much below 16 MiB. There the lists do not all fit; the rest wait
// for the next group.
constexpr size_t kReadingBudget = 3 * 1024 * 1024;

// A reading's place in the merge: its next file's place in the walk's order
// beside it, so that the heap's comparisons stay in one array.
struct NextFile {
  ULONGLONG order;
  int reading;
};

bool later(const NextFile& a, const NextFile& b) { return a.order > b.order; }

// Without identities to trust, the list's remaining files stay; the admin is told.
void reportNothingDeleted(const ListReading& reading, NightCounts& counts) {
  ++counts.notCheckable;
  printConsole(kKeptListUnreadable, reading.list->dateText);
}

bool openReading(ListReading& reading, int blockSize, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  WCHAR listPath[MAX_PATH];
  const ListToDelete& list = *reading.list;
  return list.pathOf(list.source, listPath, MAX_PATH) != 0 &&
         openListReader(reading.reader, listPath, error, blockSize);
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

// The check and deletion of one listed file, the line as the list holds it;
// one the system could not be asked about for want of room is asked again
// once room is made. False when the line names no path.
bool deleteIfStill(LPCSTR line, const PlatformFileFields& identity, PlatformDeletion& deletion) {
  const auto codePage = static_cast<UINT>(settings.listCodePage);
  for (;;) {
    if (!platformDeleteListedIfStill(codePage, line, identity, sameFile, deletion)) return false;
    if (deletion.outcome != PlatformDeletionOutcome::unchecked || !platformOutOfRoom(deletion.error) ||
        !platformMakeRoom()) {
      return true;
    }
  }
}

// The listed path as the system's text, for what is said about it.
bool listedPath(const ListReader& reader, WCHAR (&listed)[MAX_PATH]) {
  return MultiByteToWideChar(static_cast<UINT>(settings.listCodePage), 0, reader.line, -1, listed, MAX_PATH) != 0;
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

// Most listed files are deleted: their lines are never converted.
void deleteListed(const ListReader& reader, NightCounts& counts) {
  if (reader.line[0] == 0) return;
  const PlatformFileFields& identity = reader.record.identity;
  WCHAR listed[MAX_PATH];
  PlatformDeletion deletion{};
  if (reader.proven) {
    if (!deleteIfStill(reader.line, identity, deletion)) return;
    if (deletion.outcome != PlatformDeletionOutcome::deleted && !listedPath(reader, listed)) return;
  } else {
    if (!listedPath(reader, listed)) return;
    if (stillUnproven(listed, identity, deletion)) {
      ++counts.kept;
      printConsole(kKeptUnproven, shownValue(listed).text);
      return;
    }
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

// Readings a group gives back when a list cannot be opened for want of room:
// the directories of the files to be deleted are opened beside the lists,
// up to three at a time, and a reading holds two descriptors.
constexpr int kReadingsGivenBack = 2;

// The least block of a group: a list of a few dozen files fits it whole.
constexpr int kFittingBlock = 2 * 1024;

// What a reading costs beside its blocks.
constexpr size_t kReadingBytes = sizeof(ListReading) + sizeof(ListToDelete);

// A reading's blocks get what the budget leaves each of the readings that
// the descriptors can hold open, as a power of two from kFittingBlock to
// kReadBlockSize: under a tight limit the blocks are larger, and a list of a
// few files fits them whole, holds no descriptor after, and keeps only its bytes.
int blockSizeFor(int count, int room) {
  const int open = std::clamp(room / 2, 1, std::max(count, 1));
  const size_t share = kReadingBudget / static_cast<size_t>(open);
  int size = kReadBlockSize;
  while (size > kFittingBlock && kReadingBytes + 2 * static_cast<size_t>(size) > share) size /= 2;
  return size;
}

// The group's readings, and the next file of each by the walk's order.
struct Group {
  std::vector<ListReading> readings;
  std::vector<NextFile> heap;
};

// Opens the lists' readings, each read up to its first file at once, as many
// as the budget and the descriptors hold beside what the readings opened
// before still take, and gives back how many it took (at least one). When a
// list cannot be opened for want of room, it and the readings given back are
// left to the next group.
int openReadings(Group& group, const ListToDelete* lists, int count) {
  const int room = platformListFileRoom();
  const int blockSize = blockSizeFor(count, room);
  const size_t most = kReadingBytes + 2 * static_cast<size_t>(blockSize);
  int held = 0;
  size_t used = 0;
  int taken = 0;
  while (taken < count) {
    if (taken > 0 && (held + 2 > room || used + most > kReadingBudget)) break;
    ListReading reading{};
    reading.list = &lists[taken];
    DWORD error = ERROR_SUCCESS;
    reading.active = openReading(reading, blockSize, error);
    if (!reading.active && platformOutOfRoom(error)) {
      if (platformMakeRoom()) continue;
      if (taken > 0) {
        const int kept = std::max(1, taken - kReadingsGivenBack);
        for (int i = kept; i < taken; ++i) stop(group.readings[static_cast<size_t>(i)]);
        group.readings.resize(static_cast<size_t>(kept));
        return kept;
      }
    }
    // Read up to its first file, a list that fits its blocks gives its descriptors back.
    reading.unreadable = !reading.active;
    if (reading.active) {
      const ListedStep step = nextListed(reading.reader);
      if (step != ListedStep::file) {
        reading.unreadable = step == ListedStep::outOfStep;
        stop(reading);
      }
      fitListReader(reading.reader);
    }
    held += listReaderFilesOpen(reading.reader);
    used += kReadingBytes + listReaderBlockBytes(reading.reader);
    group.readings.push_back(reading);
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

int listsReadTogether() { return static_cast<int>(kReadingBudget / kReadingBytes); }

int deleteListedFiles(const ListToDelete* lists, int count, DeletionRun& run, NightCounts& counts) {
  Group group;
  // The readings grow as they are taken: a group may stop well short of the lists offered.
  group.readings.reserve(static_cast<size_t>(std::min(count, 256)));
  platformKeepDirectories(true);
  const int taken = openReadings(group, lists, count);
  group.heap.reserve(static_cast<size_t>(taken));
  for (int i = 0; i < taken; ++i) {
    const ListReading& reading = group.readings[static_cast<size_t>(i)];
    if (reading.unreadable) reportNothingDeleted(reading, counts);
    if (reading.active) group.heap.push_back(NextFile{reading.reader.record.order, i});
  }
  if (!group.heap.empty()) flushBeforeFirstCheck(run);
  std::make_heap(group.heap.begin(), group.heap.end(), later);
  while (!group.heap.empty()) {
    ListReading& first = group.readings[static_cast<size_t>(group.heap.front().reading)];
    deleteListed(first.reader, counts);
    advance(first, counts);
    std::pop_heap(group.heap.begin(), group.heap.end(), later);
    if (first.active) {
      group.heap.back().order = first.reader.record.order;
      std::push_heap(group.heap.begin(), group.heap.end(), later);
    } else {
      group.heap.pop_back();
    }
  }
  platformKeepDirectories(false);
  return taken;
}

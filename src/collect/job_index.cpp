#include "collect/job_index.h"

#include <new>

#include "platform_win32.h"

namespace {

// Key 0 marks a free slot: every period key has a year, so none is 0.
struct Slot {
  DWORD key;
  PeriodJob* job;
};

Slot* slots = nullptr;
DWORD capacity = 0;  // a power of two, or 0
DWORD used = 0;

// Files of one directory tend to share a period: the last hit is asked first.
DWORD lastKey = 0;
PeriodJob* lastJob = nullptr;

// Where a key's run starts in a table of mask + 1 slots.
DWORD homeIn(DWORD key, DWORD mask) { return (key * 2654435761u) & mask; }

DWORD home(DWORD key) { return homeIn(key, capacity - 1); }

void place(Slot* table, DWORD mask, DWORD key, PeriodJob* job) {
  DWORD at = homeIn(key, mask);
  while (table[at].key != 0) at = (at + 1) & mask;
  table[at] = {key, job};
}

}  // namespace

PeriodJob* findIndexedJob(DWORD key) {
  if (key == lastKey && lastJob != nullptr) return lastJob;
  if (capacity == 0) return nullptr;
  for (DWORD at = home(key);; at = (at + 1) & (capacity - 1)) {
    if (slots[at].key == key) {
      lastKey = key;
      lastJob = slots[at].job;
      return lastJob;
    }
    if (slots[at].key == 0) return nullptr;
  }
}

bool reserveIndexedJob() {
  // At most half full, so that a miss ends after a probe or two.
  if (2 * (used + 1) <= capacity) return true;
  const DWORD grown = capacity == 0 ? 64 : 2 * capacity;
  if (grown < capacity) return false;
  Slot* table = new (std::nothrow) Slot[grown]();
  if (table == nullptr) return false;
  for (DWORD i = 0; i < capacity; ++i) {
    if (slots[i].key != 0) place(table, grown - 1, slots[i].key, slots[i].job);
  }
  delete[] slots;
  slots = table;
  capacity = grown;
  return true;
}

void indexJob(DWORD key, PeriodJob* job) {
  place(slots, capacity - 1, key, job);
  ++used;
}

void unindexJob(DWORD key, const PeriodJob* job) {
  if (lastJob == job) {
    lastKey = 0;
    lastJob = nullptr;
  }
  if (capacity == 0) return;
  const DWORD mask = capacity - 1;
  DWORD at = home(key);
  while (slots[at].key != key || slots[at].job != job) {
    if (slots[at].key == 0) return;
    at = (at + 1) & mask;
  }
  // Close the gap so that no later key of the same run is cut off from its home.
  for (DWORD next = (at + 1) & mask; slots[next].key != 0; next = (next + 1) & mask) {
    const DWORD want = home(slots[next].key);
    // Move it back unless its home lies cyclically within (at, next].
    const bool homeBetween = at <= next ? (want > at && want <= next) : (want > at || want <= next);
    if (!homeBetween) {
      slots[at] = slots[next];
      at = next;
    }
  }
  slots[at] = {0, nullptr};
  if (--used == 0) {
    // The pass is over: give the table back.
    delete[] slots;
    slots = nullptr;
    capacity = 0;
  }
}

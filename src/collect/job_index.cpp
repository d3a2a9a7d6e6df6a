#include "collect/job_index.h"

#include <new>

#include "collect/pass_record.h"
#include "platform_win32.h"

namespace {

// Where a key's run starts in a table of mask + 1 slots.
DWORD homeIn(DWORD key, DWORD mask) { return (key * 2654435761u) & mask; }

DWORD home(DWORD key) { return homeIn(key, pass.jobIndex.capacity - 1); }

void place(JobSlot* table, DWORD mask, DWORD key, PeriodJob* job) {
  DWORD at = homeIn(key, mask);
  while (table[at].key != 0) at = (at + 1) & mask;
  table[at] = {key, job};
}

}  // namespace

PeriodJob* findIndexedJob(DWORD key) {
  JobIndex& index = pass.jobIndex;
  if (key == index.lastKey && index.lastJob != nullptr) return index.lastJob;
  if (index.capacity == 0) return nullptr;
  for (DWORD at = home(key);; at = (at + 1) & (index.capacity - 1)) {
    if (index.slots[at].key == key) {
      index.lastKey = key;
      index.lastJob = index.slots[at].job;
      return index.lastJob;
    }
    if (index.slots[at].key == 0) return nullptr;
  }
}

bool reserveIndexedJob() {
  JobIndex& index = pass.jobIndex;
  // At most half full, so that a miss ends after a probe or two.
  if (2 * (index.used + 1) <= index.capacity) return true;
  const DWORD grown = index.capacity == 0 ? 64 : 2 * index.capacity;
  if (grown < index.capacity) return false;
  JobSlot* table = new (std::nothrow) JobSlot[grown]();
  if (table == nullptr) return false;
  for (DWORD i = 0; i < index.capacity; ++i) {
    if (index.slots[i].key != 0) place(table, grown - 1, index.slots[i].key, index.slots[i].job);
  }
  delete[] index.slots;
  index.slots = table;
  index.capacity = grown;
  return true;
}

void indexJob(DWORD key, PeriodJob* job) {
  JobIndex& index = pass.jobIndex;
  place(index.slots, index.capacity - 1, key, job);
  ++index.used;
}

void unindexJob(DWORD key, const PeriodJob* job) {
  JobIndex& index = pass.jobIndex;
  if (index.lastJob == job) {
    index.lastKey = 0;
    index.lastJob = nullptr;
  }
  if (index.capacity == 0) return;
  const DWORD mask = index.capacity - 1;
  DWORD at = home(key);
  while (index.slots[at].key != key || index.slots[at].job != job) {
    if (index.slots[at].key == 0) return;
    at = (at + 1) & mask;
  }
  // Close the gap so that no later key of the same run is cut off from its home.
  for (DWORD next = (at + 1) & mask; index.slots[next].key != 0; next = (next + 1) & mask) {
    const DWORD want = home(index.slots[next].key);
    // Move it back unless its home lies cyclically within (at, next].
    const bool homeBetween = at <= next ? (want > at && want <= next) : (want > at || want <= next);
    if (!homeBetween) {
      index.slots[at] = index.slots[next];
      at = next;
    }
  }
  index.slots[at] = {0, nullptr};
  if (--index.used == 0) {
    // The pass is over: give the table back.
    delete[] index.slots;
    index.slots = nullptr;
    index.capacity = 0;
  }
}

// The index that finds a period's job: every job stays findable while others
// come and go, including runs of keys that collide and wrap around the table.
#include "collect/job_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

DWORD dayKey(int n) {
  return static_cast<DWORD>(1 + n % 28) | static_cast<DWORD>(1 + n / 28 % 12) << 8 | (2000u + n / 336) << 16;
}

TEST(JobIndex, FindsEveryJobWhileOthersAreTakenOut) {
  constexpr int count = 5000;
  std::vector<PeriodJob> jobs(count);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(findIndexedJob(dayKey(i)), nullptr);
    ASSERT_TRUE(reserveIndexedJob());
    indexJob(dayKey(i), &jobs[i]);
  }
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<bool> gone(count, false);
  for (int step = 0; step < count; ++step) {
    const int victim = order[step];
    // Another job's key, or a job that is not the one filed, takes nothing out.
    unindexJob(dayKey(victim), &jobs[(victim + 1) % count]);
    EXPECT_EQ(findIndexedJob(dayKey(victim)), &jobs[victim]);
    unindexJob(dayKey(victim), &jobs[victim]);
    gone[victim] = true;
    EXPECT_EQ(findIndexedJob(dayKey(victim)), nullptr);
    if (step % 97 == 0) {
      for (int i = 0; i < count; ++i) ASSERT_EQ(findIndexedJob(dayKey(i)), gone[i] ? nullptr : &jobs[i]) << i;
    }
  }
  // Emptied, the index starts afresh.
  ASSERT_TRUE(reserveIndexedJob());
  indexJob(dayKey(1), &jobs[1]);
  EXPECT_EQ(findIndexedJob(dayKey(1)), &jobs[1]);
  unindexJob(dayKey(1), &jobs[1]);
  EXPECT_EQ(findIndexedJob(dayKey(1)), nullptr);
}

}  // namespace

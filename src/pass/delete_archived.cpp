#include <algorithm>
#include <vector>

#include "collect/list_file.h"
#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "deletion/delete_listed.h"
#include "pass/pass.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

bool deletes(const PeriodJob* job) {
  return job->exitCode == 0 && settings.deleteOnSuccess && job->list.state == ListState::complete;
}

// The list as deletion reads it: without identities to trust, no path.
int pathToDelete(const void* source, LPWSTR out, int room) {
  const auto* job = static_cast<const PeriodJob*>(source);
  return job->identities.state == ListState::complete ? listFilePath(job, out, room) : 0;
}

void describe(const PeriodJob* job, ListToDelete& list) { list = ListToDelete{job, pathToDelete, job->dateText}; }

}  // namespace

void deleteArchivedFiles(PeriodJob* first, const PeriodJob* stop) {
  if (!settings.listMode) return;
  // Room for the lists of a group, as many as may be read together, and no more than the pass has.
  const int most = listsReadTogether();
  int together = 0;
  for (const PeriodJob* job = first; job != stop && together < most; job = job->next) {
    if (deletes(job)) ++together;
  }
  std::vector<ListToDelete> group(static_cast<size_t>(together));
  int count = 0;
  const PeriodJob* next = first;
  for (;;) {
    for (; next != stop && count < together; next = next->next) {
      if (deletes(next)) describe(next, group[count++]);
    }
    if (count == 0) break;
    // The lists a group could not take for want of room begin the next one;
    // the next group has the descriptors of this one's lists again.
    const int taken = deleteListedFiles(group.data(), count, pass.deletion, pass.counts);
    std::copy(group.begin() + taken, group.begin() + count, group.begin());
    count -= taken;
  }
}

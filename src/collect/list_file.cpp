#include "collect/list_file.h"

#include "collect/pass_record.h"
#include "deletion/identity_record.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

int listFilePath(const PeriodJob* job, LPWSTR out, int room) {
  if (room < 1) return 0;
  out[0] = 0;
  wnsprintfW(out, room, L"%s" PLATFORM_DIR_SEPARATOR L"%s", pass.listDirectory, job->dateText);
  out[room - 1] = 0;
  return lstrlenW(out);
}

int identityFilePath(const PeriodJob* job, LPWSTR out, int room) {
  WCHAR list[MAX_PATH];
  listFilePath(job, list, MAX_PATH);
  return identityPathOf(list, out, room);
}

// Not mmioOpenW's MMIO_DELETE: Wine opens the file instead and leaves it behind.
void removeListFiles(const PeriodJob* job) {
  WCHAR path[MAX_PATH];
  if (job->identities.state != ListState::none && identityFilePath(job, path, MAX_PATH) != 0) DeleteFileW(path);
  if (job->list.state == ListState::none) return;
  WCHAR list[MAX_PATH];
  listFilePath(job, list, MAX_PATH);
  // Our packer's proof of the list, where it left one.
  if (proofPathOf(list, path, MAX_PATH) != 0) DeleteFileW(path);
  DeleteFileW(list);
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
  removeListFiles(job);
  job->identities.state = ListState::none;
  job->list.state = ListState::none;
}

void closeListFiles() {
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) closeListFile(job);
}

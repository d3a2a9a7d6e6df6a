#include "collect/period_job.h"

#include <new>

#include "collect/job_index.h"
#include "collect/list_file.h"
#include "collect/pass_record.h"
#include "deletion/identity_record.h"
#include "periods/date_text.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"

namespace {

DWORD indexKey(const PeriodKey& key) {
  return static_cast<DWORD>(key.day) | static_cast<DWORD>(key.month) << 8 | static_cast<DWORD>(key.year) << 16;
}

// A date text that is no plain file name would put the list somewhere else.
bool isPlainFileName(LPCWSTR name) {
  if (name[0] == 0 || lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) return false;
  for (LPCWSTR c = name; *c != 0; ++c) {
    if (platformIsDirectorySeparator(*c)) return false;
  }
  return true;
}

void createListFile(PeriodJob* job) {
  if (pass.listDirectory[0] == 0 || !isPlainFileName(job->dateText)) return;
  WCHAR path[MAX_PATH];
  const int needed = lstrlenW(pass.listDirectory) + 1 + lstrlenW(job->dateText);
  if (needed > MAX_PATH - 1 || listFilePath(job, path, MAX_PATH) != needed) return;
  constexpr DWORD kCreate = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
  job->list.file = mmioOpenW(path, nullptr, kCreate);
  // Held exclusively, it cannot be taken for another job's list file of the
  // same name, nor that for it. Where nothing is to be deleted, no identities.
  if (job->list.file == nullptr) return;
  job->list.state = ListState::writing;
  if (!settings.deleteOnSuccess) return;
  // Without its identities the list is not whole: the job is not started.
  if (identityFilePath(job, path, MAX_PATH) != 0) job->identities.file = mmioOpenW(path, nullptr, kCreate);
  if (job->identities.file != nullptr) {
    job->identities.state = ListState::writing;
  } else {
    job->list.state = ListState::failed;
  }
}

void write(ListFile& list, const char* bytes, int count) {
  if (mmioWrite(list.file, bytes, count) != count) list.state = ListState::failed;
}

// The new job for the first file of a period.
PeriodJob* createPeriodJob(const PeriodKey& key) {
  PeriodJob* job = new (std::nothrow) PeriodJob{};
  if (job == nullptr) return nullptr;
  job->key = key;
  formatListDate(job->key, job->dateText, kDateTextSize);
  job->fileCount = 0;
  job->byteTotal = 0;
  if (settings.listMode) createListFile(job);
  return job;
}

PeriodJob* jobFor(const PeriodKey& periodKey) {
  const DWORD key = indexKey(periodKey);
  PeriodJob* job = findIndexedJob(key);
  if (job != nullptr) return job;
  // Out of memory: the file stays where it is.
  if (!reserveIndexedJob() || (job = createPeriodJob(periodKey)) == nullptr) return nullptr;
  job->next = pass.jobList;
  pass.jobList = job;
  indexJob(key, job);
  return job;
}

}  // namespace

void addFile(const VisitedFile& file, bool listed) {
  PeriodJob* job = jobFor(file.key);
  if (job == nullptr) return;
  // Counting comes first, in every mode.
  job->fileCount++;
  job->byteTotal += file.size;
  // A list that is not whole will not be used: the rest is not written.
  if (!listed || job->list.state != ListState::writing || job->identities.state == ListState::failed) return;
  write(job->list, file.line.bytes, file.line.length);
  if (job->identities.state != ListState::writing) return;
  IdentityRecord record;
  record.identity = file.identity;
  record.lineLength = static_cast<ULONGLONG>(file.line.pathBytes);
  record.order = ++pass.recordsWritten;
  write(job->identities, reinterpret_cast<const char*>(&record), static_cast<int>(sizeof record));
}

void freePeriodJob(PeriodJob* job) {
  unindexJob(indexKey(job->key), job);
  delete job;
}

void freeJobList() {
  while (pass.jobList != nullptr) {
    PeriodJob* next = pass.jobList->next;
    freePeriodJob(pass.jobList);
    pass.jobList = next;
  }
}

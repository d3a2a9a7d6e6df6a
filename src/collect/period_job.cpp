#include "collect/period_job.h"

#include <new>

#include "collect/file_identity.h"
#include "collect/job_index.h"
#include "collect/list_file.h"
#include "driver/driver_state.h"
#include "periods/date_text.h"
#include "settings/settings.h"

PeriodJob* jobList = nullptr;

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
  if (listDirectoryPath[0] == 0 || !isPlainFileName(job->dateText)) return;
  WCHAR path[MAX_PATH];
  const int needed = lstrlenW(listDirectoryPath) + 1 + lstrlenW(job->dateText);
  if (needed > MAX_PATH - 1 || listFilePath(job, path, MAX_PATH) != needed) return;
  constexpr DWORD kCreate = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
  job->listFile = mmioOpenW(path, nullptr, kCreate);
  job->hasListFile = job->listFile != nullptr ? 1 : 0;
  // Held exclusively, it cannot be taken for another job's list file of the
  // same name, nor that for it. Where nothing is to be deleted, no identities.
  if (job->listFile == nullptr || !settings.deleteOnSuccess) return;
  // Without its identities the list is not whole: the job is not started.
  if (identityFilePath(job, path, MAX_PATH) != 0) job->identityFile = mmioOpenW(path, nullptr, kCreate);
  job->hasIdentityFile = job->identityFile != nullptr ? 1 : 0;
  if (job->identityFile == nullptr) job->writeFailed = 1;
}

void write(PeriodJob* job, HMMIO file, const char* bytes, int count) {
  if (mmioWrite(file, bytes, count) != count) job->writeFailed = 1;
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
  job->next = jobList;
  jobList = job;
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
  if (!listed || job->listFile == nullptr || job->writeFailed) return;
  write(job, job->listFile, file.line.bytes, file.line.length);
  if (job->identityFile == nullptr) return;
  IdentityRecord record;
  record.identity = file.identity;
  record.lineLength = static_cast<ULONGLONG>(file.line.pathBytes);
  write(job, job->identityFile, reinterpret_cast<const char*>(&record), static_cast<int>(sizeof record));
}

void freePeriodJob(PeriodJob* job) {
  unindexJob(indexKey(job->key), job);
  delete job;
}

void freeJobList() {
  while (jobList != nullptr) {
    PeriodJob* next = jobList->next;
    freePeriodJob(jobList);
    jobList = next;
  }
}

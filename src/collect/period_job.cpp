#include "collect/period_job.h"

#include <new>

#include "collect/job_index.h"
#include "collect/list_line.h"
#include "driver/driver_state.h"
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
  WCHAR path[260];
  const int needed = lstrlenW(listDirectoryPath) + 1 + lstrlenW(job->dateText);
  if (needed > 259 || listFilePath(job, path, 260) != needed) return;
  job->listFile = mmioOpenW(path, nullptr, MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE);
  job->hasListFile = job->listFile != nullptr ? 1 : 0;
}

// Counting comes first, in every mode.
void countFile(PeriodJob* job, ULONGLONG size) {
  job->fileCount++;
  job->byteTotal += size;
}

PeriodJob* jobFor(const FILETIME& time) {
  const DWORD key = indexKey(keyFromTime(time));
  PeriodJob* job = findIndexedJob(key);
  if (job != nullptr) return job;
  // Out of memory: the file stays where it is.
  if (!reserveIndexedJob() || (job = createPeriodJob(time)) == nullptr) return nullptr;
  job->next = jobList;
  jobList = job;
  indexJob(key, job);
  return job;
}

}  // namespace

void addFile(LPCWSTR path, const FILETIME& time, ULONGLONG size) {
  PeriodJob* job = jobFor(time);
  if (job != nullptr) recordFile(job, path, size);
}

void addListedFile(const FILETIME& time, ULONGLONG size, const char* line, int lineLength) {
  PeriodJob* job = jobFor(time);
  if (job == nullptr) return;
  countFile(job, size);
  if (job->listFile != nullptr) mmioWrite(job->listFile, line, lineLength);
}

PeriodJob* createPeriodJob(const FILETIME& time) {
  PeriodJob* job = new (std::nothrow) PeriodJob{};
  if (job == nullptr) return nullptr;
  job->key = keyFromTime(time);
  formatListDate(job->key, job->dateText, 32);
  job->fileCount = 0;
  job->byteTotal = 0;
  if (settings.listMode) createListFile(job);
  return job;
}

void recordFile(PeriodJob* job, LPCWSTR path, ULONGLONG size) {
  countFile(job, size);
  if (!settings.listMode) return;
  char line[listLineSize];
  int length = 0;
  if (job->listFile != nullptr && encodeListLine(path, line, length)) mmioWrite(job->listFile, line, length);
}

void freePeriodJob(PeriodJob* job) {
  unindexJob(indexKey(job->key), job);
  delete job;
}

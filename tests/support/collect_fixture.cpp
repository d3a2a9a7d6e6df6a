#include "collect_fixture.h"

#include <algorithm>

#include "collect/list_line.h"
#include "collect/pass_record.h"
#include "collect/walk.h"
#include "pass/pass.h"
#include "platform_support.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

void CollectFixture::SetUp() { useSettings(true); }

void CollectFixture::TearDown() {
  closeAll();
  beginPass();
}

void CollectFixture::reset(bool listMode) {
  closeAll();
  useSettings(listMode);
}

void CollectFixture::useSettings(bool listMode) {
  settings = Settings{};
  settings.pathSeparator = L'/';
  copyText(settings.lineSeparator, L"\n");
  settings.listMode = listMode ? 1 : 0;
  deriveSettings();
  freshPass();
}

void CollectFixture::freshPass() {
  beginPass();
  copyText(pass.listDirectory, settings.listMode ? tree.lists.wstring().c_str() : L"");
}

void CollectFixture::walk() { walkCurrentDirectory(); }

void CollectFixture::add(LPCWSTR path, const TreeDate& date, ULONGLONG size) {
  VisitedFile file;
  file.path = path;
  file.pathLength = lstrlenW(path);
  file.asciiName = nullptr;
  file.nameLength = 0;
  ASSERT_TRUE(keyFromTime(fileTime(date), file.key));
  file.size = size;
  file.identity = {};
  // Its identity as it is now, or one that no file has when it is not there.
  ASSERT_TRUE(collectFile(file, [](VisitedFile& taken) {
    DWORD attributes = 0;
    if (!platformFileIdentity(taken.path, attributes, taken.identity)) {
      taken.identity.size = ~0ULL;
      taken.identity.lastWrite = ~0ULL;
    }
    return true;
  }));
}

std::vector<PeriodJob*> CollectFixture::jobs() const {
  std::vector<PeriodJob*> all;
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) all.push_back(job);
  return all;
}

PeriodJob* CollectFixture::jobOf(const TreeDate& date) const {
  const FILETIME time = fileTime(date);
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) {
    if (keyMatches(job->key, time)) return job;
  }
  return nullptr;
}

FILETIME CollectFixture::fileTime(const TreeDate& date) {
  const SYSTEMTIME broken =
      systemTime(date.year, static_cast<int>(date.month), static_cast<int>(date.day), date.hour, date.minute);
  FILETIME time = {};
  SystemTimeToFileTime(&broken, &time);
  return time;
}

fs::path CollectFixture::listPath(const PeriodJob* job) const {
  WCHAR path[MAX_PATH];
  listFilePath(job, path, MAX_PATH);
  return fs::path(std::wstring(path));
}

std::string CollectFixture::listBytes(PeriodJob* job) const {
  closeListFile(job);
  return TempTree::bytes(listPath(job));
}

std::multiset<std::string> CollectFixture::listLines(PeriodJob* job) const {
  const std::string bytes = listBytes(job);
  std::multiset<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.insert(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) lines.insert("unended: " + bytes.substr(start));
  return lines;
}

void CollectFixture::closeAll() {
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) closeListFile(job);
}

void CollectFixture::finish(PeriodJob* job, DWORD exitCode) {
  closeAll();
  job->exitCode = exitCode;
  deleteArchivedFiles(job, job->next);
  if (settings.listMode && !settings.keepListFiles) removeListFiles(job);
}

// The cost of sorting one file into its job (its period key included), with few and with very many
// periods: finding the job must not grow with their number. Not a test.
#include <chrono>
#include <cstdio>

#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "platform_own.h"
#include "settings/settings.h"

namespace {

FILETIME startOf2000() {
  SYSTEMTIME start = {};
  start.wYear = 2000;
  start.wMonth = 1;
  start.wDay = 1;
  FILETIME time = {};
  SystemTimeToFileTime(&start, &time);
  return time;
}

// Nanoseconds per file for `files` files spread round-robin over `periods` days.
double nanosecondsPerFile(int files, int periods) {
  const FILETIME base = startOf2000();
  const ULONGLONG first = ticksOf(base);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < files; ++i) {
    const ULONGLONG ticks = first + static_cast<ULONGLONG>(i % periods) * kTicksPerDay + 12 * 3600 * 10000000ULL;
    VisitedFile file;
    file.size = 1;
    if (keyFromTime(fileTimeOf(ticks), file.key)) collectFile(file, [](VisitedFile&) { return true; });
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  int jobs = 0;
  for (PeriodJob* job = pass.jobList; job != nullptr; job = job->next) ++jobs;
  freeJobList();
  if (jobs != periods) std::fprintf(stderr, "expected %d jobs, found %d\n", periods, jobs);
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / files;
}

}  // namespace

int main() {
  settings.listMode = 0;
  constexpr int files = 2000000;
  nanosecondsPerFile(files / 10, 30);  // warm up
  const double few = nanosecondsPerFile(files, 30);
  const double many = nanosecondsPerFile(files, 10000);
  std::printf("collectFile, %d files over     30 periods: %7.1f ns per file\n", files, few);
  std::printf("collectFile, %d files over 10,000 periods: %7.1f ns per file\n", files, many);
  std::printf("ratio 10,000 / 30 periods: %.2f\n", many / few);
  return 0;
}

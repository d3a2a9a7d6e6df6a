// Builds a tree of many small files for the benchmark, back-dated over a
// number of past days, without a process per file.
//
//   make_tree DIR FILES DAYS [FILES_PER_DIR]
//
// DIR must not exist yet. Files are sparse (a size but no data), so a million
// of them cost inodes, not disk space. Each day from 1 to DAYS back gets its
// share of the files at a random time of that day; no file falls on today.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Plan {
  std::string root;
  uint64_t files = 0;
  uint64_t days = 0;
  uint64_t filesPerDir = 100;
  uint64_t dirsPerGroup = 100;
  std::vector<time_t> dayStarts;  // index: days back
};

// Deterministic, so that two runs give the same tree.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

bool parseCount(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || value == 0) return false;
  out = value;
  return true;
}

// Local midnight of the day `back` days before today, by the calendar, so a
// change of daylight saving time does not move a file onto another day.
time_t dayStart(uint64_t back) {
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_mday -= static_cast<int>(back);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// Directory `dir` of the tree: root/gNNN/dNNNNN, holding files
// [dir * filesPerDir, ...). Days run round-robin over the file numbers so
// every directory holds many days and every day many directories.
bool makeDirectory(const Plan& plan, uint64_t dir) {
  char path[4096];
  const uint64_t group = dir / plan.dirsPerGroup;
  std::snprintf(path, sizeof path, "%s/g%03llu", plan.root.c_str(), static_cast<unsigned long long>(group));
  const size_t groupLength = std::strlen(path);
  std::snprintf(path + groupLength, sizeof path - groupLength, "/d%05llu", static_cast<unsigned long long>(dir));
  if (mkdir(path, 0755) != 0) return fail(path);
  const int dirFd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fail(path);

  const uint64_t first = dir * plan.filesPerDir;
  const uint64_t last = std::min(plan.files, first + plan.filesPerDir);
  bool ok = true;
  for (uint64_t i = first; i < last && ok; ++i) {
    const uint64_t r = mix(i);
    char name[64];
    // Names of varied length, as real trees have.
    std::snprintf(name, sizeof name, "file_%07llu%.*s.dat", static_cast<unsigned long long>(i),
                  static_cast<int>(r % 12), "_abcdefghijk");
    const int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ok = fail(name);
      break;
    }
    const off_t size = static_cast<off_t>((r >> 8) % 200000);
    if (ftruncate(fd, size) != 0) ok = fail(name);
    const time_t start = plan.dayStarts[1 + i % plan.days];
    timespec times[2];
    times[0].tv_sec = start + static_cast<time_t>((r >> 32) % 86000);
    times[0].tv_nsec = static_cast<long>((r >> 4) % 1000000000);
    times[1] = times[0];
    if (futimens(fd, times) != 0) ok = fail(name);
    close(fd);
  }
  close(dirFd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  if (argc < 4 || argc > 5 || !parseCount(argv[2], plan.files) || !parseCount(argv[3], plan.days) ||
      (argc == 5 && !parseCount(argv[4], plan.filesPerDir))) {
    std::fprintf(stderr, "usage: make_tree DIR FILES DAYS [FILES_PER_DIR]\n");
    return 2;
  }
  plan.root = argv[1];
  if (mkdir(plan.root.c_str(), 0755) != 0) {
    fail(plan.root);
    return 1;
  }

  for (uint64_t back = 0; back <= plan.days; ++back) plan.dayStarts.push_back(dayStart(back));
  const uint64_t dirs = (plan.files + plan.filesPerDir - 1) / plan.filesPerDir;
  std::atomic<uint64_t> nextDir{0};
  std::atomic<bool> ok{true};
  for (uint64_t group = 0; group * plan.dirsPerGroup < dirs; ++group) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/g%03llu", plan.root.c_str(), static_cast<unsigned long long>(group));
    if (mkdir(path, 0755) != 0) {
      fail(path);
      return 1;
    }
  }
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (uint64_t dir = nextDir++; dir < dirs && ok; dir = nextDir++) {
        if (!makeDirectory(plan, dir)) ok = false;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (!ok) return 1;
  std::printf("%llu files in %llu directories over %llu days under %s\n", static_cast<unsigned long long>(plan.files),
              static_cast<unsigned long long>(dirs), static_cast<unsigned long long>(plan.days), plan.root.c_str());
  return 0;
}

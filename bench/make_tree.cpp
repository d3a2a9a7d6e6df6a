// Builds a tree of many small files for the benchmark, back-dated over a
// number of past days, without a process per file.
//
//   make_tree DIR FILES DAYS [FILES_PER_DIR] [--content]
//
// DIR must not exist yet. Files are sparse (a size but no data), so a million
// of them cost inodes, not disk space. With --content they hold real bytes
// for archivers to read and compress: nine in ten log-like text (up to 20 KiB,
// compressing as logs do), one in ten random bytes (up to 48 KiB) that no
// compressor shrinks; 100,000 of them take about 1.2 GB. Each day from 1 to DAYS back gets its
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
  bool content = false;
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

// A log as services write it: rising times within its day, a few hosts and
// services, messages from a handful of patterns with varying numbers.
void logText(uint64_t seed, time_t day, size_t size, std::string& out) {
  static const char* const kHosts[] = {"web-01", "web-02", "web-07", "db-03", "cache-1", "batch-4", "gw-2", "mail-1"};
  static const char* const kServices[] = {"nginx", "sshd", "postgres", "cron", "app", "kernel", "postfix/smtpd"};
  static const char* const kPaths[] = {"/api/v2/orders", "/api/v2/users",         "/static/app.js", "/login",
                                       "/health",        "/api/v1/reports/daily", "/img/logo.png"};
  static const char* const kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
  out.clear();
  uint64_t state = seed;
  long second = static_cast<long>(mix(seed) % 3600);
  char line[512];
  while (out.size() < size) {
    const uint64_t r = mix(state++);
    second += static_cast<long>(r % 7);
    const time_t at = day + second % 86400;
    tm local{};
    localtime_r(&at, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const unsigned micros = static_cast<unsigned>((r >> 8) % 1000000);
    const char* host = kHosts[(r >> 12) % 8];
    const char* service = kServices[(r >> 16) % 7];
    const unsigned pid = 1000 + static_cast<unsigned>((r >> 20) % 400);
    // Few clients, round numbers: logs repeat themselves, which is what compressors live on.
    const unsigned client = static_cast<unsigned>((r >> 32) % 24);
    const char* level = kLevels[(r >> 37) % 6];
    int n = 0;
    switch ((r >> 28) % 4) {
      case 0:
        n = std::snprintf(line, sizeof line,
                          "%s.%03u %s %s[%u]: 10.0.%u.%u - - \"GET %s/%u HTTP/1.1\" %u %u \"-\" \"curl/8.5.0\"\n",
                          stamp, micros / 1000, host, service, pid, client / 8, 10 + client, kPaths[(r >> 40) % 7],
                          static_cast<unsigned>((r >> 44) % 200), (r >> 53) % 8 == 0 ? 404u : 200u,
                          512u * static_cast<unsigned>((r >> 48) % 16));
        break;
      case 1:
        n = std::snprintf(line, sizeof line, "%s.%03u %s %s[%u]: %s session opened for user u%03u by (uid=0)\n", stamp,
                          micros / 1000, host, service, pid, level, client);
        break;
      case 2:
        n = std::snprintf(line, sizeof line, "%s.%03u %s %s[%u]: %s job %u finished in %u ms, %u00 rows\n", stamp,
                          micros / 1000, host, service, pid, level, static_cast<unsigned>((r >> 40) % 50),
                          10 * static_cast<unsigned>((r >> 44) % 100), static_cast<unsigned>((r >> 52) % 30));
        break;
      default:
        n = std::snprintf(line, sizeof line, "%s.%03u %s %s[%u]: %s connection from 192.168.1.%u closed\n", stamp,
                          micros / 1000, host, service, pid, level, 10 + client);
        break;
    }
    out.append(line, static_cast<size_t>(std::max(n, 0)));
  }
  out.resize(size);
}

void randomBytes(uint64_t seed, size_t size, std::string& out) {
  out.resize(size);
  for (size_t at = 0; at < size; at += 8) {
    const uint64_t r = mix(seed + at);
    std::memcpy(out.data() + at, &r, std::min<size_t>(8, size - at));
  }
}

bool writeAll(int fd, const std::string& data) {
  for (size_t at = 0; at < data.size();) {
    const ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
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
  std::string data;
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
    const time_t start = plan.dayStarts[1 + i % plan.days];
    if (!plan.content) {
      const off_t size = static_cast<off_t>((r >> 8) % 200000);
      if (ftruncate(fd, size) != 0) ok = fail(name);
    } else if (r % 10 == 0) {
      randomBytes(r, static_cast<size_t>((r >> 8) % 49152), data);
      if (!writeAll(fd, data)) ok = fail(name);
    } else {
      logText(r, start, 200 + static_cast<size_t>((r >> 8) % 20280), data);
      if (!writeAll(fd, data)) ok = fail(name);
    }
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
  if (argc > 4 && std::strcmp(argv[argc - 1], "--content") == 0) {
    plan.content = true;
    --argc;
  }
  if (argc < 4 || argc > 5 || !parseCount(argv[2], plan.files) || !parseCount(argv[3], plan.days) ||
      (argc == 5 && !parseCount(argv[4], plan.filesPerDir))) {
    std::fprintf(stderr, "usage: make_tree DIR FILES DAYS [FILES_PER_DIR] [--content]\n");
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

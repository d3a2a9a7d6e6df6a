// The floors of the probe and of deletion: what the system calls alone cost.
//
//   floor_files walk     one status call per file relative to its open directory
//   floor_files probe    that, and per file an open, a read lease asked for and
//                        given back, and a close
//   floor_files delete   the files' names gathered first (not timed), then per
//                        file a status call and an unlink relative to its open
//                        directory, each directory opened once
//
// Run in the tree; prints the seconds of the timed part. delete empties the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Mode { Walk, Probe, Delete };
Mode mode = Mode::Walk;

struct Directory {
  std::string path;
  std::vector<std::string> files;
};
std::vector<Directory> gathered;

void probe(int directory, const char* name) {
  const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
#if defined(F_SETLEASE)
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
#endif
  close(fd);
}

void walk(int directory, const std::string& path) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) return;
  Directory* here = nullptr;
  if (mode == Mode::Delete) {
    gathered.push_back({path, {}});
    here = &gathered.back();
  }
  std::vector<std::string> subdirectories;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (entry->d_type == DT_DIR) {
      subdirectories.emplace_back(name);
      continue;
    }
    if (mode == Mode::Delete) {
      here->files.emplace_back(name);
      continue;
    }
    struct stat status;
    if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (mode == Mode::Probe && S_ISREG(status.st_mode)) probe(dirfd(listing), name);
  }
  for (const std::string& name : subdirectories) {
    const int sub = openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) walk(sub, path + name + "/");
  }
  closedir(listing);
}

void deleteGathered() {
  for (const Directory& directory : gathered) {
    const int fd = open(directory.path.empty() ? "." : directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    for (const std::string& name : directory.files) {
      struct stat status;
      if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) unlinkat(fd, name.c_str(), 0);
    }
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  if (what == "probe") {
    mode = Mode::Probe;
  } else if (what == "delete") {
    mode = Mode::Delete;
  } else if (what != "walk") {
    std::fprintf(stderr, "usage: floor_files walk|probe|delete\n");
    return 2;
  }
  std::signal(SIGIO, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  walk(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "");
  auto timedFrom = start;
  if (mode == Mode::Delete) {
    timedFrom = std::chrono::steady_clock::now();
    deleteGathered();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - timedFrom;
  std::printf("%.6f\n", seconds.count());
  return 0;
}

// The floor a pass is measured against: the least a walker can do and still
// sort a tree into day lists. One readdir pass per directory, one status call
// per file relative to the open directory, a 64 KiB buffer per day; no filter,
// no wide characters, no list rules, no packers.
//
//   floor_walk LISTDIR    (run in the tree; writes LISTDIR/<day>, then removes them)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct DayList {
  int fd = -1;
  std::string path;
  std::vector<char> pending;
};

std::string listDirectory;
std::unordered_map<long, DayList> days;

void add(long day, const char* line, size_t length) {
  DayList& list = days[day];
  if (list.fd < 0) {
    list.path = listDirectory + "/" + std::to_string(day);
    list.fd = open(list.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    list.pending.reserve(65536);
  }
  if (list.pending.size() + length > 65536) {
    if (write(list.fd, list.pending.data(), list.pending.size()) < 0) std::perror("write");
    list.pending.clear();
  }
  list.pending.insert(list.pending.end(), line, line + length);
}

void walk(int directory, char* path, size_t prefix) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const size_t length = std::strlen(name);
    if (prefix + length + 2 > 4096) continue;
    std::memcpy(path + prefix, name, length);
    if (entry->d_type == DT_DIR) {
      path[prefix + length] = '/';
      const int sub = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, path, prefix + length + 1);
      continue;
    }
    struct stat status;
    if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    path[prefix + length] = '\n';
    add(static_cast<long>(status.st_mtime / 86400), path, prefix + length + 1);
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_walk LISTDIR\n");
    return 2;
  }
  listDirectory = argv[1];
  static char path[4096];
  walk(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), path, 0);
  for (auto& [day, list] : days) {
    if (write(list.fd, list.pending.data(), list.pending.size()) < 0) std::perror("write");
    close(list.fd);
    unlink(list.path.c_str());
  }
  return 0;
}

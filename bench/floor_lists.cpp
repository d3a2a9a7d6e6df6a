// What reading a pass's lists back costs by itself, beside the deletion floor:
//
//   floor_lists DIR LISTS LINES LINE_BYTES
//
// Writes LISTS list files of LINES lines of LINE_BYTES bytes, each with its
// identity file (56 bytes a line), into DIR and flushes them (not timed); then
// per list a failed open of its proof, an open, a read to the end and a close
// of the identity file and of the list file. Prints the seconds of that part
// and removes the files.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordBytes = 56;

bool writeFile(const std::string& path, const std::vector<char>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && whole;
}

void readWhole(const std::string& path, std::vector<char>& block) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) std::exit(1);
  while (read(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: floor_lists DIR LISTS LINES LINE_BYTES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long lists = std::atol(argv[2]);
  const long lines = std::atol(argv[3]);
  const long lineBytes = std::atol(argv[4]);
  std::vector<char> list;
  for (long i = 0; i < lines; ++i) {
    list.insert(list.end(), static_cast<size_t>(lineBytes), 'a');
    list.push_back('\n');
  }
  const std::vector<char> records(static_cast<size_t>(lines) * kRecordBytes, 'r');
  std::vector<std::string> names;
  for (long i = 0; i < lists; ++i) {
    names.push_back(dir + "/" + std::to_string(100000 + i));
    if (!writeFile(names.back(), list) || !writeFile(names.back() + ".ident", records)) return 1;
  }
  sync();
  std::vector<char> block(16 * 1024);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    const int proof = open((name + ".proof").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (proof >= 0) close(proof);
    readWhole(name + ".ident", block);
    readWhole(name, block);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  for (const std::string& name : names) {
    unlink(name.c_str());
    unlink((name + ".ident").c_str());
  }
  return 0;
}

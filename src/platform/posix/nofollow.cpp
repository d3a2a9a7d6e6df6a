// Relative paths name entries of the tree being archived. Anyone who may write
// in that tree could swap a directory for a symbolic link between the walk and
// a deletion; resolving such paths without following links in their directory
// parts keeps every operation inside the tree.
#include "nofollow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"

int posix::openParentNoFollow(const std::string& path, std::string& leaf) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (path[0] == '/') {
    const size_t slash = path.rfind('/');
    leaf = path.substr(slash + 1);
    return open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      leaf = path.substr(start);
      return fd;
    }
    if (slash > start && fd >= 0) {
      const std::string part = path.substr(start, slash - start);
      const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int saved = errno;
      close(fd);
      errno = saved;
      fd = next;
    }
    if (fd < 0) return -1;
    start = slash + 1;
  }
}

namespace {

// The directories along the last relative path asked for, "." first: entry i
// was opened from entry i - 1 by the name names[i], never through a link.
struct DirectoryChain {
  std::vector<int> fds;
  std::vector<std::string> names;
  int keepers = 0;
  // A directory reached without the chain, for want of descriptors; closed at the next call.
  int loose = -1;
};

DirectoryChain chain;

void closeFrom(size_t depth) {
  while (chain.fds.size() > depth) {
    close(chain.fds.back());
    chain.fds.pop_back();
    chain.names.pop_back();
  }
}

void closeLoose() {
  if (chain.loose >= 0) close(chain.loose);
  chain.loose = -1;
}

// The chain would take more descriptors than the process has: the path is
// opened part by part, holding two at a time, as without a chain.
int looseParent(std::string_view path, size_t& leafStart) {
  closeFrom(1);
  std::string leaf;
  chain.loose = posix::openParentNoFollow(std::string(path), leaf);
  leafStart = path.size() - leaf.size();
  return chain.loose;
}

}  // namespace

int posix::chainedParent(std::string_view path, size_t& leafStart) {
  closeLoose();
  if (chain.fds.empty()) {
    const int dot = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dot < 0) return -1;
    chain.fds.push_back(dot);
    chain.names.emplace_back();
  }
  size_t depth = 0;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
    if (slash == start) continue;
    const std::string_view part(path.data() + start, slash - start);
    ++depth;
    if (depth < chain.fds.size() && chain.names[depth] == part) continue;
    // Another directory from here on: what lies below the old one is of no use.
    closeFrom(depth);
    std::string name(part);
    const int next = openat(chain.fds[depth - 1], name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == EMFILE || errno == ENFILE) return looseParent(path, leafStart);
      return -1;
    }
    chain.fds.push_back(next);
    chain.names.push_back(std::move(name));
  }
  leafStart = start;
  return chain.fds[depth];
}

void posix::keepDirectoryChain(bool keep) {
  chain.keepers += keep ? 1 : -1;
  if (chain.keepers <= 0) {
    chain.keepers = 0;
    closeFrom(0);
  }
}

void posix::doneWithDirectoryChain() {
  closeLoose();
  if (chain.keepers == 0) closeFrom(0);
}

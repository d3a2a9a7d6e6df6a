// Relative paths name entries of the tree being archived. Anyone who may write
// in that tree could swap a directory for a symbolic link between the walk and
// a deletion; resolving such paths without following links in their directory
// parts keeps every operation inside the tree.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "objects.h"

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

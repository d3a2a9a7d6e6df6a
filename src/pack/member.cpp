/*
 * Helpers for reading and comparing members: one fills a buffer from a source that may return
 * short reads, the others bring list paths and member names to one spelling.
 */
#include "pack/member.h"

size_t pack::readFully(ByteSource& source, char* bytes, size_t count, bool& failed) {
  size_t done = 0;
  failed = false;
  while (done < count) {
    size_t got = 0;
    if (!source.read(bytes + done, count - done, got)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::string pack::comparable(const std::string& name) {
  size_t start = 0;
  // "././/a" becomes "a"; "../a" does not begin with "./" and stays.
  while (name.compare(start, 2, "./") == 0) {
    start += 2;
    while (start < name.size() && name[start] == '/') ++start;
  }
  return name.substr(start);
}

std::string pack::memberNameOf(const std::string& path) {
  std::string name = path;
  if (platformPackWindowsStyle()) {
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
  }
  return comparable(name);
}

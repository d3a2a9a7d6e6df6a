/* Preloaded into the program (LD_PRELOAD) to make one kind of file meet a full disk: every
   write() to a file whose path ends in TAGESBUND_TEST_FULL_SUFFIX fails with ENOSPC, as on
   a file system without a free block; other files are written as usual.
   Built by tests/CMakeLists.txt for the native runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int meetsFullDisk(int fd) {
  const char* suffix = getenv("TAGESBUND_TEST_FULL_SUFFIX");
  if (suffix == NULL || suffix[0] == 0) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return 0;
  path[length] = 0;
  const size_t wanted = strlen(suffix);
  return (size_t)length >= wanted && strcmp(path + length - wanted, suffix) == 0;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (count > 0 && meetsFullDisk(fd)) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t (*real)(int, const void*, size_t) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, count);
}

/* Preloaded into the program (LD_PRELOAD) to hold it between a refused tree lock and its
   search for the holder, so that the holder can let go in between. When flock() with
   LOCK_NB is refused (EWOULDBLOCK) and TAGESBUND_TEST_LOCK_REFUSED names a file, the
   hook creates that file and waits until the file named in TAGESBUND_TEST_LOCK_GO exists;
   then it returns the refusal. Built by tests/CMakeLists.txt for the native runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

static void holdAfterRefusal(void) {
  const char* refused = getenv("TAGESBUND_TEST_LOCK_REFUSED");
  const char* go = getenv("TAGESBUND_TEST_LOCK_GO");
  if (refused == NULL || go == NULL || refused[0] == 0 || go[0] == 0) return;
  const int mark = open(refused, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark >= 0) close(mark);
  const struct timespec pause = {0, 10 * 1000 * 1000};
  while (access(go, F_OK) != 0) nanosleep(&pause, NULL);
}

int flock(int fd, int operation) {
  int (*real)(int, int) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "flock");
  const int result = real(fd, operation);
  if (result != 0 && errno == EWOULDBLOCK && (operation & LOCK_NB) != 0) {
    holdAfterRefusal();
    errno = EWOULDBLOCK;
  }
  return result;
}

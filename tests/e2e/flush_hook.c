/* Preloaded into the program (LD_PRELOAD) to make the flush of the archives slow and let
   something happen while it runs. Before each sync() or syncfs() it runs the shell command
   in TAGESBUND_TEST_ON_FLUSH, if set, and sleeps TAGESBUND_TEST_FLUSH_DELAY seconds (may
   be fractional), if set; then it flushes for real. The command runs without the preload
   and without these two variables, so that a sync of its own is a plain one.
   Built by tests/CMakeLists.txt for the native runs; see flush_hook.py. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int passedOn(const char* entry) {
  static const char* const dropped[] = {"LD_PRELOAD=", "TAGESBUND_TEST_ON_FLUSH=", "TAGESBUND_TEST_FLUSH_DELAY="};
  for (size_t i = 0; i < sizeof dropped / sizeof dropped[0]; ++i) {
    if (strncmp(entry, dropped[i], strlen(dropped[i])) == 0) return 0;
  }
  return 1;
}

static void runCommand(const char* command) {
  size_t count = 0;
  while (environ[count] != NULL) ++count;
  /* Made before the fork: the program may have threads, and the child only calls execve. */
  char** env = malloc((count + 1) * sizeof *env);
  if (env == NULL) return;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (passedOn(environ[i])) env[kept++] = environ[i];
  }
  env[kept] = NULL;
  char* const argv[] = {"sh", "-c", (char*)command, NULL};
  const pid_t child = fork();
  if (child == 0) {
    execve("/bin/sh", argv, env);
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  free(env);
}

static void sleepSeconds(const char* text) {
  const double seconds = strtod(text, NULL);
  if (!(seconds > 0)) return;
  struct timespec left;
  left.tv_sec = (time_t)seconds;
  left.tv_nsec = (long)((seconds - (double)left.tv_sec) * 1e9);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static void beforeFlush(void) {
  const int saved = errno;
  const char* command = getenv("TAGESBUND_TEST_ON_FLUSH");
  if (command != NULL && command[0] != 0) runCommand(command);
  const char* delay = getenv("TAGESBUND_TEST_FLUSH_DELAY");
  if (delay != NULL) sleepSeconds(delay);
  errno = saved;
}

void sync(void) {
  beforeFlush();
  void (*real)(void) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "sync");
  if (real != NULL) real();
}

int syncfs(int fd) {
  beforeFlush();
  int (*real)(int) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "syncfs");
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

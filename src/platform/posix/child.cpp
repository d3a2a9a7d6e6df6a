// Child processes started as programs afresh, for the packers and for our packer's archivers.
#include "child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

namespace {

// Runs in the child between vfork and exec, on our memory: system calls on
// its own stack frames only (errno aside, which we read only after a failed
// vfork). It says in `report` that it ran and, should the exec fail, why;
// through `errorPipe` too where that is open.
[[noreturn]] void becomeChild(const char* program, char* const* argv, const ChildSetup& setup, pid_t parent,
                              volatile int* report, int errorPipe) {
  report[0] = 1;
  if (setup.endsWithUs) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setup.ownSession) setsid();
  if (setup.nullInput) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      if (null != STDIN_FILENO) close(null);
    }
  } else if (setup.input >= 0) {
    dup2(setup.input, STDIN_FILENO);
  }
  if (setup.output >= 0) dup2(setup.output, STDOUT_FILENO);
  if (setup.idle) {
    setpriority(PRIO_PROCESS, 0, 19);
#if defined(SCHED_IDLE)
    struct sched_param param {};
    sched_setscheduler(0, SCHED_IDLE, &param);
#endif
#if defined(SYS_ioprio_set)
    // Windows' idle class lowers the disk priority too: the idle I/O class
    // (class 3 in the top bits, no level), for this process alone (who 1).
    constexpr int kIoprioWhoProcess = 1;
    constexpr int kIoprioIdle = 3 << 13;
    syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
#endif
  }
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  if (setup.closeOthers) {
    const unsigned kept = setup.inherited >= 3 ? static_cast<unsigned>(setup.inherited) : ~0u;
    if (kept > 3u) syscall(SYS_close_range, 3u, kept - 1u, CLOSE_RANGE_CLOEXEC);
    if (kept != ~0u) syscall(SYS_close_range, kept + 1u, ~0u, CLOSE_RANGE_CLOEXEC);
  }
#endif
  if (setup.inherited >= 0) fcntl(setup.inherited, F_SETFD, 0);
  execv(program, argv);
  const int error = errno;
  report[1] = error;
  if (errorPipe >= 0) {
    ssize_t written;
    do {
      written = write(errorPipe, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
  }
  _exit(127);
}

// Whether vfork gives the child our memory, as the kernel does; an emulator
// may fork instead, and then a failed exec is told only through a pipe.
enum class SharedMemory { unknown, yes, no };
SharedMemory sharedMemory = SharedMemory::unknown;

// The errno of a failed exec, from the pipe; 0 when it closed empty at the exec.
int readExecError(int fromChild) {
  int error = 0;
  ssize_t got;
  do {
    got = read(fromChild, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

int startChild(const char* program, char* const* argv, const ChildSetup& setup, pid_t& child) {
  // A pipe only until the child is seen to share our memory: two system calls
  // and two closes fewer for every later child of thousands.
  int pipeEnds[2] = {-1, -1};
  if (sharedMemory != SharedMemory::yes && pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;
  volatile int report[2] = {0, 0};
  const pid_t parent = setup.endsWithUs ? getpid() : 0;
  // The child shares our memory until its exec instead of copying our page
  // tables: a pass may start thousands of packers. It only makes system calls
  // on its own stack frames, and we stay stopped until it has exec'd or ended.
  child = vfork();
  if (child < 0) {
    const int error = errno;
    if (pipeEnds[0] >= 0) {
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    return error;
  }
  if (child == 0) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    becomeChild(program, argv, setup, parent, report, pipeEnds[1]);
  }
  int error = report[1];
  if (pipeEnds[0] >= 0) {
    close(pipeEnds[1]);
    error = readExecError(pipeEnds[0]);
    close(pipeEnds[0]);
    sharedMemory = report[0] != 0 ? SharedMemory::yes : SharedMemory::no;
  }
  if (error != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

}  // namespace posix

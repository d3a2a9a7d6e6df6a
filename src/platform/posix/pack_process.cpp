// The packer's archivers on POSIX: found on PATH, started on pipes, ended with us.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform_pack.h"

bool platformPackFindProgram(const std::string& name, std::string& path) {
  if (name.find('/') != std::string::npos) {
    if (name[0] != '/') return false;
    path = name;
    return access(path.c_str(), X_OK) == 0;
  }
  const char* env = getenv("PATH");
  const std::string search = env != nullptr ? env : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string entry = search.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would run a program from the tree being archived.
    if (entry.empty() || entry[0] != '/') continue;
    const std::string candidate = entry + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      path = candidate;
      return true;
    }
  }
  errno = ENOENT;
  return false;
}

std::string platformPackProgramPlaces(const std::string&) { return "im Suchpfad PATH"; }

bool platformPackPipe(PackHandle& readEnd, PackHandle& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd = ends[0];
  writeEnd = ends[1];
  return true;
}

bool platformPackStart(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
                       PackHandle output, PackChild& child) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int saved = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    errno = saved;
    return false;
  }
  if (pid == 0) {
    // An archiver of a killed run must not write on beside the next one.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (input != kNoPackHandle) dup2(static_cast<int>(input), STDIN_FILENO);
    if (output != kNoPackHandle) dup2(static_cast<int>(output), STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    const int error = errno;
    ssize_t written;
    do {
      written = write(errorPipe[1], &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    _exit(127);
  }
  close(errorPipe[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    waitpid(pid, nullptr, 0);
    errno = error;
    return false;
  }
  child.id = pid;
  return true;
}

int platformPackWait(PackChild& child) {
  if (child.id < 0) return 255;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(child.id), &status, 0);
  } while (result < 0 && errno == EINTR);
  child.id = -1;
  if (result < 0) return 255;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// The packer's archivers on POSIX: found on PATH, started on pipes, ended with us.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "child.h"
#include "platform_pack.h"

bool platformPackFindProgram(const std::string& name, std::string& path) {
  if (name.find('/') != std::string::npos) {
    // A name with a slash is taken only as an absolute path: "bin/zip" would depend on the current
    // directory.
    if (name[0] != '/') return false;
    path = name;
    return access(path.c_str(), X_OK) == 0;
  }
  const char* env = getenv("PATH");
  const std::string search = env != nullptr ? env : "/usr/bin:/bin";
  size_t start = 0;
  // With "<=", an empty entry after a trailing ':' still gets its turn; `start` then passes the
  // size and ends the loop.
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string entry = search.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would run a program from the tree being archived.
    if (entry.empty() || entry[0] != '/') continue;
    const std::string candidate = entry + "/" + name;
    struct stat st {};
    // X_OK also holds for directories that may be searched, hence the test for a regular file.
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
  // Without O_CLOEXEC a started program would inherit both ends, and a write end held there would
  // keep the reader from ever seeing the end of the data.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd = ends[0];
  writeEnd = ends[1];
  return true;
}

bool platformPackStart(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
                       PackHandle output, PackChild& child) {
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, and nothing is put in front: arguments[0] becomes
  // the program's argv[0].
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix::ChildSetup setup;
  setup.input = static_cast<int>(input);
  setup.output = static_cast<int>(output);
  // An archiver of a killed run must not write on beside the next one.
  setup.endsWithUs = true;
  pid_t pid = -1;
  const int error = posix::startChild(program.c_str(), argv.data(), setup, pid);
  if (error != 0) {
    // startChild returns its error as a number; it goes to errno, where platformPackError reads
    // it.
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
  // Once waited for, the id may be given to another process, so it is forgotten and a second call
  // returns 255.
  child.id = -1;
  if (result < 0) return 255;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signal is told as shells do: an archiver ended by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

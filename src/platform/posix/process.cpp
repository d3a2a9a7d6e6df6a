// Child processes: starting a packer, waiting for it and reading its exit code.
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "child.h"
#include "internal.h"
#include "tree_lock.h"

namespace {

// Children whose handle was closed before they ended; reaped on later calls
// so that they do not linger as zombies.
std::vector<pid_t>& orphans() {
  static std::vector<pid_t> list;
  return list;
}

// Where the platform has no exit code to give (someone else reaped the child).
constexpr DWORD kUnknownExitCode = 255;

DWORD exitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return kUnknownExitCode;
}

struct ProcessObject;

// The children started here whose end has not been taken yet: a wait learns
// which child ended and finds its object here.
std::vector<ProcessObject*>& unended() {
  static std::vector<ProcessObject*> list;
  return list;
}

void forget(ProcessObject* object) {
  std::vector<ProcessObject*>& list = unended();
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

struct ProcessObject final : posix::KernelObject {
  static constexpr Kind kKind = Kind::Process;
  explicit ProcessObject(pid_t child) : KernelObject(kKind), pid(child) { unended().push_back(this); }
  ~ProcessObject() override {
    if (!ended) {
      forget(this);
      orphans().push_back(pid);
    }
  }

  // Records the child's end if it has come; true once it has.
  bool poll() {
    if (ended) return true;
    int status = 0;
    pid_t result;
    do {
      result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
      ended = true;
      exitCode = exitCodeFromStatus(status);
    } else if (result < 0) {
      ended = true;
      exitCode = kUnknownExitCode;
    }
    if (ended) forget(this);
    return ended;
  }

  pid_t pid;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
};

void reapOrphans() {
  std::vector<pid_t>& list = orphans();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](pid_t pid) {
                              const pid_t result = waitpid(pid, nullptr, WNOHANG);
                              return result == pid || (result < 0 && errno != EINTR);
                            }),
             list.end());
}

// The program search of execvp, done before the fork so that the child only
// has to exec. Only absolute directories of PATH are searched: an empty or
// relative entry would run a program from the tree being archived. One status
// call per entry that lacks the program: a pass may start thousands of packers.
bool searchProgram(const std::string& name, std::string& path, int& error) {
  if (name.empty()) {
    error = ENOENT;
    return false;
  }
  if (name.find('/') != std::string::npos) {
    path = name;
    return true;
  }
  std::string search;
  if (const char* env = getenv("PATH")) {
    search = env;
  } else {
    search = "/bin:/usr/bin";
  }
  error = ENOENT;
  size_t start = 0;
  std::string candidate;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const size_t from = start;
    start = end + 1;
    if (end == from || search[from] != '/') continue;
    candidate.assign(search, from, end - from);
    candidate += '/';
    candidate += name;
    struct stat info;
    if (stat(candidate.c_str(), &info) != 0) {
      // A directory we may not search may hold it: as execvp, report the refusal.
      if (errno == EACCES) error = EACCES;
      continue;
    }
    if (S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      path = candidate;
      return true;
    }
    error = EACCES;
  }
  return false;
}

// The programs found since the pass's launches began: the same name gives the
// same program for every packer of a pass, and PATH is searched once for it.
struct FoundProgram {
  std::string name;
  std::string path;
};
std::vector<FoundProgram>& foundPrograms() {
  static std::vector<FoundProgram> found;
  return found;
}

bool findProgram(const std::string& name, std::string& path, int& error) {
  for (const FoundProgram& found : foundPrograms()) {
    if (found.name == name) {
      path = found.path;
      return true;
    }
  }
  if (!searchProgram(name, path, error)) return false;
  foundPrograms().push_back(FoundProgram{name, path});
  return true;
}

struct Launch {
  std::string program;
  std::vector<std::string> words;
  bool idle = false;
  int inherited = -1;  // the one descriptor beyond the standard three that the packer keeps
};

// Starts the child; 0 when it runs, else the errno of its failed start.
int spawn(const Launch& launch, pid_t& child) {
  std::vector<char*> argv;
  for (const std::string& word : launch.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The packer inherits no handle of ours beyond the standard three and, when asked, the tree's lock; its input is
  // none of ours.
  posix::ChildSetup setup;
  setup.nullInput = true;
  setup.ownSession = true;
  setup.idle = launch.idle;
  setup.closeOthers = true;
  setup.inherited = launch.inherited;
  return posix::startChild(launch.program.c_str(), argv.data(), setup, child);
}

// Takes the end of `pid`, which a wait saw: one of ours, or one whose handle
// was closed. False for a child that is not ours to take, or whose end could
// not be taken after all (the wait would only name it again).
bool takeSeenEnd(pid_t pid) {
  for (ProcessObject* object : unended()) {
    if (object->pid == pid) return object->poll();
  }
  std::vector<pid_t>& list = orphans();
  const auto orphan = std::find(list.begin(), list.end(), pid);
  if (orphan == list.end()) return false;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  list.erase(orphan);
  return true;
}

enum class Ends { taken, noChildren, foreign };

// Takes every end that has come, after waiting for the first when `block`.
// The system names the child that ended, so that a pass waiting for thousands
// of packers asks for no child's end in vain and needs no descriptor per child.
// The end is only looked at (WNOWAIT) until we know whose it is: a child
// started elsewhere in this process is left to whoever waits for it.
Ends takeEnds(bool block) {
  int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (true) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, flags) != 0) {
      if (errno == EINTR) continue;
      return Ends::noChildren;
    }
    if (info.si_pid == 0) return Ends::taken;
    if (!takeSeenEnd(info.si_pid)) return Ends::foreign;
    flags |= WNOHANG;
  }
}

// Until one of the running children may have ended (`block`), or only looks.
void awaitChange(const std::vector<ProcessObject*>& running, bool block) {
  const Ends ends = takeEnds(block);
  if (ends == Ends::taken) return;
  // Children reaped by the system, or an end not ours in the way: each of
  // ours is asked, every few milliseconds while we wait.
  if (ends == Ends::foreign && block) {
    struct timespec pause {
      0, 20L * 1000000L
    };
    nanosleep(&pause, nullptr);
  }
  for (ProcessObject* object : running) object->poll();
}

}  // namespace

void platformStartLaunches() { foundPrograms().clear(); }

void GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (lpStartupInfo == nullptr) return;
  *lpStartupInfo = STARTUPINFOW{};
  lpStartupInfo->cb = sizeof(STARTUPINFOW);
}

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  // Every packer starts idle and on a console of its own (here: none taken from us); the program
  // is found on PATH from the line's first word and starts where we are.
  if ((dwCreationFlags & ~IDLE_PRIORITY_CLASS) != CREATE_NEW_CONSOLE || lpProcessAttributes != nullptr ||
      lpThreadAttributes != nullptr || lpApplicationName != nullptr || lpEnvironment != nullptr ||
      lpCurrentDirectory != nullptr) {
    return posix::refuse("CreateProcessW", FALSE);
  }
  if (lpCommandLine == nullptr || lpProcessInformation == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  reapOrphans();

  Launch launch;
  const std::vector<std::wstring> words = posix::splitMarked(lpCommandLine);
  for (const std::wstring& word : words) {
    std::string bytes;
    if (!posix::bytesFromWide(word, bytes)) return posix::fail(ERROR_NO_UNICODE_TRANSLATION, FALSE);
    launch.words.push_back(std::move(bytes));
  }
  if (launch.words.empty()) return posix::fail(ERROR_FILE_NOT_FOUND, FALSE);
  int error = 0;
  if (!findProgram(launch.words[0], launch.program, error)) return posix::fail(error, FALSE);
  launch.idle = (dwCreationFlags & IDLE_PRIORITY_CLASS) != 0;
  // The tree's lock is our one inheritable handle.
  if (bInheritHandles) launch.inherited = posix::treeLockDescriptor();

  // The object's room is taken before the start: a child once started is never left without one.
  void* room = ::operator new(sizeof(ProcessObject), std::nothrow);
  if (room == nullptr) return posix::fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  pid_t child = -1;
  error = spawn(launch, child);
  // A refused start keeps its errno, which FormatMessageW turns into the text the user sees.
  if (error != 0) {
    ::operator delete(room);
    return posix::fail(error, FALSE);
  }

  ProcessObject* object = new (room) ProcessObject(child);
  lpProcessInformation->hProcess = object->handle();
  lpProcessInformation->hThread = nullptr;
  lpProcessInformation->dwProcessId = static_cast<DWORD>(child);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(child);
  return TRUE;
}

bool platformFindPacker(LPCWSTR commandTemplate, DWORD& error) {
  const std::vector<std::wstring> words = posix::splitMarked(commandTemplate);
  std::string name;
  std::string path;
  int code = ENOENT;
  if (words.empty() || !posix::bytesFromWide(words[0], name)) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (!findProgram(name, path, code)) {
    error = static_cast<DWORD>(code);
    return false;
  }
  // A path is taken as it stands by the start: what exec would refuse, this refuses.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = static_cast<DWORD>(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    error = static_cast<DWORD>(EACCES);
    return false;
  }
  return true;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  reapOrphans();
  // A pass waits until a packer ends, however long it takes: there is no timeout.
  if (dwMilliseconds != INFINITE) return posix::refuse("WaitForMultipleObjects", WAIT_FAILED);
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    return posix::fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  }
  std::vector<ProcessObject*> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    ProcessObject* object = posix::objectAs<ProcessObject>(lpHandles[i]);
    if (object == nullptr) return posix::fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    objects.push_back(object);
  }
  // Once an answer is there, one more look without waiting: what has ended
  // by now counts before it is chosen, and the lowest index among them wins.
  while (true) {
    std::vector<ProcessObject*> running;
    for (ProcessObject* object : objects) {
      if (!object->ended) running.push_back(object);
    }
    const bool answered = bWaitAll ? running.empty() : running.size() < nCount;
    if (!running.empty()) awaitChange(running, !answered);
    DWORD firstEnded = nCount;
    bool allEnded = true;
    for (DWORD i = 0; i < nCount; ++i) {
      if (objects[i]->ended) {
        firstEnded = std::min(firstEnded, i);
      } else {
        allEnded = false;
      }
    }
    if (bWaitAll ? allEnded : firstEnded < nCount) return WAIT_OBJECT_0 + (bWaitAll ? 0 : firstEnded);
  }
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  ProcessObject* object = posix::objectAs<ProcessObject>(hProcess);
  if (object == nullptr) return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  if (lpExitCode == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, FALSE);
  object->poll();
  *lpExitCode = object->exitCode;
  return TRUE;
}

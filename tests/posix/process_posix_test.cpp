// Starting packers, waiting for them and reading their exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "temp_tree.h"

namespace {

// What the program starts every packer with.
constexpr DWORD kPackerFlags = IDLE_PRIORITY_CLASS | CREATE_NEW_CONSOLE;

// Starts a marked line as the program starts its packers.
BOOL startMarked(const std::wstring& line, PROCESS_INFORMATION& info) {
  std::vector<WCHAR> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  info = PROCESS_INFORMATION{};
  return CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, kPackerFlags, nullptr, nullptr, &startup,
                        &info);
}

// Starts `line`, whose blanks end its words.
BOOL start(std::wstring line, PROCESS_INFORMATION& info) {
  for (WCHAR& c : line) {
    if (c == L' ') c = PLATFORM_ARGUMENT_BOUNDARY;
  }
  return startMarked(line, info);
}

DWORD exitCodeOf(HANDLE process) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

pid_t pidOf(const std::wstring& line, HANDLE& process) {
  PROCESS_INFORMATION info;
  EXPECT_TRUE(start(line, info));
  process = info.hProcess;
  return static_cast<pid_t>(info.dwProcessId);
}

// Starts argv, each argument whole.
HANDLE startArguments(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  PROCESS_INFORMATION info;
  EXPECT_TRUE(startMarked(posix::markedArguments(static_cast<int>(argv.size()), argv.data()), info))
      << "error " << GetLastError();
  return info.hProcess;
}

HANDLE startShell(const std::string& script) { return startArguments({"sh", "-c", script}); }

TEST(StartupInfo, IsZeroedWithItsSize) {
  STARTUPINFOW startup;
  std::memset(&startup, 0xAB, sizeof startup);
  GetStartupInfoW(&startup);
  EXPECT_EQ(startup.cb, sizeof(STARTUPINFOW));
  EXPECT_EQ(startup.dwFlags, 0u);
  EXPECT_EQ(startup.lpTitle, nullptr);
  EXPECT_EQ(startup.hStdInput, nullptr);
}

TEST(Process, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    DWORD code;
  };
  const Case cases[] = {{"exit 0", 0},
                        {"exit 3", 3},
                        {"exit 255", 255},
                        {"kill -TERM $$", 128 + SIGTERM},
                        {"kill -KILL $$", 128 + SIGKILL}};
  std::vector<HANDLE> handles;
  for (const Case& c : cases) handles.push_back(startShell(c.script));
  ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(exitCodeOf(handles[i]), cases[i].code) << cases[i].script;
    EXPECT_TRUE(CloseHandle(handles[i]));
  }
}

TEST(Process, RunningUntilItEnds) {
  HANDLE process = nullptr;
  const pid_t pid = pidOf(L"sleep 30", process);
  EXPECT_EQ(exitCodeOf(process), STILL_ACTIVE);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForMultipleObjects(1, &process, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(process), 128u + SIGTERM);
  CloseHandle(process);
}

TEST(Process, FailedStartsGiveTheErrorOfExec) {
  const TempDirectory scratch;
  const std::string dir = scratch.path.string();
  const std::string plain = dir + "/plain";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  chmod(plain.c_str(), 0644);
  struct Case {
    std::wstring line;
    DWORD error;
  };
  const Case cases[] = {
      {L"tagesbund-no-such-packer -x", ENOENT},
      {L"/nonexistent/dir/tar -cf x", ENOENT},
      {posix::wideFromBytes(plain) + L" a", EACCES},
      {posix::wideFromBytes(dir) + L" a", EACCES},
      {L"", ENOENT},
      // A word with no byte form cannot be passed at all.
      {std::wstring(L"sh -c true ") + static_cast<WCHAR>(0xDC00), EILSEQ},
  };
  // Twice: the first child of a process reports through a pipe, the later ones through the memory vfork shares.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      PROCESS_INFORMATION info;
      SetLastError(0);
      EXPECT_FALSE(start(c.line, info)) << testing::PrintToString(c.line);
      EXPECT_EQ(GetLastError(), c.error) << testing::PrintToString(c.line);
    }
  }
  unlink(plain.c_str());
  rmdir(dir.c_str());
}

TEST(Process, FailedStartHasASystemText) {
  PROCESS_INFORMATION info;
  ASSERT_FALSE(start(L"tagesbund-no-such-packer", info));
  const DWORD error = GetLastError();
  LPWSTR text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  const std::wstring expected = posix::wideFromBytes(std::string(std::strerror(ENOENT))) + L"\n";
  EXPECT_EQ(std::wstring(text), expected);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(LocalFree(text), nullptr);
}

// A name without "/" is looked up only in PATH's absolute directories, never
// in the current directory, which is the tree being archived.
TEST(Process, ProgramSearchSkipsTheCurrentDirectory) {
  const TempDirectory scratch;
  const std::string dir = scratch.path.string();
  const std::string program = dir + "/tb-probe-packer";
  std::ofstream(program) << "#!/bin/sh\nexit 42\n";
  chmod(program.c_str(), 0755);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  char savedDir[4096];
  ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);

  platformStartLaunches();
  PROCESS_INFORMATION info;
  for (const char* path : {":/usr/bin:/bin", ".:/usr/bin", "/usr/bin:"}) {
    setenv("PATH", path, 1);
    EXPECT_FALSE(start(L"tb-probe-packer", info)) << path;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT)) << path;
  }
  setenv("PATH", ("/nonexistent:" + dir).c_str(), 1);
  const BOOL started = start(L"tb-probe-packer", info);

  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(chdir(savedDir), 0);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForMultipleObjects(1, &info.hProcess, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(info.hProcess), 42u);
  CloseHandle(info.hProcess);
  unlink(program.c_str());
  rmdir(dir.c_str());
}

// A pass searches PATH once per name: a program put earlier on PATH while the
// pass runs starts from the next pass on, never for some of its packers.
TEST(Process, APassStartsOneProgramPerName) {
  const TempDirectory early;
  const TempDirectory late;
  const auto write = [](const TempDirectory& where, int code) {
    const std::string program = where.path.string() + "/tb-pass-packer";
    std::ofstream(program) << "#!/bin/sh\nexit " << code << "\n";
    chmod(program.c_str(), 0755);
  };
  const auto codeOfAStart = [] {
    PROCESS_INFORMATION info;
    if (!start(L"tb-pass-packer", info)) return ~DWORD{0};
    WaitForMultipleObjects(1, &info.hProcess, TRUE, INFINITE);
    const DWORD code = exitCodeOf(info.hProcess);
    CloseHandle(info.hProcess);
    return code;
  };
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (early.path.string() + ":" + late.path.string()).c_str(), 1);
  write(late, 2);

  platformStartLaunches();
  const DWORD first = codeOfAStart();
  write(early, 1);
  const DWORD laterInThePass = codeOfAStart();
  platformStartLaunches();
  const DWORD nextPass = codeOfAStart();

  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(laterInThePass, 2u);
  EXPECT_EQ(nextPass, 1u);
}

// The packer runs in a session of its own at idle priority, reads nothing
// from our standard input and holds none of our descriptors.
TEST(Process, StartsDetachedAndIdle) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const int savedInput = dup(STDIN_FILENO);
  dup2(input[0], STDIN_FILENO);
  const int leaked = open("/dev/zero", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);

  const std::string script =
      "set -- $(cat /proc/$$/stat); "
      "[ \"$6\" = \"$$\" ] || exit 1; "
      "[ \"${19}\" = 19 ] || exit 2; "
      "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 3; "
      "[ ! -e /proc/$$/fd/" +
      std::to_string(leaked) +
      " ] || exit 4; "
      "[ \"$(ionice -p $$)\" = idle ] || exit 5; exit 0";
  HANDLE process = startShell(script);

  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(input[0]);
  close(input[1]);
  close(leaked);
  ASSERT_EQ(WaitForMultipleObjects(1, &process, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(process), 0u) << "1 session, 2 nice, 3 stdin, 4 descriptor, 5 disk";
  CloseHandle(process);
}

TEST(Process, ArgumentsArriveExactly) {
  const TempDirectory scratch;
  const std::string dir = scratch.path.string();
  const std::string out = dir + "/args";
  std::vector<std::string> args = {"sh", "-c", "printf '%s\\0' \"$@\" > \"$0\"", out};
  const std::vector<std::string> given = {
      "a b",      "say \"hi\"", "",        "back\\slash\\", "\\\"", "\t", "\xc3\xa4 \xe2\x82\xac",
      "\xff\xfe", "$1",         "d=yy MM", "\"=x"};
  args.insert(args.end(), given.begin(), given.end());
  HANDLE process = startArguments(args);
  ASSERT_EQ(WaitForMultipleObjects(1, &process, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(process), 0u);
  CloseHandle(process);

  std::ifstream file(out, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::vector<std::string> received;
  std::string word;
  for (char c : content.str()) {
    if (c == '\0') {
      received.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  EXPECT_EQ(received, given);
  unlink(out.c_str());
  rmdir(dir.c_str());
}

TEST(Wait, AllOfTheMostItCanTake) {
  std::vector<HANDLE> handles;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) handles.push_back(startShell("exit " + std::to_string(i)));
  handles.push_back(handles[0]);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, handles.data(), TRUE, INFINITE), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, handles.data(), TRUE, INFINITE), WAIT_FAILED);
  ASSERT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    EXPECT_EQ(exitCodeOf(handles[i]), static_cast<DWORD>(i));
    CloseHandle(handles[i]);
  }
}

TEST(Wait, AnyGivesTheLowestThatEnded) {
  HANDLE sleeper = nullptr;
  const pid_t sleeperPid = pidOf(L"sleep 30", sleeper);
  HANDLE first = startShell("exit 7");
  HANDLE second = startShell("exit 8");
  HANDLE mix[] = {sleeper, first, second};
  // Either may end first; once both have, the lowest index is the answer.
  const DWORD any = WaitForMultipleObjects(3, mix, FALSE, INFINITE);
  EXPECT_TRUE(any == WAIT_OBJECT_0 + 1 || any == WAIT_OBJECT_0 + 2);
  HANDLE both[] = {first, second};
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, mix, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  HANDLE reversed[] = {sleeper, second, first};
  EXPECT_EQ(WaitForMultipleObjects(3, reversed, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(exitCodeOf(sleeper), STILL_ACTIVE);
  EXPECT_EQ(exitCodeOf(first), 7u);
  EXPECT_EQ(exitCodeOf(second), 8u);

  int notAProcess = 0;
  HANDLE bogus[] = {first, &notAProcess};
  EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(&notAProcess, &code));
  // A handle the layer never gave out is refused, not deleted.
  EXPECT_FALSE(CloseHandle(&notAProcess));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  kill(sleeperPid, SIGKILL);
  EXPECT_EQ(WaitForMultipleObjects(3, mix, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(sleeper), 128u + SIGKILL);
  for (HANDLE h : mix) CloseHandle(h);
}

// The wait takes the ends of its own children, also past the end of a child
// started elsewhere in the process, which stays for whoever waits for it.
TEST(Wait, LeavesAChildNotItsOwn) {
  const pid_t foreign = fork();
  ASSERT_GE(foreign, 0);
  if (foreign == 0) _exit(5);
  siginfo_t seen{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(foreign), &seen, WEXITED | WNOWAIT), 0);
  HANDLE closed = nullptr;
  const pid_t closedPid = pidOf(L"sh -c exit", closed);
  CloseHandle(closed);
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(closedPid), &seen, WEXITED | WNOWAIT), 0);
  HANDLE own = startShell("exit 3");
  EXPECT_EQ(WaitForMultipleObjects(1, &own, FALSE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(own), 3u);
  CloseHandle(own);
  int status = 0;
  ASSERT_EQ(waitpid(foreign, &status, 0), foreign);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
}

TEST(Process, ClosingTheHandleLeavesItRunning) {
  HANDLE process = nullptr;
  const pid_t pid = pidOf(L"sleep 30", process);
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
}

}  // namespace

// The program ignores what it must not die of (a broken lease's SIGIO, a
// closed output's SIGPIPE); a packer starts with neither ignored.
TEST(Process, StartsWithTheDefaultDispositions) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedIo {};
  struct sigaction savedPipe {};
  ASSERT_EQ(sigaction(SIGIO, &ignore, &savedIo), 0);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &savedPipe), 0);
  // SigIgn is a mask in hexadecimal: bit N - 1 for signal N.
  const unsigned long both = (1ul << (SIGIO - 1)) | (1ul << (SIGPIPE - 1));
  HANDLE process =
      startShell("set -- $(grep SigIgn /proc/$$/status); [ $(( 0x$2 & " + std::to_string(both) + " )) = 0 ]");
  sigaction(SIGIO, &savedIo, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  ASSERT_EQ(WaitForMultipleObjects(1, &process, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(process), 0u);
  CloseHandle(process);
}

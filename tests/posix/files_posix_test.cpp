// The POSIX layer's files, listing, probe, console and local time.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "internal.h"
#include "objects.h"
#include "platform_own.h"
#include "platform_support.h"
#include "temp_tree.h"
#include "without_file_rights.h"
#include "zone_guard.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& bytes) { return posix::wideFromBytes(bytes); }

struct Scratch : TempDirectory {
  const std::string dir = path.string();

  std::string at(const std::string& name) const { return dir + "/" + name; }
  void file(const std::string& name, const std::string& contents = "abc") const {
    const int fd = open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
  }
};

struct Entry {
  DWORD attributes;
  uint64_t ticks;
  uint64_t size;
};

// Every entry that a search delivers, by name.
std::map<std::wstring, Entry> list(const std::wstring& pattern) {
  std::map<std::wstring, Entry> entries;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    EXPECT_TRUE(entries.emplace(data.cFileName, Entry{data.dwFileAttributes, ticks, size}).second);
  } while (FindNextFileW(find, &data));
  EXPECT_TRUE(FindClose(find));
  return entries;
}

TEST(Listing, DeliversDotsFilesDirectoriesAndLinksAsFiles) {
  Scratch s;
  s.file("a.txt", "hello");
  const timespec times[2] = {{0, UTIME_OMIT}, {1774180800, 500}};  // 2026-03-22 12:00:00 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, s.at("a.txt").c_str(), times, 0), 0);
  ASSERT_EQ(mkdir(s.at("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", s.at("to-sub").c_str()), 0);
  ASSERT_EQ(symlink("loop2", s.at("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", s.at("loop2").c_str()), 0);
  s.file("ro", "");
  chmod(s.at("ro").c_str(), 0444);

  const auto entries = list(wide(s.dir) + L"/*");
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries.at(L".").attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries.at(L"..").attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries.at(L"sub").attributes, FILE_ATTRIBUTE_DIRECTORY);
  const Entry& a = entries.at(L"a.txt");
  EXPECT_EQ(a.attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.ticks, (1774180800ull + 11644473600ull) * 10000000ull + 5);
  EXPECT_EQ(entries.at(L"ro").attributes, FILE_ATTRIBUTE_READONLY);
  for (const wchar_t* link : {L"to-sub", L"loop1", L"loop2"}) {
    EXPECT_EQ(entries.at(link).attributes, FILE_ATTRIBUTE_REPARSE_POINT) << link;
  }

  DWORD attributes = 0;
  PlatformFileFields identity{};
  ASSERT_TRUE(platformFileIdentity(wide(s.at("to-sub")).c_str(), attributes, identity));
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(Listing, NamesThatAreNotUtf8RoundTripToTheSameFile) {
  Scratch s;
  const std::string odd = "caf\xE9-\xFF.txt";  // Latin-1 bytes
  s.file(odd);
  const auto entries = list(wide(s.dir) + L"/*");
  const std::wstring expected = wide(odd);
  ASSERT_EQ(entries.count(expected), 1u);
  EXPECT_EQ(expected, (std::wstring{L'c', L'a', L'f', 0xDCE9, L'-', 0xDCFF, L'.', L't', L'x', L't'}));
  EXPECT_TRUE(DeleteFileW((wide(s.dir) + L"/" + expected).c_str()));
  EXPECT_FALSE(fs::exists(fs::path(s.at(odd))));
}

// ASCII names are widened in blocks of eight bytes: a character beyond ASCII
// may stand in any block or in the rest behind the last one.
TEST(Listing, NamesOfEveryLengthAroundTheBlocksComeWhole) {
  Scratch s;
  const std::vector<std::pair<std::string, std::wstring>> names = {
      {"a", L"a"},
      {"abcdefg", L"abcdefg"},
      {"abcdefgh", L"abcdefgh"},
      {"abcdefghi", L"abcdefghi"},
      {"abcdefg\xC3\xA9", L"abcdefg\u00E9"},
      {"abcdefgh\xC3\xA9", L"abcdefgh\u00E9"},
      {"\xC3\xA9"
       "bcdefghijklmnop",
       L"\u00E9"
       L"bcdefghijklmnop"},
      {"abcdefghijklmnop", L"abcdefghijklmnop"},
      {"abcdefghijklmnopq\xE2\x82\xAC", L"abcdefghijklmnopq\u20AC"},
      {"abc\xFF"
       "defghijk",
       std::wstring(L"abc") + wchar_t(0xDCFF) + L"defghijk"},
  };
  for (const auto& name : names) s.file(name.first);
  const auto entries = list(wide(s.dir) + L"/*");
  for (const auto& name : names) EXPECT_EQ(entries.count(name.second), 1u) << name.first;
}

TEST(Listing, TakesNoNamePatternButStar) {
  Scratch s;
  ASSERT_EQ(mkdir(s.at("sub").c_str(), 0755), 0);
  s.file("subway.txt");
  s.file("sub\\x");  // a backslash is part of the name
  const auto entries = list(wide(s.dir) + L"/*");
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.count(L"sub\\x"), 1u);
  // "sub\*" names no directory: its last part is a pattern of names.
  for (const wchar_t* pattern : {L"/sub*", L"/sub\\*", L"/*.txt", L"/?", L"/subway.txt", L"/"}) {
    WIN32_FIND_DATAW data{};
    SetLastError(0);
    EXPECT_EQ(FindFirstFileW((wide(s.dir) + pattern).c_str(), &data), INVALID_HANDLE_VALUE) << pattern;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << pattern;
  }
}

TEST(Listing, FailsWhenTheDirectoryCannotBeOpened) {
  Scratch s;
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFileW((wide(s.dir) + L"/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  s.file("plain");
  EXPECT_EQ(FindFirstFileW((wide(s.dir) + L"/plain/*").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST(Listing, UnreadableDirectoryGivesNoHandle) {
  Scratch s;
  const std::string closed = s.at("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0000), 0);
  const Verdict verdict = withoutFileRights(
      [&] {
        DIR* dir = opendir(closed.c_str());
        if (dir != nullptr) closedir(dir);
        return dir == nullptr;
      },
      [&] {
        WIN32_FIND_DATAW data{};
        return FindFirstFileW((wide(closed) + L"/*").c_str(), &data) == INVALID_HANDLE_VALUE &&
               GetLastError() == static_cast<DWORD>(EACCES);
      });
  if (verdict == Verdict::cannotDeny) GTEST_SKIP() << "permissions do not bind here";
  EXPECT_EQ(verdict, Verdict::holds) << "no handle, and EACCES";
}

TEST(Listing, EntryThatVanishedAfterReaddirIsSkipped) {
  Scratch s;
  for (int i = 0; i < 20; ++i) s.file("f" + std::to_string(i));
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((wide(s.dir) + L"/*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // readdir has buffered the whole small directory by now; what remains
  // of it is gone from the disk.
  const std::wstring first = data.cFileName;
  for (int i = 0; i < 20; ++i) {
    if (wide("f" + std::to_string(i)) != first) unlink(s.at("f" + std::to_string(i)).c_str());
  }
  int more = 0;
  while (FindNextFileW(find, &data)) more += data.cFileName[0] == L'f' ? 1 : 0;
  EXPECT_EQ(more, 0);
  FindClose(find);
}

// Which found entries deletion may remove, as unlink decides it: write and
// search permission on their directory, and in a sticky directory of someone
// else's only one's own. Another owner can only be given as root.
TEST(Listing, MayDeleteFoundAsItsDirectoryDecides) {
  Scratch s;
  constexpr uid_t kOther = 65534;
  constexpr uid_t kThird = 65533;
  const bool owners = geteuid() == 0;
  const struct {
    const char* dir;
    mode_t mode;
    bool othersDirectory;
    bool mine;
    bool theirs;
  } cases[] = {
      {"open", 0755, false, true, true},
      {"fixed", 0555, false, false, false},
      {"sticky-mine", 01777, false, true, true},
      {"sticky-theirs", 01777, true, true, false},
  };
  for (const auto& c : cases) {
    if (c.othersDirectory && !owners) continue;
    ASSERT_EQ(mkdir(s.at(c.dir).c_str(), 0755), 0);
    s.file(std::string(c.dir) + "/mine");
    if (owners) {
      s.file(std::string(c.dir) + "/theirs");
      ASSERT_EQ(chown(s.at(std::string(c.dir) + "/theirs").c_str(), kThird, kThird), 0);
    }
    if (c.othersDirectory) {
      ASSERT_EQ(chown(s.at(c.dir).c_str(), kOther, kOther), 0);
    }
    ASSERT_EQ(chmod(s.at(c.dir).c_str(), c.mode), 0);
  }
  const Verdict verdict =
      withoutFileRights([&] { return faccessat(AT_FDCWD, s.at("fixed").c_str(), W_OK, AT_EACCESS) != 0; },
                        [&] {
                          bool all = true;
                          for (const auto& c : cases) {
                            if (c.othersDirectory && !owners) continue;
                            WIN32_FIND_DATAW data{};
                            HANDLE find = FindFirstFileW((wide(s.at(c.dir)) + L"/*").c_str(), &data);
                            if (find == INVALID_HANDLE_VALUE) return false;
                            int seen = 0;
                            do {
                              const std::wstring name = data.cFileName;
                              if (name != L"mine" && name != L"theirs") continue;
                              ++seen;
                              const bool expected = name == L"mine" ? c.mine : c.theirs;
                              if (platformMayDeleteFound(find) != expected) {
                                std::fprintf(stderr, "%s/%ls: %d\n", c.dir, name.c_str(), !expected);
                                all = false;
                              }
                            } while (FindNextFileW(find, &data));
                            FindClose(find);
                            if (seen != (owners ? 2 : 1)) all = false;
                          }
                          return all;
                        });
  for (const auto& c : cases) chmod(s.at(c.dir).c_str(), 0755);
  if (verdict == Verdict::cannotDeny) GTEST_SKIP() << "permissions do not bind here";
  EXPECT_EQ(verdict, Verdict::holds);
}

// The probe of the entry `name` of a directory, asked as the walk asks it:
// while the directory is listed, for the entry just given. `gone` is deleted
// between the listing and the probe.
struct Probed {
  bool found;
  bool passes;
  DWORD error;
};
Probed probeEntry(const std::string& directory, const std::string& name, bool gone = false) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(directory + "/*").c_str(), &entry);
  Probed probed{false, false, ERROR_SUCCESS};
  if (find == INVALID_HANDLE_VALUE) return probed;
  do {
    if (entry.cFileName != wide(name)) continue;
    if (gone) unlink((directory + "/" + name).c_str());
    probed.found = true;
    SetLastError(ERROR_SUCCESS);
    probed.passes = platformProbeFound(find, entry, wide(directory + "/" + name).c_str());
    probed.error = GetLastError();
    break;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return probed;
}

TEST(Probe, FifoDoesNotBlockAndAGoneFileFails) {
  Scratch s;
  ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0600), 0);
  s.file("gone");
  alarm(20);  // a blocking open would hang here; end the run instead
  const Probed fifo = probeEntry(s.dir, "fifo");
  alarm(0);
  ASSERT_TRUE(fifo.found);
  EXPECT_TRUE(fifo.passes);
  const Probed gone = probeEntry(s.dir, "gone", true);
  ASSERT_TRUE(gone.found);
  EXPECT_FALSE(gone.passes);
  EXPECT_EQ(gone.error, ERROR_FILE_NOT_FOUND);
}

TEST(Probe, FileOpenForWritingIsInUse) {
  Scratch s;
  s.file("log");
  auto probe = [&s] { return probeEntry(s.dir, "log").passes; };
  EXPECT_TRUE(probe());
  const int reader = open(s.at("log").c_str(), O_RDONLY);
  EXPECT_TRUE(probe()) << "a reader does not hold the file";
  const int writer = open(s.at("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  const Probed held = probeEntry(s.dir, "log");
  EXPECT_FALSE(held.passes);
  EXPECT_EQ(held.error, ERROR_SHARING_VIOLATION);
  close(writer);
  close(reader);
  EXPECT_TRUE(probe());
}

// The probe takes a link as itself: it passes without its target being
// opened. A linked directory is not listed, so nothing in it is probed.
TEST(Probe, FollowsNoLink) {
  Scratch outside;
  outside.file("busy");
  ASSERT_EQ(mkfifo(outside.at("fifo").c_str(), 0600), 0);
  const int writer = open(outside.at("busy").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  Scratch tree;
  ASSERT_EQ(mkdir(tree.at("sub").c_str(), 0700), 0);
  tree.file("sub/plain");
  struct Link {
    const char* name;
    std::string target;
  };
  const Link links[] = {{"to-busy", outside.at("busy")},
                        {"to-fifo", outside.at("fifo")},
                        {"dangling", outside.at("none")},
                        {"outside", outside.dir}};
  for (const Link& link : links) ASSERT_EQ(symlink(link.target.c_str(), tree.at(link.name).c_str()), 0);
  ASSERT_EQ(symlink("sub", tree.at("inside").c_str()), 0);

  alarm(20);  // a blocking open would hang here; end the run instead
  for (const char* name : {"to-busy", "to-fifo", "dangling", "outside", "inside"}) {
    const Probed link = probeEntry(tree.dir, name);
    EXPECT_TRUE(link.found && link.passes) << name;
  }
  EXPECT_TRUE(probeEntry(tree.at("sub"), "plain").passes);
  alarm(0);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(tree.dir.c_str()), 0);
  WIN32_FIND_DATAW entry;
  EXPECT_EQ(FindFirstFileW(L"outside/*", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileW(L"inside/*", &entry), INVALID_HANDLE_VALUE);
  ASSERT_EQ(chdir(saved), 0);
  close(writer);
}

TEST(TempFiles, PathNamesAndDirectoryMode) {
  Scratch s;
  const char* saved = getenv("TMPDIR");
  const std::string savedValue = saved != nullptr ? saved : "";
  wchar_t buffer[MAX_PATH];

  setenv("TMPDIR", s.dir.c_str(), 1);
  const std::wstring expected = wide(s.dir) + L"/";
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(std::wstring(buffer), expected);
  EXPECT_EQ(GetTempPathW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
  setenv("TMPDIR", "relative/dir", 1);
  GetTempPathW(MAX_PATH, buffer);
  EXPECT_EQ(std::wstring(buffer), L"/tmp/");
  unsetenv("TMPDIR");
  GetTempPathW(MAX_PATH, buffer);
  EXPECT_EQ(std::wstring(buffer), L"/tmp/");
  if (saved != nullptr) setenv("TMPDIR", savedValue.c_str(), 1);

  wchar_t first[MAX_PATH];
  wchar_t second[MAX_PATH];
  const std::wstring dir = wide(s.dir) + L"/";
  const UINT n1 = GetTempFileNameW(dir.c_str(), L"kvpxyz", 0, first);
  const UINT n2 = GetTempFileNameW(wide(s.dir).c_str(), L"kvp", 0, second);
  ASSERT_NE(n1, 0u);
  ASSERT_NE(n2, 0u);
  EXPECT_NE(std::wstring(first), std::wstring(second));
  wchar_t hex[8];
  swprintf(hex, 8, L"%X", n1);
  EXPECT_EQ(std::wstring(first), dir + L"kvp" + hex + L".TMP");
  struct stat st {};
  std::string bytes;
  ASSERT_TRUE(posix::bytesFromWide(std::wstring(first), bytes));
  ASSERT_EQ(lstat(bytes.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  EXPECT_EQ(GetTempFileNameW((wide(s.dir) + L"/missing/").c_str(), L"kvp", 0, buffer), 0u);

  // The list directory: made new, private, never reused.
  ASSERT_TRUE(DeleteFileW(first));
  ASSERT_TRUE(CreateDirectoryW(first, nullptr));
  const mode_t oldMask = umask(0);
  ASSERT_EQ(lstat(bytes.c_str(), &st), 0);
  umask(oldMask);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(CreateDirectoryW(first, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));
  EXPECT_FALSE(DeleteFileW(first));
  EXPECT_TRUE(RemoveDirectoryW(first));
  EXPECT_FALSE(RemoveDirectoryW(first));
}

TEST(TempFiles, CurrentDirectoryFollowsTheReturnRules) {
  wchar_t buffer[4096];
  const DWORD length = GetCurrentDirectoryW(4096, buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::wstring(buffer), wide(fs::current_path().string()));
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), length + 1);
  EXPECT_EQ(GetCurrentDirectoryW(length, buffer), length + 1);
  EXPECT_EQ(GetCurrentDirectoryW(length + 1, buffer), length);
}

// The milliseconds go through unchanged.
SYSTEMTIME utc(int year, int month, int day, int hour, int minute) {
  return systemTime(year, month, day, hour, minute, 0, 123);
}

TEST(LocalTime, ZoneRuleOfTheMomentAppliesAcrossDaylightSavingChanges) {
  ZoneGuard zone("Europe/Berlin");
  struct Row {
    SYSTEMTIME utc;
    WORD day, hour, minute;
  };
  const Row rows[] = {
      {utc(2026, 3, 29, 0, 59), 29, 1, 59},                                        // last minute of winter time
      {utc(2026, 3, 29, 1, 0), 29, 3, 0},                                          // summer time begins
      {utc(2026, 10, 25, 0, 59), 25, 2, 59}, {utc(2026, 10, 25, 1, 0), 25, 2, 0},  // back to winter time
      {utc(2026, 3, 21, 23, 30), 22, 0, 30},
  };
  for (const Row& row : rows) {
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &row.utc, &local));
    EXPECT_EQ(local.wDay, row.day);
    EXPECT_EQ(local.wHour, row.hour) << row.utc.wMonth << "-" << row.utc.wDay << " " << row.utc.wHour;
    EXPECT_EQ(local.wMinute, row.minute);
    EXPECT_EQ(local.wMilliseconds, 123);
  }
  const SYSTEMTIME invalid = utc(2026, 2, 30, 0, 0);
  SYSTEMTIME local{};
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &invalid, &local));

  // FileTimeToLocalFileTime applies today's offset to winter and summer alike.
  FILETIME winter{}, summer{}, winterLocal{}, summerLocal{};
  const SYSTEMTIME w = utc(2026, 1, 10, 12, 0), su = utc(2026, 7, 10, 12, 0);
  ASSERT_TRUE(SystemTimeToFileTime(&w, &winter));
  ASSERT_TRUE(SystemTimeToFileTime(&su, &summer));
  ASSERT_TRUE(FileTimeToLocalFileTime(&winter, &winterLocal));
  ASSERT_TRUE(FileTimeToLocalFileTime(&summer, &summerLocal));
  auto shift = [](const FILETIME& from, const FILETIME& to) {
    return static_cast<int64_t>(((static_cast<uint64_t>(to.dwHighDateTime) << 32) | to.dwLowDateTime) -
                                ((static_cast<uint64_t>(from.dwHighDateTime) << 32) | from.dwLowDateTime));
  };
  EXPECT_EQ(shift(winter, winterLocal), shift(summer, summerLocal));
  const time_t now = time(nullptr);
  tm parts{};
  localtime_r(&now, &parts);
  EXPECT_EQ(shift(winter, winterLocal), static_cast<int64_t>(parts.tm_gmtoff) * 10000000);
}

// Puts a descriptor in the place of standard output while it lives.
struct StdoutSwap {
  int saved;
  explicit StdoutSwap(int fd) {
    fflush(stdout);
    saved = dup(1);
    dup2(fd, 1);
    posix::consoleObject().terminal = -1;
  }
  ~StdoutSwap() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    posix::consoleObject().terminal = -1;
  }
};

std::string drain(int fd) {
  std::string out;
  char chunk[256];
  fcntl(fd, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  return out;
}

TEST(Console, PipeRefusesConsoleTextButTakesBytes) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  BOOL consoleOk = TRUE, fileOk = FALSE;
  DWORD consoleError = 0, written = 99, bytesWritten = 0;
  {
    StdoutSwap swap(pipeFds[1]);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    consoleOk = WriteConsoleW(out, L"lost", 4, &written, nullptr);
    consoleError = GetLastError();
    fileOk = WriteFile(out, "kept\xC3\xA4", 6, &bytesWritten, nullptr);
    EXPECT_TRUE(CloseHandle(out));
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out) << "the console object survives CloseHandle";
  }
  close(pipeFds[1]);
  EXPECT_FALSE(consoleOk);
  EXPECT_EQ(consoleError, ERROR_INVALID_HANDLE);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(fileOk);
  EXPECT_EQ(bytesWritten, 6u);
  EXPECT_EQ(drain(pipeFds[0]), "kept\xC3\xA4");
  close(pipeFds[0]);
}

TEST(Console, TerminalTakesWideTextAsUtf8) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo terminal";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  BOOL ok = FALSE;
  DWORD written = 0;
  const std::wstring text = L"Gr\u00FC\u00DFe \u00BBx\u00AB";
  {
    StdoutSwap swap(slave);
    ok = WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.c_str(), static_cast<DWORD>(text.size()), &written,
                       nullptr);
  }
  close(slave);
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, text.size());
  EXPECT_EQ(drain(master),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xC2\xBBx\xC2\xAB");
  close(master);
}

TEST(TimeOfDay, WithoutPictureIsTheLocalTimeOnTheTwentyFourHourClock) {
  SYSTEMTIME time = systemTime(2026, 3, 22, 7, 5, 9);
  wchar_t buffer[32];
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &time, nullptr, buffer, 32), 9);
  EXPECT_EQ(std::wstring(buffer), L"07:05:09");
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, nullptr, 0), 9);
  ASSERT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, buffer, 32), 9);
  EXPECT_EQ(buffer[2], L':');
  EXPECT_EQ(buffer[5], L':');
}

void onAlarm(int) {}

TEST(System, SleepResumesAfterASignal) {
  struct sigaction action {};
  action.sa_handler = onAlarm;  // no SA_RESTART: the sleep is interrupted
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  itimerval timer{{0, 0}, {0, 30000}};
  setitimer(ITIMER_REAL, &timer, nullptr);
  const DWORD start = GetTickCount();
  Sleep(150);
  const DWORD elapsed = GetTickCount() - start;
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(elapsed, 149u);
  EXPECT_LT(elapsed, 2000u);
}

TEST(System, BelowNormalPriorityLowersOnlyTheCallingThread) {
  const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  int before = 0, lowered = 0;
  BOOL ok = FALSE;
  std::thread worker([&] {
    before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ok = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);  // may be refused; ignored
  });
  worker.join();
  if (before > 14) GTEST_SKIP() << "already near the lowest priority";
  EXPECT_TRUE(ok);
  EXPECT_EQ(lowered, before + 5);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), mainNice);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
}

}  // namespace

// A null handle is no object, also when the object found last has gone and
// nothing stands in its place.
TEST(Handles, NullIsRefusedOnceTheObjectFoundLastIsGone) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(FindClose(find));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

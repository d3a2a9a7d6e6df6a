// What only a POSIX file system shows of a file: device, inode and change
// time, write protection by mode, FIFOs and sockets, and times far beyond
// what FILETIME holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "calendar.h"
#include "capture.h"
#include "collect_fixture.h"
#include "files.h"
#include "objects.h"
#include "settings/settings.h"
#include "settings_guard.h"
#include "texts.h"
#include "zone_guard.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::multiset<std::string>;

class PosixOdd : public CollectFixture {};

void setTimes(const char* path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW), 0) << path << ": " << std::strerror(errno);
}

time_t modified(const char* path) {
  struct stat st {};
  stat(path, &st);
  return st.st_mtim.tv_sec;
}

// A file put back as it was in size and last write is still another file,
// or this one rewritten: only the inode or the change time shows it.
TEST_F(PosixOdd, ReplacedOrRewrittenFilesWithTheirOldTimeStay) {
  settings.deleteOnSuccess = 1;
  const struct {
    const char* name;
    void (*change)(const char*);
  } cases[] = {
      // mv, cp -p, rsync -a: a new inode under the old name.
      {"replaced.txt",
       [](const char* name) {
         const time_t old = modified(name);
         std::ofstream("new.tmp", std::ios::binary) << "NEW!";
         setTimes("new.tmp", old);
         ASSERT_EQ(std::rename("new.tmp", name), 0);
       }},
      // touch -r, cp -p over it: the same inode, the same size and time.
      {"rewritten.txt",
       [](const char* name) {
         const time_t old = modified(name);
         std::ofstream(name, std::ios::binary | std::ios::trunc) << "NEW!";
         setTimes(name, old);
       }},
  };
  for (const auto& c : cases) tree.file(c.name, "old!", march22);
  tree.file("unchanged.txt", "u", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  // The change time counts in its own clock ticks, which may be coarse.
  usleep(20000);
  for (const auto& c : cases) c.change(c.name);
  ConsoleCapture console;
  finish(job, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(TempTree::bytes(c.name), "NEW!") << c.name;
    EXPECT_NE(console.all().find(texts::keptChanged(texts::wide(c.name))), std::wstring::npos) << c.name;
  }
  EXPECT_EQ(console.calls.size(), 2u);
  EXPECT_FALSE(TempTree::exists("unchanged.txt"));
}

// Write-protected as rm says it: no write permission for anyone.
TEST_F(PosixOdd, WriteProtectedFilesAreReadOnlyAndNeverDeleted) {
  const struct {
    const char* name;
    fs::perms mode;
    bool readOnly;
  } cases[] = {
      {"r--r--r--", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
      {"---------", fs::perms::none, true},
      {"r---w----", fs::perms::owner_read | fs::perms::group_write, false},
      {"rw-r--r--", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree.file(c.name, "x", march22);
    fs::permissions(c.name, c.mode);
    WIN32_FIND_DATAW found = {};
    const std::wstring wide(c.name, c.name + std::strlen(c.name));
    HANDLE find = FindFirstFileW(L"*", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    while (wide != found.cFileName && FindNextFileW(find, &found)) {
    }
    FindClose(find);
    ASSERT_EQ(std::wstring(found.cFileName), wide);
    EXPECT_EQ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly);
    DWORD attributes = 0;
    PlatformFileFields identity{};
    ASSERT_TRUE(platformFileIdentity(wide.c_str(), attributes, identity));
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly);
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(wide.c_str()) != 0, !c.readOnly);
    if (c.readOnly) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(EACCES));
    }
    EXPECT_EQ(TempTree::exists(c.name), c.readOnly);
  }

  // In a pass: left out and named where files are deleted, as it would be packed
  // again every night; listed as any other where none are.
  tree.file("protected.txt", "p", march22);
  fs::permissions("protected.txt", fs::perms::owner_read);
  for (const auto& c : cases) {
    if (c.readOnly) fs::remove(c.name);
  }
  for (const bool deleting : {true, false}) {
    SCOPED_TRACE(deleting);
    reset(true);
    settings.deleteOnSuccess = deleting ? 1 : 0;
    tree.file("plain.txt", "p", march22);
    ConsoleCapture console;
    walk();
    PeriodJob* job = jobOf(march22);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->fileCount, deleting ? 1u : 2u);
    EXPECT_EQ(listLines(job), deleting ? (Lines{"plain.txt"}) : (Lines{"plain.txt", "protected.txt"}));
    EXPECT_EQ(console.all(), deleting ? texts::writeProtected(L"protected.txt") : L"");
    finish(job, 0);
    EXPECT_TRUE(TempTree::exists("protected.txt"));
    EXPECT_EQ(TempTree::exists("plain.txt"), !deleting);
  }
}

// The archives go to the disk once a pass, before the first identity is
// compared, and not at all when nothing is deleted.
TEST_F(PosixOdd, FlushOnceBeforeTheFirstCheck) {
  settings.deleteOnSuccess = 1;
  tree.file("a.txt", "a", march22);
  tree.file("b.txt", "b", march21);
  walk();
  ASSERT_EQ(jobs().size(), 2u);
  closeAll();
  const unsigned long before = posix::flushCount();
  finish(jobOf(march22), 1);
  EXPECT_EQ(posix::flushCount(), before) << "a failed job deletes nothing";
  finish(jobOf(march21), 0);
  EXPECT_EQ(posix::flushCount(), before + 1);
  EXPECT_FALSE(TempTree::exists("b.txt"));

  // Two jobs that delete share one flush.
  reset(true);
  settings.deleteOnSuccess = 1;
  tree.file("c.txt", "c", march22);
  tree.file("d.txt", "d", march21);
  walk();
  closeAll();
  for (PeriodJob* job : jobs()) finish(job, 0);
  EXPECT_EQ(posix::flushCount(), before + 2);
  EXPECT_FALSE(TempTree::exists("c.txt"));
  EXPECT_FALSE(TempTree::exists("d.txt"));
}

// A FIFO would block its packer for good; no packer reads a socket.
TEST_F(PosixOdd, FifosAndSocketsAreLeftOutAndNamed) {
  for (bool listMode : {true, false}) {
    SCOPED_TRACE(listMode);
    reset(listMode);
    settings.probeOpen = 1;
    tree.file("plain.txt", "p", march22);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    // Excluded, a FIFO is not worth naming.
    ASSERT_EQ(mkfifo("fifo.zip", 0644), 0);
    for (const char* odd : {"fifo", "socket", "fifo.zip"}) setTimes(odd, 1711108800);  // 2024-03-22 12:00 UTC
    ConsoleCapture console;
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->fileCount, 1u);
    if (listMode) {
      EXPECT_EQ(listLines(jobs()[0]), (Lines{"plain.txt"}));
    }
    std::set<std::wstring> named(console.calls.begin(), console.calls.end());
    EXPECT_EQ(named, (std::set<std::wstring>{texts::leftOut(L"fifo"), texts::leftOut(L"socket")}));
    for (const char* odd : {"fifo", "socket", "fifo.zip"}) fs::remove(odd);
  }
}

// FILETIME reaches 30828 and starts in 1601; beyond, the multiplication would wrap.
TEST(PosixTimes, TimesFileTimeCannotHoldHaveNoDate) {
  const struct {
    time_t seconds;
    bool representable;
  } cases[] = {
      {0, true},
      {-11644473600, true},  // 1601-01-01
      {-11644473601, false},
      {253402300799, true},  // 9999-12-31
      {910692730084, true},  // 30828-09-14, within FILETIME's last second
      {910692730085, false},
      {922337203685, false},
      {1000000000000, false},
      {67767976233316800, false},  // the year 2147483647
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const uint64_t ticks = posix::ticksFromTimespec(timespec{c.seconds, 0});
    const FILETIME time = fileTimeOf(ticks);
    SYSTEMTIME date = {};
    EXPECT_EQ(FileTimeToSystemTime(&time, &date) != 0, c.representable);
    if (c.representable) {
      EXPECT_EQ(static_cast<int64_t>(ticks / 10000000) - 11644473600, c.seconds);
    }
  }
}

// tmpfs keeps any time; ext4 and most others clamp it into their range.
TEST_F(PosixOdd, TimesWithoutADateAreLeftOutAndNamed) {
  const fs::path shm = "/dev/shm";
  const fs::path place = shm / ("tb-odd-" + std::to_string(getpid()));
  std::error_code error;
  if (!fs::create_directory(place, error)) GTEST_SKIP() << "no /dev/shm";
  fs::create_symlink(place, "shm");
  for (const char* name : {"shm/future", "shm/ancient", "shm/wrapped", "shm/plain"}) {
    std::ofstream(name) << name;
  }
  setTimes("shm/future", 1000000000000);
  setTimes("shm/ancient", -20000000000);
  setTimes("shm/wrapped", 67767976233316800);
  setTimes("shm/plain", 1711108800);
  const bool kept = modified("shm/future") == 1000000000000 && modified("shm/ancient") == -20000000000;
  // The walk enters no link: it walks the place as the current directory.
  fs::current_path(place);
  // East of Greenwich, the shift into local time would wrap a time beyond FILETIME into 1601.
  ZoneGuard zone("Europe/Berlin");
  for (bool listMode : {true, false}) {
    SCOPED_TRACE(listMode);
    reset(listMode);
    ConsoleCapture console;
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->key.year, 2024);
    EXPECT_EQ(jobs()[0]->fileCount, 1u);
    std::set<std::wstring> named(console.calls.begin(), console.calls.end());
    if (kept) {
      EXPECT_EQ(named, (std::set<std::wstring>{texts::leftOut(L"future"), texts::leftOut(L"ancient"),
                                               texts::leftOut(L"wrapped")}));
    }
  }
  fs::current_path(tree.tree);
  fs::remove_all(place);
  if (!kept) GTEST_SKIP() << "this /dev/shm does not keep such times";
}

// tar reads its list lines as raw names: with y=437, 0x84 (ä) would name another file to tar.
TEST(PosixTarRule, ListHoldsTheNamesOwnBytes) {
  {
    const SettingsGuard guard;
    std::wstring line = L"tagesbund y=437 tar -cf $2.tar -T $1";
    ASSERT_TRUE(parseCommandLine(line.data()));
    EXPECT_EQ(settings.listCodePage, 1);
    ConsoleCapture console;
    reportSettings();
    EXPECT_NE(console.all().find(texts::codePage(1)), std::wstring::npos);
  }
  const SettingsGuard guard;
  std::wstring other = L"tagesbund y=437 7za u $2.7z -i@$1";
  ASSERT_TRUE(parseCommandLine(other.data()));
  EXPECT_EQ(settings.listCodePage, 437);
}

}  // namespace

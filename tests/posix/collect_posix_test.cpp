// Collection cases that only a POSIX file system can hold: any byte but "/"
// and NUL in a name, symbolic links, permissions, and the zone from TZ.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "capture.h"
#include "collect/file_time.h"
#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "collect_fixture.h"
#include "driver_base/night_counts.h"
#include "settings/copy_text.h"
#include "settings/settings.h"
#include "texts.h"
#include "without_file_rights.h"
#include "zone_guard.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::multiset<std::string>;

class PosixCollect : public CollectFixture {};

// A line end inside a name would make its line name other files.
TEST_F(PosixCollect, ControlCharactersInNamesAreLeftOut) {
  settings.deleteOnSuccess = 1;
  // The pieces a reader would take for names exist, but the filter keeps them out of any list.
  copyText(settings.excludeSpec, L"a;b.txt;c");
  tree.file("a\nb.txt", "newline", march22);
  tree.file("a\tc", "tab", march22);
  tree.file("a", "decoy", march22);
  tree.file("b.txt", "decoy", march22);
  tree.file("c", "decoy", march22);
  tree.file("plain.txt", "p", march22);
  ConsoleCapture console;
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"plain.txt"}));
  EXPECT_EQ(jobs()[0]->fileCount, 1u);
  EXPECT_EQ(console.calls.size(), 2u);
  // Named with the line feed shown as "?", so that the name cannot start a line of its own.
  EXPECT_NE(console.all().find(L"\u00bba?b.txt\u00ab"), std::wstring::npos);
  finish(jobs()[0], 0);
  for (const char* kept : {"a\nb.txt", "a\tc", "a", "b.txt", "c"}) EXPECT_TRUE(TempTree::exists(kept)) << kept;
  EXPECT_FALSE(TempTree::exists("plain.txt"));
}

// Outside list mode nothing is listed, so such a name is counted like any other.
TEST_F(PosixCollect, ControlCharactersAreCountedOutsideListMode) {
  useSettings(false);
  tree.file("a\nb.txt", "newline", march22);
  ConsoleCapture console;
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0]->fileCount, 1u);
  EXPECT_TRUE(console.calls.empty());
}

// A UTF-8 list reader refuses a whole list for one line that is not UTF-8;
// the name's own bytes are what the other code pages of the system list.
TEST_F(PosixCollect, NamesThatAreNotUtf8) {
  const struct {
    INT codePage;
    bool listed;
  } cases[] = {{65001, false}, {1, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    reset(true);
    settings.listCodePage = c.codePage;
    deriveSettings();
    settings.deleteOnSuccess = 1;
    tree.file("\xFF\xFEx.txt", "raw", march22);
    tree.file("\xC3\xA4.txt", "utf8", march22);
    ConsoleCapture console;
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    if (c.listed) {
      EXPECT_EQ(listLines(jobs()[0]), (Lines{"\xFF\xFEx.txt", "\xC3\xA4.txt"}));
      EXPECT_TRUE(console.calls.empty());
    } else {
      EXPECT_EQ(listLines(jobs()[0]), (Lines{"\xC3\xA4.txt"}));
      EXPECT_EQ(jobs()[0]->fileCount, 1u);
      ASSERT_EQ(console.calls.size(), 1u);
      EXPECT_NE(console.all().find(L"x.txt\u00ab\n"), std::wstring::npos);
    }
    finish(jobs()[0], 0);
    EXPECT_EQ(TempTree::exists("\xFF\xFEx.txt"), !c.listed);
    EXPECT_FALSE(TempTree::exists("\xC3\xA4.txt"));
  }
}

// An unreadable directory, or one whose entries cannot be looked up, is named
// as such, once; the current one as ".".
TEST_F(PosixCollect, UnreadableDirectoryIsSkippedAndNamed) {
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const struct {
    const char* closed;
    fs::perms perms;
    Lines listed;
    const wchar_t* shown;
  } cases[] = {{"closed", fs::perms::none, {"y.txt"}, L"closed"},
               {"closed", readOnly, {"y.txt"}, L"closed"},
               {".", fs::perms::none, {}, L"."},
               {".", readOnly, {}, L"."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.closed) + " " + std::to_string(static_cast<int>(c.perms)));
    reset(true);
    tree.file(fs::path("closed") / "x.txt", "x", march22);
    tree.file("y.txt", "y", march22);
    fs::permissions(c.closed, c.perms);
    const std::wstring line = texts::notWalkedUnreadable(c.shown);
    const Verdict verdict = withoutFileRights(
        [] {
          struct stat st;
          return stat("closed/x.txt", &st) != 0;
        },
        [this, &c, &line] {
          ConsoleCapture console;
          walk();
          Lines listed;
          for (PeriodJob* job : jobs()) {
            for (const std::string& name : listLines(job)) listed.insert(name);
          }
          return listed == c.listed && console.all() == line;
        });
    fs::permissions(c.closed, fs::perms::owner_all);
    fs::remove_all("closed");
    fs::remove("y.txt");
    if (verdict == Verdict::cannotDeny) GTEST_SKIP() << "permissions do not bind here";
    EXPECT_EQ(verdict, Verdict::holds) << "only y.txt is collected, and the directory is named";
  }
}

// Under c=1 a file the probe may not open for want of rights would stay every
// night: it is named and counted as a cause for the admin. A file held open
// for writing is in use: it stays without a word, counted as left out alone.
TEST_F(PosixCollect, ProbeNamesAFileItMayNotReadAndNotOneInUse) {
  settings.probeOpen = 1;
  tree.file("closed.txt", "c", march22);
  tree.file("busy.txt", "b", march22);
  tree.file("y.txt", "y", march22);
  fs::permissions("closed.txt", fs::perms::owner_write);
  const int writer = open("busy.txt", O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  const Verdict verdict = withoutFileRights([] { return access("closed.txt", R_OK) != 0; },
                                            [this] {
                                              freshPass();
                                              ConsoleCapture console;
                                              walk();
                                              return jobs().size() == 1 && listLines(jobs()[0]) == Lines{"y.txt"} &&
                                                     console.all() == texts::notReadable(13, L"closed.txt") &&
                                                     pass.counts.leftOut == 2 && pass.counts.notReadable == 1 &&
                                                     adminMustAct(pass.counts);
                                            });
  close(writer);
  fs::permissions("closed.txt", fs::perms::owner_all);
  if (verdict == Verdict::cannotDeny) GTEST_SKIP() << "permissions do not bind here";
  EXPECT_EQ(verdict, Verdict::holds) << "only y.txt is listed, and only closed.txt is named";
}

// A directory that can no longer be opened or searched since the walk says
// nothing about its files: they stay, named with the refusal, never as changed.
TEST_F(PosixCollect, FilesThatCannotBeCheckedAreNamedSo) {
  static constexpr fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const fs::perms perms : {fs::perms::none, readOnly}) {
    SCOPED_TRACE(static_cast<int>(perms));
    reset(true);
    settings.deleteOnSuccess = 1;
    tree.file(fs::path("closed") / "x.txt", "x", march22);
    tree.file("y.txt", "y", march22);
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    PeriodJob* job = jobs()[0];
    closeAll();
    fs::permissions("closed", perms);
    const Verdict verdict = withoutFileRights(
        [] {
          struct stat st;
          return stat("closed/x.txt", &st) != 0;
        },
        [this, job] {
          ConsoleCapture console;
          finish(job, 0);
          return console.all() == texts::keptUnchecked(13, L"closed/x.txt") && !TempTree::exists("y.txt");
        });
    fs::permissions("closed", fs::perms::owner_all);
    EXPECT_TRUE(TempTree::exists("closed/x.txt"));
    fs::remove_all("closed");
    fs::remove("y.txt");
    if (verdict == Verdict::cannotDeny) GTEST_SKIP() << "permissions do not bind here";
    EXPECT_EQ(verdict, Verdict::holds) << "y.txt deleted, x.txt kept and named with EACCES";
  }
}

// A link is an entry of its own: never followed into, deleted as the link.
TEST_F(PosixCollect, SymbolicLinksAreFileEntries) {
  settings.includeCurrentPeriod = 1;
  settings.deleteOnSuccess = 1;
  settings.maxDepth = 0;
  tree.file(fs::path("dir") / "inner.zip", "i", march22);
  tree.file("target.zip", "t", march22);
  fs::create_directory_symlink(".", fs::path("dir") / "loop");
  fs::create_directory_symlink("dir", "dirlink");
  fs::create_symlink("target.zip", "filelink");
  fs::create_symlink("missing", "dangling");
  walk();
  Lines all;
  for (PeriodJob* job : jobs()) {
    for (const std::string& line : listLines(job)) all.insert(line);
  }
  EXPECT_EQ(all, (Lines{"dangling", "dir/loop", "dirlink", "filelink"}));
  for (PeriodJob* job : jobs()) finish(job, 0);
  for (const char* link : {"dangling", "dir/loop", "dirlink", "filelink"}) EXPECT_FALSE(TempTree::exists(link)) << link;
  EXPECT_TRUE(TempTree::exists("target.zip"));
  EXPECT_TRUE(TempTree::exists(fs::path("dir") / "inner.zip"));
}

// 23:30 local time in winter and in summer: today's offset would move one of them
// into the next day, whichever season the test runs in.
TEST_F(PosixCollect, LocalTimeUsesTheOffsetOfTheFilesOwnDate) {
  ZoneGuard zone("Europe/Berlin");
  const TreeDate winter{2024, 1, 15, 22, 30};  // UTC+1
  const TreeDate summer{2024, 7, 15, 21, 30};  // UTC+2
  for (const TreeDate& written : {winter, summer}) {
    SCOPED_TRACE(written.month);
    SYSTEMTIME local = {};
    const FILETIME inFrame = fileTimeInFrame(fileTime(written));
    ASSERT_TRUE(FileTimeToSystemTime(&inFrame, &local));
    EXPECT_EQ(local.wDay, 15);
    EXPECT_EQ(local.wHour, 23);
    EXPECT_EQ(local.wMinute, 30);
  }

  useSettings(true);
  tree.file("winter.txt", "w", winter);
  tree.file("summer.txt", "s", summer);
  walk();
  ASSERT_EQ(jobs().size(), 2u);
  for (PeriodJob* job : jobs()) EXPECT_EQ(job->key.day, 15);

  settings.useUtc = 1;
  const FILETIME utc = fileTimeInFrame(fileTime(winter));
  EXPECT_EQ(utc.dwLowDateTime, fileTime(winter).dwLowDateTime);
  EXPECT_EQ(utc.dwHighDateTime, fileTime(winter).dwHighDateTime);
}

}  // namespace

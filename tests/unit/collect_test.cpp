#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "collect/list_file.h"
#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "collect/walk.h"
#include "collect_fixture.h"
#include "deletion/list_reader.h"
#include "pass/pass.h"
#include "platform_support.h"
#include "settings/copy_text.h"
#include "settings/settings.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::multiset<std::string>;

class Walk : public CollectFixture {};

TEST_F(Walk, DepthLimit) {
  tree.file("a.txt", "a", march22);
  tree.file(fs::path("sub") / "b.txt", "b", march22);
  tree.file(fs::path("sub") / "deep" / "c.txt", "c", march22);
  const struct {
    int maxDepth;
    Lines lines;
  } cases[] = {
      {1, {"a.txt"}},
      {2, {"a.txt", "sub/b.txt"}},
      {0, {"a.txt", "sub/b.txt", "sub/deep/c.txt"}},
      {-1, {"a.txt", "sub/b.txt", "sub/deep/c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxDepth);
    reset(true);
    settings.maxDepth = c.maxDepth;
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->fileCount, c.lines.size());
    // "." and ".." would bring the tree in again, or the list directory beside it.
    EXPECT_EQ(listLines(jobs()[0]), c.lines);
  }
}

TEST_F(Walk, FilterTakesOnlyFilesByTheirWholePath) {
  tree.file(fs::path("old.zip") / "inner.txt", "inner", march22);
  tree.file(fs::path("sub") / "archive.ZIP", "zip", march22);
  tree.file("temp.$$$", "t", march22);
  tree.file("empty.txt", "", march22);
  tree.file("size.txt", "12345", march22);
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  PeriodJob* job = jobs()[0];
  EXPECT_EQ(job->fileCount, 3u);
  EXPECT_EQ(job->byteTotal, 5u + 5u);
  EXPECT_EQ(listLines(job), (Lines{"empty.txt", "old.zip/inner.txt", "size.txt"}));
}

TEST_F(Walk, PatternWithDirectoryPartUsesTheSeparator) {
  tree.file(fs::path("sub") / "x.txt", "x", march22);
  tree.file("x.txt", "x", march22);
  copyText(settings.excludeSpec, L"sub/*");
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"x.txt"}));
}

// Joined with a separator the system does not take, a subdirectory's paths would name other
// files (with an empty one "sub" and "sub.txt" give "subsub.txt"): such a directory is named, not walked.
TEST_F(Walk, SeparatorTheSystemDoesNotTakeWalksNoSubdirectory) {
  tree.file(fs::path("sub") / "b.txt", "b", march22);
  tree.file("sub.txt", "decoy", march22);
  tree.file("subsub.txt", "other", march22);
  tree.file("subxb.txt", "other", march22);
  for (WCHAR separator : {L'\0', L'x'}) {
    SCOPED_TRACE(static_cast<int>(separator));
    reset(true);
    settings.pathSeparator = separator;
    deriveSettings();
    ConsoleCapture capture;
    walk();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(listLines(jobs()[0]), (Lines{"sub.txt", "subsub.txt", "subxb.txt"}));
    EXPECT_EQ(capture.all(), texts::leftOut(L"sub"));
  }
}

TEST_F(Walk, CurrentPeriodLeftOutUnlessAsked) {
  tree.file("old.txt", "o", march22);
  tree.file("today.txt", "t", march22);
  TempTree::touchNow("today.txt");
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"old.txt"}));

  reset(true);
  settings.includeCurrentPeriod = 1;
  walk();
  ASSERT_EQ(jobs().size(), 2u);
  int todays = 0;
  for (PeriodJob* job : jobs()) {
    if (job->key.day == pass.currentPeriod.day && job->key.month == pass.currentPeriod.month &&
        job->key.year == pass.currentPeriod.year) {
      ++todays;
      EXPECT_EQ(listLines(job), (Lines{"today.txt"}));
    }
  }
  EXPECT_EQ(todays, 1);
}

TEST_F(Walk, NothingToCollectMakesNoJob) {
  tree.file("a.zip", "z", march22);
  tree.dir("empty");
  walk();
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Walk, Utf8ListWithoutByteOrderMark) {
  settings.listCodePage = 65001;
  deriveSettings();
  tree.file("a.txt", "a", march22);
  tree.file(fs::path("sub") / "b.txt", "b", march22);
  tree.file(fs::path(u8"\u00e4.txt"), "ae", march22);
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  const std::string bytes = listBytes(jobs()[0]);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"a.txt", "sub/b.txt", "\xC3\xA4.txt"}));
}

class Jobs : public CollectFixture {};

// The job list stands in reverse order of creation; each list in the order its files came.
TEST_F(Jobs, OrderAndListBytes) {
  const struct {
    WCHAR pathSeparator;
    const wchar_t* lineSeparator;
    const char* of22nd;
    const char* of21st;
  } cases[] = {
      {L'\\', L"\r\n", "a.txt\r\nsub\\b.txt\r\n", "c.txt\r\n"},
      {L'/', L"\n", "a.txt\nsub/b.txt\n", "c.txt\n"},
      {L'/', L"\r", "a.txt\rsub/b.txt\r", "c.txt\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.of21st);
    reset(true);
    settings.pathSeparator = c.pathSeparator;
    deriveSettings();
    copyText(settings.lineSeparator, c.lineSeparator);
    const std::wstring sub = std::wstring(L"sub") + c.pathSeparator + L"b.txt";
    add(L"a.txt", march22, 1);
    add(sub.c_str(), march22, 20);
    add(L"c.txt", march21, 300);
    const auto all = jobs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::wstring(all[0]->dateText), L"240321");
    EXPECT_EQ(std::wstring(all[1]->dateText), L"240322");
    EXPECT_EQ(all[0]->fileCount, 1u);
    EXPECT_EQ(all[0]->byteTotal, 300u);
    EXPECT_EQ(all[1]->fileCount, 2u);
    EXPECT_EQ(all[1]->byteTotal, 21u);
    EXPECT_EQ(listBytes(all[1]), c.of22nd);
    EXPECT_EQ(listBytes(all[0]), c.of21st);
  }
}

TEST_F(Jobs, OutsideListModeOnlyCounts) {
  useSettings(false);
  settings.deleteOnSuccess = 1;
  tree.file("a.txt", "aaa", march22);
  add(L"a.txt", march22, 3);
  add(L"b.txt", march22, 0x100000000ULL);
  ASSERT_EQ(jobs().size(), 1u);
  PeriodJob* job = jobs()[0];
  EXPECT_EQ(job->fileCount, 2u);
  EXPECT_EQ(job->byteTotal, 0x100000003ULL);
  EXPECT_EQ(job->list.file, nullptr);
  EXPECT_EQ(job->list.state, ListState::none);
  finish(job, 0);
  EXPECT_TRUE(TempTree::exists("a.txt"));
  EXPECT_TRUE(fs::is_empty(tree.lists));
}

TEST_F(Jobs, SameDateTextTwiceGivesTheSecondNoList) {
  copyText(settings.listDatePicture, L"MMdd");
  deriveSettings();
  settings.deleteOnSuccess = 1;
  tree.file("old.txt", "o", TreeDate{2023, 3, 22});
  tree.file("new.txt", "n", march22);
  add(L"old.txt", {2023, 3, 22}, 1);
  add(L"new.txt", march22, 1);
  const auto all = jobs();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::wstring(all[0]->dateText), std::wstring(all[1]->dateText));
  EXPECT_EQ(all[0]->list.file, nullptr);
  EXPECT_EQ(all[0]->list.state, ListState::none);
  EXPECT_EQ(all[0]->fileCount, 1u);
  EXPECT_EQ(all[1]->list.state, ListState::writing);
  EXPECT_EQ(listBytes(all[1]), "old.txt\n");

  // The second job's packer succeeding must not touch the first job's files or list.
  finish(all[0], 0);
  EXPECT_TRUE(TempTree::exists("old.txt"));
  EXPECT_TRUE(TempTree::exists("new.txt"));
  EXPECT_TRUE(TempTree::exists(listPath(all[1])));
  finish(all[1], 0);
  EXPECT_FALSE(TempTree::exists("old.txt"));
  EXPECT_FALSE(TempTree::exists(listPath(all[1])));
}

TEST_F(Jobs, EmptyDateTextMakesNoListFile) {
  // Wednesday September Wednesday A.D. 9: more than a date text holds.
  copyText(settings.listDatePicture, L"ddddMMMMddddggM");
  deriveSettings();
  const TreeDate day{2024, 9, 25};
  add(L"a.txt", day, 1);
  ASSERT_EQ(jobs().size(), 1u);
  PeriodJob* job = jobs()[0];
  EXPECT_EQ(job->dateText[0], 0);
  EXPECT_EQ(job->list.file, nullptr);
  EXPECT_EQ(job->list.state, ListState::none);
  EXPECT_EQ(job->fileCount, 1u);
  EXPECT_TRUE(fs::is_directory(tree.lists));
}

TEST_F(Jobs, NoListDirectoryMakesNoListFile) {
  pass.listDirectory[0] = 0;
  add(L"a.txt", march22, 1);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0]->list.state, ListState::none);
  EXPECT_EQ(jobs()[0]->fileCount, 1u);
}

class ListFiles : public CollectFixture {
 protected:
  // `bytes` as a file of the list directory, opened to be read back in
  // blocks of `room` bytes.
  void openWritten(BlockReader& reader, const char* name, const std::string& bytes, int room = kReadBlockSize) {
    const fs::path path = tree.lists / name;
    {
      std::ofstream out(path, std::ios::binary);
      out << bytes;
    }
    std::wstring wide = path.wstring();
    block.assign(static_cast<size_t>(room), 0);
    reader.block = block.data();
    reader.room = room;
    reader.file = mmioOpenW(wide.data(), nullptr, MMIO_EXCLUSIVE | MMIO_READ);
    EXPECT_NE(reader.file, nullptr);
  }

  std::vector<std::string> readAll(const std::string& bytes, int room = kReadBlockSize) {
    BlockReader reader;
    openWritten(reader, "written", bytes, room);
    std::vector<std::string> lines;
    if (reader.file == nullptr) return lines;
    char line[520];
    while (readListLine(reader, line, 520)) lines.emplace_back(line);
    EXPECT_EQ(reader.file, nullptr) << "a file read to its end holds no descriptor";
    closeBlockReader(reader);
    return lines;
  }

  std::vector<char> block;
};

TEST_F(ListFiles, LineEndsAndEmptyLinesReadAlike) {
  const std::vector<std::string> expected = {"a.txt", "sub/b.txt", "\xC3\xA4 c"};
  for (const char* bytes : {"a.txt\r\nsub/b.txt\r\n\xC3\xA4 c\r\n", "a.txt\nsub/b.txt\n\xC3\xA4 c\n",
                            "\n\r\na.txt\n\n\nsub/b.txt\r\r\t\xC3\xA4 c", "a.txt\rsub/b.txt\r\xC3\xA4 c"}) {
    EXPECT_EQ(readAll(bytes), expected) << bytes;
  }
  EXPECT_TRUE(readAll("").empty());
  EXPECT_TRUE(readAll("\r\n\n").empty());
}

TEST_F(ListFiles, OverlongLineNamesNoFile) {
  const std::string longest(519, 'x');
  const auto lines = readAll("a\n" + longest + "\n" + std::string(520, 'y') + "\nb\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], longest);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "b");
}

// Lines and identity records straddle the blocks they are read in.
TEST_F(ListFiles, LinesAndRecordsReadAcrossBlocks) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    expected.push_back("dir/file-" + std::to_string(i) + std::string(static_cast<size_t>(i % 7), 'z'));
    bytes += expected.back() + (i % 2 == 0 ? "\r\n" : "\n");
  }
  std::string records;
  for (int i = 0; i < 48 * 200 + 20; ++i) records += static_cast<char>(i * 7 % 251);
  // The largest block, the smallest, and one no line end or record lines up with.
  for (const int room : {kReadBlockSize, kSmallestReadBlock, 333}) {
    EXPECT_EQ(readAll(bytes, room), expected) << room;
    BlockReader reader;
    openWritten(reader, "records", records, room);
    ASSERT_NE(reader.file, nullptr);
    char record[48];
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(readBlockBytes(reader, record, 48)) << room << " " << i;
      ASSERT_EQ(std::string(record, 48), records.substr(static_cast<size_t>(i) * 48, 48)) << room << " " << i;
    }
    // The last 20 bytes are no whole record.
    EXPECT_FALSE(readBlockBytes(reader, record, 48));
    closeBlockReader(reader);
  }
}

class Finish : public CollectFixture {};

TEST_F(Finish, DeleteRules) {
  const struct {
    DWORD exitCode;
    BYTE deleteOnSuccess;
    BYTE keepListFiles;
    bool filesGone;
    bool listStays;
  } cases[] = {
      {0, 1, 0, true, false}, {0, 0, 0, false, false}, {1, 1, 0, false, false},
      {1, 1, 1, false, true}, {0, 1, 1, true, true},   {2, 0, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exitCode << " d=" << int(c.deleteOnSuccess) << " k=" << int(c.keepListFiles));
    reset(true);
    settings.deleteOnSuccess = c.deleteOnSuccess;
    settings.keepListFiles = c.keepListFiles;
    tree.file("a.txt", "a", march22);
    tree.file(fs::path("sub") / "b.txt", "b", march22);
    tree.file("c.txt", "c", march21);
    walk();
    PeriodJob* job = jobOf(march22);
    ASSERT_NE(job, nullptr);
    const fs::path list = listPath(job);
    finish(job, c.exitCode);
    EXPECT_EQ(TempTree::exists("a.txt"), !c.filesGone);
    EXPECT_EQ(TempTree::exists(fs::path("sub") / "b.txt"), !c.filesGone);
    EXPECT_TRUE(TempTree::exists("c.txt"));
    EXPECT_TRUE(fs::is_directory("sub"));
    EXPECT_EQ(TempTree::exists(list), c.listStays);
    // Nothing else may stay behind, or the list directory could not be removed.
    if (c.listStays) {
      fs::remove_all(tree.lists);
      fs::create_directory(tree.lists);
    } else {
      for (const auto& entry : fs::directory_iterator(tree.lists)) {
        EXPECT_NE(entry.path().filename().wstring().rfind(job->dateText, 0), 0u) << entry.path();
      }
    }
  }
}

// A file changed after the walk saw it is no longer what was archived: even
// a new time within the same period, or the same size again, keeps it.
TEST_F(Finish, OnlyTheUnchangedFileTheWalkSawIsDeleted) {
  settings.deleteOnSuccess = 1;
  static constexpr fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const auto append = [](const char* name) {
    std::ofstream(name, std::ios::binary | std::ios::app) << "more";
    TempTree::setWritten(name, march22);
  };
  const struct {
    const char* name;
    void (*change)(const char*);
  } cases[] = {
      {"appended.txt", append},
      {"today.txt", [](const char* name) { TempTree::touchNow(name); }},
      {"same-day.txt",
       [](const char* name) {
         TempTree::setWritten(name, TreeDate{2024, 3, 22, 12, 1});
       }},
      {"other-day.txt", [](const char* name) { TempTree::setWritten(name, march21); }},
      {"write-protected.txt", [](const char* name) { fs::permissions(name, writable, fs::perm_options::remove); }},
      {"replaced-by-directory", [](const char* name) {
         fs::remove(name);
         fs::create_directory(name);
       }}};
  for (const auto& c : cases) tree.file(c.name, "same", march22);
  tree.file("unchanged.txt", "u", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  for (const auto& c : cases) c.change(c.name);
  ConsoleCapture console;
  finish(job, 0);
  std::set<std::wstring> named;
  for (const auto& c : cases) {
    EXPECT_TRUE(TempTree::exists(c.name)) << c.name;
    named.insert(texts::keptChanged(texts::wide(c.name)));
  }
  EXPECT_FALSE(TempTree::exists("unchanged.txt"));
  EXPECT_EQ(std::set<std::wstring>(console.calls.begin(), console.calls.end()), named);
  EXPECT_EQ(console.calls.size(), named.size());
  fs::permissions("write-protected.txt", fs::perms::owner_write, fs::perm_options::add);
}

// Another program of ours reads a list as deletion does: each line with the
// record of that very file (its size, its line's length, a rising order),
// the end, and a record that belongs to another line as out of step.
TEST_F(Finish, ListReaderPairsEachLineWithItsRecord) {
  settings.deleteOnSuccess = 1;
  tree.file("a.txt", "a", march22);
  tree.file("sub/bb.txt", "bbbb", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  const std::wstring path = listPath(job).wstring();
  ListReader reader;
  DWORD error = ERROR_SUCCESS;
  ASSERT_TRUE(openListReader(reader, path.c_str(), error)) << error;
  std::map<std::string, ULONGLONG> sizes;
  ULONGLONG order = 0;
  while (nextListed(reader) == ListedStep::file) {
    EXPECT_EQ(reader.record.lineLength, std::strlen(reader.line));
    EXPECT_GT(reader.record.order, order);
    order = reader.record.order;
    sizes[reader.line] = reader.record.identity.size;
  }
  EXPECT_EQ(nextListed(reader), ListedStep::end);
  closeListReader(reader);
  EXPECT_EQ(sizes, (std::map<std::string, ULONGLONG>{{"a.txt", 1}, {"sub/bb.txt", 4}}));

  // The records in the other order: the first line's record is the other line's.
  const fs::path identities = path + L".ident";
  std::string records = TempTree::bytes(identities);
  ASSERT_EQ(records.size(), 2 * sizeof(IdentityRecord));
  std::rotate(records.begin(), records.begin() + sizeof(IdentityRecord), records.end());
  {
    std::ofstream out(identities, std::ios::binary | std::ios::trunc);
    out << records;
  }
  ASSERT_TRUE(openListReader(reader, path.c_str(), error)) << error;
  EXPECT_EQ(nextListed(reader), ListedStep::outOfStep);
  closeListReader(reader);
  // Without its identity file a list is not opened, nor left open.
  fs::remove(identities);
  EXPECT_FALSE(openListReader(reader, path.c_str(), error));
  EXPECT_EQ(reader.lines.file, nullptr);
  EXPECT_EQ(reader.records.file, nullptr);
}

// What deletion compares lives beside the list file in step with its lines;
// once the two part, no later line is trusted.
TEST_F(Finish, IdentitiesCutShortDeleteNoLaterFile) {
  settings.deleteOnSuccess = 1;
  settings.keepListFiles = 1;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.file(name, name, march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  const std::string list = TempTree::bytes(listPath(job));
  const fs::path identities = listPath(job).wstring() + L".ident";
  ASSERT_TRUE(TempTree::exists(identities));
  const auto whole = fs::file_size(identities);
  ASSERT_EQ(whole % 3, 0u);
  fs::resize_file(identities, whole / 3);
  ConsoleCapture console;
  finish(job, 0);
  const std::string first = list.substr(0, list.find('\n'));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(TempTree::exists(name), first != name) << name;
  // The files kept for want of their records are not kept without a word.
  EXPECT_NE(console.all().find(L"Kennungen der Liste nicht lesbar"), std::wstring::npos) << console.all();
  // Kept lists stay what the packer read.
  EXPECT_EQ(TempTree::bytes(listPath(job)), list);
}

// The lists of a pass are read together: each keeps its own verdicts, and a
// few lists give up their files in the order the walk found them, as the kept
// files' lines show; more lists than are read at once lose none either.
TEST_F(Finish, ListsDeletedTogetherInTheWalksOrder) {
  for (const int days : {3, 40}) {
    reset(true);
    settings.deleteOnSuccess = 1;
    settings.keepListFiles = 1;
    const int files = 3 * days;
    const auto dayOf = [days](int i) {
      const int day = i % days;
      return day < 31 ? TreeDate{2024, 1, unsigned(day + 1)} : TreeDate{2024, 2, unsigned(day - 30)};
    };
    const auto nameOf = [days](int i) {
      char name[64];
      std::snprintf(name, sizeof name, "n%d/d%d/f%d.txt", days, i % 2, i);
      return std::string(name);
    };
    for (int i = 0; i < files; ++i) {
      const std::string name = nameOf(i);
      tree.file(name, "x", dayOf(i));
      add(std::wstring(name.begin(), name.end()).c_str(), dayOf(i), 1);
    }
    ASSERT_EQ(jobs().size(), static_cast<size_t>(days));
    closeAll();
    PeriodJob* failed = jobOf(dayOf(1));
    PeriodJob* unreadable = jobOf(dayOf(2));
    for (PeriodJob* job : jobs()) job->exitCode = job == failed ? 1 : 0;
    fs::resize_file(listPath(unreadable).wstring() + L".ident", 0);
    // Changed since the walk: every fifth file.
    std::vector<std::wstring> changed;
    for (int i = 0; i < files; i += 5) {
      const std::string name = nameOf(i);
      tree.file(name, "changed", dayOf(i));
      if (i % days != 1 && i % days != 2) {
        changed.push_back(texts::keptChanged(texts::wide(name)));
      }
    }
    ConsoleCapture console;
    deleteArchivedFiles(pass.jobList);
    std::vector<std::wstring> expected{texts::listUnreadable(unreadable->dateText)};
    expected.insert(expected.end(), changed.begin(), changed.end());
    if (days == 3) {
      EXPECT_EQ(console.calls, expected);
    } else {
      EXPECT_EQ(std::multiset<std::wstring>(console.calls.begin(), console.calls.end()),
                std::multiset<std::wstring>(expected.begin(), expected.end()));
    }
    for (int i = 0; i < files; ++i) {
      const bool stays = i % 5 == 0 || i % days == 1 || i % days == 2;
      EXPECT_EQ(TempTree::exists(nameOf(i)), stays) << nameOf(i);
    }
  }
}

// Where our packer left a proof beside the list, only the files it proved go;
// the others stay, each named by what it is now, and a proof cut short
// trusts no later line. The proof goes with the list.
TEST_F(Finish, ProofBesideTheListDeletesOnlyTheProvenFiles) {
  settings.deleteOnSuccess = 1;
  for (const char* name : {"proven.txt", "unproven.txt", "changed.txt", "gone.txt", "also-proven.txt"}) {
    tree.file(name, name, march22);
  }
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  const std::wstring path = listPath(job).wstring();
  ListReader reader;
  DWORD error = ERROR_SUCCESS;
  ASSERT_TRUE(openListReader(reader, path.c_str(), error)) << error;
  std::vector<std::pair<std::string, IdentityRecord>> listed;
  while (nextListed(reader) == ListedStep::file) listed.emplace_back(reader.line, reader.record);
  closeListReader(reader);
  ASSERT_EQ(listed.size(), 5u);
  // The proof ends before the last line.
  const std::string cut = listed.back().first;
  std::string proof;
  for (size_t i = 0; i + 1 < listed.size(); ++i) {
    const bool proven = listed[i].first == "proven.txt" || listed[i].first == "also-proven.txt";
    const ProvenRecord record{listed[i].second, proven ? 1u : 0u};
    proof.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  {
    std::ofstream out(fs::path(path + L".proof"), std::ios::binary);
    out << proof;
  }
  tree.file("changed.txt", "changed", march22);
  fs::remove("gone.txt");
  ConsoleCapture console;
  finish(job, 0);
  std::vector<std::wstring> named = {texts::listUnreadable(job->dateText)};
  const struct {
    const char* name;
    bool stays;
    std::wstring line;
  } expected[] = {{"proven.txt", false, L""},
                  {"also-proven.txt", false, L""},
                  {"unproven.txt", true, texts::keptUnproven(L"unproven.txt")},
                  {"changed.txt", true, texts::keptChanged(L"changed.txt")},
                  {"gone.txt", false, texts::keptGone(L"gone.txt")}};
  for (const auto& e : expected) {
    if (e.name == cut) {
      EXPECT_TRUE(TempTree::exists(e.name) || std::string(e.name) == "gone.txt") << e.name;
      continue;
    }
    EXPECT_EQ(TempTree::exists(e.name), e.stays) << e.name;
    if (!e.line.empty()) named.push_back(e.line);
  }
  EXPECT_EQ(std::multiset<std::wstring>(console.calls.begin(), console.calls.end()),
            std::multiset<std::wstring>(named.begin(), named.end()));
  EXPECT_FALSE(TempTree::exists(path + L".proof"));
  EXPECT_FALSE(TempTree::exists(path));
}

TEST_F(Finish, FileThatVanishedBeforeDeletion) {
  settings.deleteOnSuccess = 1;
  tree.file("a.txt", "a", march22);
  tree.file("b.txt", "b", march22);
  tree.file("c.txt", "c", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  fs::remove("b.txt");
  const fs::path list = listPath(job);
  ConsoleCapture console;
  finish(job, 0);
  EXPECT_FALSE(TempTree::exists("a.txt"));
  EXPECT_FALSE(TempTree::exists("c.txt"));
  EXPECT_FALSE(TempTree::exists(list));
  EXPECT_EQ(console.all(), texts::keptGone(L"b.txt"));
}

// A file that another process holds open without letting it be deleted is
// still the file the walk saw: the system's refusal is named, not a change.
TEST_F(Finish, FileHeldWithoutSharedDeletionIsNamedAsRefused) {
  if (kOurLayer) GTEST_SKIP() << "share modes are Windows' own";
  settings.deleteOnSuccess = 1;
  tree.file("held.txt", "h", march22);
  tree.file("free.txt", "f", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  closeAll();
  HANDLE held = holdWithoutSharedDeletion(L"held.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ConsoleCapture console;
  finish(job, 0);
  CloseHandle(held);
  EXPECT_TRUE(TempTree::exists("held.txt"));
  EXPECT_FALSE(TempTree::exists("free.txt"));
  EXPECT_EQ(console.all(), texts::keptNotDeleted(32, L"held.txt"));
}

// A name beginning with "-" reaches a packer that reads options from its list as a name.
TEST_F(Finish, LeadingDashIsListedAsRelativeName) {
  settings.deleteOnSuccess = 1;
  tree.file("-x", "dash", march22);
  tree.file("x", "plain", march21);
  tree.file(fs::path("sub") / "-y", "dash", march22);
  walk();
  PeriodJob* job = jobOf(march22);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(listLines(job), (Lines{"./-x", "sub/-y"}));
  finish(job, 0);
  EXPECT_FALSE(TempTree::exists("-x"));
  EXPECT_FALSE(TempTree::exists(fs::path("sub") / "-y"));
  EXPECT_TRUE(TempTree::exists("x"));
}

TEST_F(Jobs, LeadingDashWithWindowsSeparator) {
  settings.pathSeparator = L'\\';
  deriveSettings();
  copyText(settings.lineSeparator, L"\r\n");
  add(L"-x", march22, 1);
  ASSERT_EQ(jobs().size(), 1u);
  // Where a backslash is no separator, it would make "-x" part of a longer name.
  const char* separator = platformIsDirectorySeparator(L'\\') ? "\\" : "/";
  EXPECT_EQ(listBytes(jobs()[0]), std::string(".") + separator + "-x\r\n");
}

class LeftOut : public CollectFixture {};

// A cut path names another file: the file that does not fit is left out and named.
TEST_F(LeftOut, PathBeyondTheWalksBound) {
  settings.deleteOnSuccess = 1;
  const std::string folder(200, 'd');
  const std::string name(100, 'f');
  const std::string decoy = name.substr(0, 261 - 201);
  tree.file(fs::path(folder) / name, "long", march22);
  tree.file(fs::path(folder) / decoy, "decoy", march22);
  TempTree::touchNow(fs::path(folder) / decoy);
  ConsoleCapture console;
  walk();
  EXPECT_TRUE(jobs().empty());
  const std::wstring whole(folder.begin(), folder.end());
  const std::wstring longName(name.begin(), name.end());
  EXPECT_EQ(console.all(), texts::leftOut(whole + L"/" + longName));
  EXPECT_TRUE(TempTree::exists(fs::path(folder) / decoy));
}

// Deletion converts a line back into at most 259 characters; a path that would not
// come back whole is not collected.
TEST_F(LeftOut, PathLengthsAtTheDeletionBound) {
  settings.deleteOnSuccess = 1;
  const std::string folder(200, 'd');
  const struct {
    size_t length;
    bool collected;
  } cases[] = {{259, true}, {260, false}, {261, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    reset(true);
    settings.deleteOnSuccess = 1;
    const std::string name(c.length - folder.size() - 1, 'n');
    const std::string cut(259 - folder.size() - 1, 'n');
    tree.file(fs::path(folder) / name, "x", march22);
    if (!c.collected) {
      tree.file(fs::path(folder) / cut, "decoy", march22);
      TempTree::touchNow(fs::path(folder) / cut);
    }
    ConsoleCapture console;
    walk();
    EXPECT_EQ(jobs().size(), c.collected ? 1u : 0u);
    EXPECT_EQ(console.calls.size(), c.collected ? 0u : 1u);
    if (c.collected) {
      EXPECT_EQ(listLines(jobs()[0]), (Lines{folder + "/" + name}));
      finish(jobs()[0], 0);
      EXPECT_FALSE(TempTree::exists(fs::path(folder) / name));
    } else {
      EXPECT_TRUE(TempTree::exists(fs::path(folder) / cut));
      fs::remove(fs::path(folder) / name);
      fs::remove(fs::path(folder) / cut);
    }
  }
}

TEST_F(LeftOut, DirectoryWhosePatternDoesNotFit) {
  const std::string folder = std::string(200, 'd') + "/" + std::string(59, 'e');
  tree.file(fs::path(folder) / "x.txt", "x", march22);
  tree.file("y.txt", "y", march22);
  ConsoleCapture console;
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"y.txt"}));
  EXPECT_EQ(console.calls.size(), 1u);
  EXPECT_NE(console.all().find(std::wstring(59, L'e')), std::wstring::npos);
}

// A character the list's code page lacks would be written as a replacement.
TEST_F(LeftOut, CharacterTheCodePageLacks) {
  settings.listCodePage = 437;
  deriveSettings();
  settings.deleteOnSuccess = 1;
  tree.file(fs::path(u8"\u65e5\u672c.txt"), "cjk", march22);
  tree.file(fs::path(u8"\u00e4.txt"), "ae", march22);
  ConsoleCapture console;
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(listLines(jobs()[0]), (Lines{"\x84.txt"}));
  EXPECT_EQ(console.all(), texts::leftOut(L"\u65e5\u672c.txt"));
  finish(jobs()[0], 0);
  EXPECT_TRUE(TempTree::exists(fs::path(u8"\u65e5\u672c.txt")));
  EXPECT_FALSE(TempTree::exists(fs::path(u8"\u00e4.txt")));
}

}  // namespace

// The list files' buffered I/O: exclusive holds, truncation, round trips, deletion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "temp_tree.h"

namespace {

constexpr DWORD kCreate = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
constexpr DWORD kRead = MMIO_EXCLUSIVE | MMIO_READ;

class Mmio : public testing::Test {
 protected:
  std::string path(const char* name) const { return dir_ + "/" + name; }
  HMMIO open(const std::string& file, DWORD flags) {
    std::wstring wide = posix::wideFromBytes(file);
    return mmioOpenW(wide.data(), nullptr, flags);
  }
  static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static std::string readAllByBytes(HMMIO handle) {
    std::string out;
    char byte;
    LONG got;
    while ((got = mmioRead(handle, &byte, 1)) == 1) out += byte;
    EXPECT_EQ(got, 0);
    return out;
  }
  const TempDirectory scratch_;
  const std::string dir_ = scratch_.path.string();
};

TEST_F(Mmio, HeldExclusivelyWhileWritten) {
  const std::string list = path("260322");
  HMMIO writer = open(list, kCreate);
  ASSERT_NE(writer, nullptr);
  // Enough to reach the disk, so that a truncation would show.
  const std::string first(70000, 'a');
  ASSERT_EQ(mmioWrite(writer, first.data(), 70000), 70000);
  // A second job with the same date text must not truncate the first one's list.
  EXPECT_EQ(open(list, kCreate), nullptr);
  EXPECT_EQ(open(list, kRead), nullptr);
  ASSERT_EQ(mmioWrite(writer, "b.txt\n", 6), 6);
  EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(contentOf(list), first + "b.txt\n");

  HMMIO reader = open(list, kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(open(list, kRead), nullptr);
  EXPECT_EQ(mmioWrite(reader, "x", 1), -1);
  EXPECT_EQ(readAllByBytes(reader), first + "b.txt\n");
  EXPECT_EQ(mmioClose(reader, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, CreateTruncatesAnExistingFileAndMakesItPrivate) {
  const std::string list = path("old");
  std::ofstream(list) << std::string(100000, 'x');
  const mode_t savedMask = umask(0);
  HMMIO writer = open(list, kCreate);
  HMMIO fresh = open(path("new"), kCreate);
  umask(savedMask);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(mmioWrite(writer, "short\r\n", 7), 7);
  EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioClose(fresh, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(contentOf(list), "short\r\n");
  struct stat info;
  ASSERT_EQ(stat(path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
}

// A link in a list file's place is not followed: the file it names stays as it is.
TEST_F(Mmio, RefusesLinksAndOtherThanFiles) {
  const std::string target = path("target");
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), path("link").c_str()), 0);
  EXPECT_EQ(open(path("link"), kCreate), nullptr);
  EXPECT_EQ(open(path("link"), kRead), nullptr);
  EXPECT_EQ(contentOf(target), "keep");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(open(path("fifo"), kCreate), nullptr);
  EXPECT_EQ(open(path("fifo"), kRead), nullptr);
  EXPECT_EQ(open(dir_, kRead), nullptr);
  EXPECT_EQ(open(path("missing"), kRead), nullptr);
}

TEST_F(Mmio, LargeContentRoundTrips) {
  std::mt19937 random(7);
  std::string expected;
  HMMIO writer = open(path("big"), kCreate);
  ASSERT_NE(writer, nullptr);
  // Pieces of every size, some beyond the buffer, so that flushes fall everywhere.
  for (size_t size : {1u, 517u, 65535u, 1u, 65536u, 70000u, 3u, 200000u, 0u, 12345u}) {
    std::string piece(size, '\0');
    for (char& c : piece) c = static_cast<char>(random());
    ASSERT_EQ(mmioWrite(writer, piece.data(), static_cast<LONG>(size)), static_cast<LONG>(size));
    expected += piece;
  }
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "dir/file" + std::to_string(i) + ".txt\r\n";
    ASSERT_EQ(mmioWrite(writer, line.data(), static_cast<LONG>(line.size())), static_cast<LONG>(line.size()));
    expected += line;
  }
  EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(contentOf(path("big")), expected);

  HMMIO reader = open(path("big"), kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAllByBytes(reader), expected);
  EXPECT_EQ(mmioRead(reader, nullptr, 0), 0);
  EXPECT_EQ(mmioClose(reader, 0), MMSYSERR_NOERROR);

  reader = open(path("big"), kRead);
  ASSERT_NE(reader, nullptr);
  std::string chunked(expected.size() + 10, '\0');
  EXPECT_EQ(mmioRead(reader, chunked.data(), 100), 100);
  EXPECT_EQ(mmioRead(reader, chunked.data() + 100, static_cast<LONG>(chunked.size() - 100)),
            static_cast<LONG>(expected.size() - 100));
  chunked.resize(expected.size());
  EXPECT_EQ(chunked, expected);
  EXPECT_EQ(mmioClose(reader, 0), MMSYSERR_NOERROR);
}

// More list files than the process may have descriptors: each still gets all its lines,
// and a file swapped in the place of a parked one fails its list instead of receiving lines.
TEST_F(Mmio, MoreWritersThanDescriptors) {
  std::ofstream(path("other")) << "other\n";
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 48;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  constexpr int kFiles = 300;
  std::vector<HMMIO> writers;
  std::vector<std::string> expected(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    writers.push_back(open(path(("list" + std::to_string(i)).c_str()), kCreate));
    ASSERT_NE(writers.back(), nullptr) << i;
  }
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string line = "f" + std::to_string(round) + "-" + std::to_string(i) + "\n";
      ASSERT_EQ(mmioWrite(writers[i], line.data(), static_cast<LONG>(line.size())), static_cast<LONG>(line.size()));
      expected[i] += line;
    }
  }
  // The first writer was parked long ago; someone puts another file in its place.
  const std::string first = path("list0");
  ASSERT_EQ(rename(path("other").c_str(), first.c_str()), 0);
  const std::string more = "late\n";
  mmioWrite(writers[0], more.data(), static_cast<LONG>(more.size()));

  EXPECT_NE(mmioClose(writers[0], 0), MMSYSERR_NOERROR);
  for (int i = 1; i < kFiles; ++i) EXPECT_EQ(mmioClose(writers[i], 0), MMSYSERR_NOERROR) << i;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(contentOf(first), "other\n");
  for (int i = 1; i < kFiles; ++i) {
    EXPECT_EQ(contentOf(path(("list" + std::to_string(i)).c_str())), expected[i]) << i;
  }
}

// The writer to give its descriptor up is the one written longest ago, not the
// one opened first: a writer still held keeps writing to its file when that is
// moved away, a parked one finds it gone and fails its list.
TEST_F(Mmio, TheWriterUsedLongestAgoParks) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 48;  // the writers' share: 24
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<HMMIO> writers;
  for (int i = 0; i < 24; ++i) {
    writers.push_back(open(path(("list" + std::to_string(i)).c_str()), kCreate));
    ASSERT_NE(writers.back(), nullptr) << i;
    ASSERT_EQ(mmioWrite(writers.back(), "a\n", 2), 2);
  }
  ASSERT_EQ(mmioWrite(writers[0], "b\n", 2), 2);
  writers.push_back(open(path("list24"), kCreate));
  ASSERT_NE(writers.back(), nullptr);
  ASSERT_EQ(rename(path("list0").c_str(), path("moved0").c_str()), 0);
  ASSERT_EQ(rename(path("list1").c_str(), path("moved1").c_str()), 0);
  ASSERT_EQ(mmioWrite(writers[0], "c\n", 2), 2);
  mmioWrite(writers[1], "c\n", 2);
  EXPECT_EQ(mmioClose(writers[0], 0), MMSYSERR_NOERROR);
  EXPECT_NE(mmioClose(writers[1], 0), MMSYSERR_NOERROR);
  for (size_t i = 2; i < writers.size(); ++i) EXPECT_EQ(mmioClose(writers[i], 0), MMSYSERR_NOERROR) << i;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(contentOf(path("moved0")), "a\nb\nc\n");
  EXPECT_EQ(contentOf(path("moved1")), "a\n");
}

// Descriptors the process holds now.
int openDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return count;
}

// However many list files are written, the writers leave the rest of the process
// room below the limit (the walk's directories, the probe), and all lines arrive.
TEST_F(Mmio, WritersLeaveRoomBelowTheLimit) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  constexpr int kFiles = 600;
  std::vector<HMMIO> writers;
  for (int i = 0; i < kFiles; ++i) {
    writers.push_back(open(path(("list" + std::to_string(i)).c_str()), kCreate));
    ASSERT_NE(writers.back(), nullptr) << i;
    const std::string line = "f" + std::to_string(i) + "\n";
    ASSERT_EQ(mmioWrite(writers.back(), line.data(), static_cast<LONG>(line.size())), static_cast<LONG>(line.size()));
  }
  std::vector<int> others;
  for (int i = 0; i < 100; ++i) others.push_back(dup(0));
  for (int fd : others) EXPECT_GE(fd, 0);
  for (int fd : others) close(fd);

  for (HMMIO writer : writers) EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(contentOf(path(("list" + std::to_string(i)).c_str())), "f" + std::to_string(i) + "\n") << i;
  }
}

// Making room gives up every writer's descriptor, its lines on disk; the
// writers go on, and the file stays held (it cannot be created a second time).
TEST_F(Mmio, MakingRoomParksEveryWriter) {
  const int before = openDescriptors();
  std::vector<HMMIO> writers;
  for (int i = 0; i < 20; ++i) {
    writers.push_back(open(path(("list" + std::to_string(i)).c_str()), kCreate));
    ASSERT_NE(writers.back(), nullptr);
    ASSERT_EQ(mmioWrite(writers.back(), "a\n", 2), 2);
  }
  EXPECT_TRUE(platformMakeRoom());
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(contentOf(path("list3")), "a\n");
  EXPECT_FALSE(platformMakeRoom()) << "nothing left to give up";
  EXPECT_EQ(open(path("list3"), kCreate), nullptr);
  EXPECT_EQ(open(path("list3"), kRead), nullptr);
  for (HMMIO writer : writers) ASSERT_EQ(mmioWrite(writer, "b\n", 2), 2);
  for (HMMIO writer : writers) EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(contentOf(path("list19")), "a\nb\n");
  EXPECT_EQ(openDescriptors(), before);
}

// A parked writer that cannot take its descriptor up again fails its list at
// the close, never leaving it silently short.
TEST_F(Mmio, AReopenWithoutRoomFailsTheClose) {
  HMMIO writer = open(path("list"), kCreate);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(mmioWrite(writer, "a\n", 2), 2);
  ASSERT_TRUE(platformMakeRoom());
  ASSERT_EQ(mmioWrite(writer, "b\n", 2), 2);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> filler;
  for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
  const MMRESULT closed = mmioClose(writer, 0);
  for (int fd : filler) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_NE(closed, MMSYSERR_NOERROR);
  EXPECT_EQ(contentOf(path("list")), "a\n");
}

// Thousands of writers written in turn hold back no more than one budget
// together, however much each has been given, and every line arrives.
TEST_F(Mmio, ManyWritersStayWithinOneBudget) {
  constexpr int kWriters = 3000;
  constexpr size_t kBudget = 2 * 1024 * 1024;
  std::vector<HMMIO> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(open(path(("list" + std::to_string(i)).c_str()), kCreate));
    ASSERT_NE(writers.back(), nullptr) << i;
  }
  const std::string line(60, 'x');
  size_t most = 0;
  for (int round = 0; round < 40; ++round) {
    for (HMMIO writer : writers) ASSERT_EQ(mmioWrite(writer, line.data(), 60), 60);
    most = std::max(most, posix::listBufferBytes());
  }
  EXPECT_LE(most, kBudget);
  EXPECT_GT(most, kBudget / 2) << "the budget is used";
  for (HMMIO writer : writers) EXPECT_EQ(mmioClose(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(posix::listBufferBytes(), 0u);
  std::string all;
  for (int round = 0; round < 40; ++round) all += line;
  for (int i = 0; i < kWriters; i += 499) EXPECT_EQ(contentOf(path(("list" + std::to_string(i)).c_str())), all) << i;
}

// Lines that never reached the disk are reported when the file is closed.
TEST_F(Mmio, CloseReportsAFailedFlush) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  HMMIO writer = open(path("full"), kCreate);
  ASSERT_NE(writer, nullptr);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string line(3000, 'x');
  const LONG written = mmioWrite(writer, line.data(), static_cast<LONG>(line.size()));
  const MMRESULT closed = mmioClose(writer, 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(written, static_cast<LONG>(line.size()));
  EXPECT_NE(closed, MMSYSERR_NOERROR);
}

TEST_F(Mmio, ClosingNoFileFails) { EXPECT_NE(mmioClose(nullptr, 0), MMSYSERR_NOERROR); }

}  // namespace

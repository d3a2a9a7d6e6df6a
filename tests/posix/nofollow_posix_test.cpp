#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "deletion/identity_record.h"
#include "platform_own.h"
#include "temp_tree.h"

namespace fs = std::filesystem;

// A directory of the tree swapped for a link must not lead the walk, a status
// check or a deletion out of the tree.
TEST(NoFollow, LinkedDirectoryPartsAreNotFollowed) {
  TempTree tree;
  const TreeDate old{2024, 5, 1};
  tree.file("outside/victim.txt", "keep", old);
  tree.file("inside/own.txt", "mine", old);
  fs::create_directory_symlink(tree.tree / "outside", tree.tree / "swapped");

  DWORD attributes = 0;
  PlatformFileFields identity{};
  EXPECT_FALSE(platformFileIdentity(L"swapped/victim.txt", attributes, identity));
  EXPECT_FALSE(DeleteFileW(L"swapped/victim.txt"));
  EXPECT_TRUE(TempTree::exists("outside/victim.txt"));

  WIN32_FIND_DATAW entry = {};
  EXPECT_EQ(FindFirstFileW(L"swapped/*", &entry), INVALID_HANDLE_VALUE);

  // The link itself is an entry of the tree like a file, and plain paths still work.
  EXPECT_TRUE(platformFileIdentity(L"swapped", attributes, identity));
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(platformFileIdentity(L"./inside/own.txt", attributes, identity));
  HANDLE find = FindFirstFileW(L"inside/*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_TRUE(DeleteFileW(L"inside/own.txt"));
  EXPECT_FALSE(TempTree::exists("inside/own.txt"));
}

// While a list is read back, the directories of its files stay open from one
// deletion to the next: one swapped for a link then is still never followed,
// and once the list is closed the link is refused again.
TEST(NoFollow, DirectoriesKeptWhileAListIsReadBackFollowNoLinkSwappedIn) {
  TempTree tree;
  const TreeDate old{2024, 5, 1};
  tree.file("inside/a.txt", "a", old);
  tree.file("inside/b.txt", "b", old);
  tree.file("inside/c.txt", "c", old);
  tree.file("outside/b.txt", "keep", old);
  tree.file("outside/c.txt", "keep", old);
  tree.file("list", "inside/a.txt\n", old);
  WCHAR list[] = L"list";
  HMMIO reader = mmioOpenW(list, nullptr, MMIO_EXCLUSIVE | MMIO_READ);
  ASSERT_NE(reader, nullptr);

  DWORD attributes = 0;
  PlatformFileFields identity{};
  EXPECT_TRUE(platformFileIdentity(L"inside/a.txt", attributes, identity));
  EXPECT_TRUE(DeleteFileW(L"inside/a.txt"));
  fs::rename(tree.tree / "inside", tree.tree / "moved");
  fs::create_directory_symlink(tree.tree / "outside", tree.tree / "inside");
  // The directory opened before the swap is the one still asked, wherever it went.
  EXPECT_TRUE(DeleteFileW(L"inside/b.txt"));
  EXPECT_FALSE(TempTree::exists("moved/b.txt"));
  EXPECT_TRUE(TempTree::exists("outside/b.txt"));
  EXPECT_EQ(mmioClose(reader, 0), MMSYSERR_NOERROR);

  EXPECT_FALSE(platformFileIdentity(L"inside/c.txt", attributes, identity));
  EXPECT_FALSE(DeleteFileW(L"inside/c.txt"));
  EXPECT_TRUE(TempTree::exists("outside/c.txt"));
  EXPECT_TRUE(TempTree::exists("moved/c.txt"));
}

// A path deeper than the descriptors left would allow a chain of its
// directories is still reached, part by part.
TEST(NoFollow, KeptDirectoriesGiveWayUnderATightLimit) {
  TempTree tree;
  const TreeDate old{2024, 5, 1};
  std::string deep;
  for (int level = 0; level < 50; ++level) deep += "d/";
  tree.file(deep + "f.txt", "f", old);
  tree.file("list", "x\n", old);
  WCHAR list[] = L"list";
  HMMIO reader = mmioOpenW(list, nullptr, MMIO_EXCLUSIVE | MMIO_READ);
  ASSERT_NE(reader, nullptr);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::wstring path(deep.begin(), deep.end());
  DWORD attributes = 0;
  PlatformFileFields identity{};
  const bool seen = platformFileIdentity((path + L"f.txt").c_str(), attributes, identity);
  const BOOL deleted = DeleteFileW((path + L"f.txt").c_str());
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(mmioClose(reader, 0), MMSYSERR_NOERROR);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(TempTree::exists(deep + "f.txt"));
}

// The check and the deletion ask the same open directory: the very file,
// unchanged, goes; reached through a directory swapped for a link, it stays.
TEST(NoFollow, DeletionIfStillTheFileFollowsNoLink) {
  TempTree tree;
  const TreeDate old{2024, 5, 1};
  tree.file("inside/a.txt", "a", old);
  tree.file("inside/v.txt", "v", old);
  DWORD attributes = 0;
  PlatformFileFields a{};
  PlatformFileFields v{};
  ASSERT_TRUE(platformFileIdentity(L"inside/a.txt", attributes, a));
  ASSERT_TRUE(platformFileIdentity(L"inside/v.txt", attributes, v));
  const PlatformDeletion deleted = platformDeleteIfStill(L"inside/a.txt", a, sameFile);
  EXPECT_EQ(deleted.outcome, PlatformDeletionOutcome::deleted);
  EXPECT_FALSE(TempTree::exists("inside/a.txt"));
  EXPECT_EQ(platformDeleteIfStill(L"inside/a.txt", a, sameFile).outcome, PlatformDeletionOutcome::gone);

  fs::rename(tree.tree / "inside", tree.tree / "outside");
  fs::create_directory_symlink(tree.tree / "outside", tree.tree / "inside");
  // The way to it is no longer the tree's: something else stands where the walk went.
  EXPECT_EQ(platformDeleteIfStill(L"inside/v.txt", v, sameFile).outcome, PlatformDeletionOutcome::changed);
  EXPECT_TRUE(TempTree::exists("outside/v.txt"));
  // The link itself is no file the walk recorded.
  EXPECT_EQ(platformDeleteIfStill(L"inside", v, sameFile).outcome, PlatformDeletionOutcome::changed);
  EXPECT_TRUE(fs::is_symlink(tree.tree / "inside"));
}

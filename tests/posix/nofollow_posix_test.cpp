#include <gtest/gtest.h>

#include <filesystem>

#include "platform.h"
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

  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_FALSE(GetFileAttributesExW(L"swapped/victim.txt", GetFileExInfoStandard, &data));
  EXPECT_FALSE(DeleteFileW(L"swapped/victim.txt"));
  EXPECT_TRUE(TempTree::exists("outside/victim.txt"));

  WIN32_FIND_DATAW entry = {};
  EXPECT_EQ(FindFirstFileW(L"swapped/*", &entry), INVALID_HANDLE_VALUE);

  // The link itself is an entry of the tree like a file, and plain paths still work.
  EXPECT_TRUE(GetFileAttributesExW(L"swapped", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(GetFileAttributesExW(L"./inside/own.txt", GetFileExInfoStandard, &data));
  HANDLE find = FindFirstFileW(L"inside/*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_TRUE(DeleteFileW(L"inside/own.txt"));
  EXPECT_FALSE(TempTree::exists("inside/own.txt"));
}

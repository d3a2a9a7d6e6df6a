// Temporary directories for the tests. A TempTree is the current directory
// while the fixture lives: the walk always works on the current directory.
// Beside the tree stands a directory for list files, outside what the walk sees.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh directory under the system's temporary directory, removed with all
// it holds when it goes, whatever a test left unreadable or unwritable.
struct TempDirectory {
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  std::filesystem::path path;
};

struct TreeDate {
  int year;
  unsigned month;
  unsigned day;
  // UTC; noon keeps the calendar day in every zone within twelve hours.
  int hour = 12;
  int minute = 0;
};

struct TempTree {
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Paths relative to the tree; parents are made as needed.
  void file(const std::filesystem::path& path, std::string_view contents, const TreeDate& written);
  void dir(const std::filesystem::path& path);
  static void setWritten(const std::filesystem::path& path, const TreeDate& written);
  // Last write at the present moment.
  static void touchNow(const std::filesystem::path& path);
  static bool exists(const std::filesystem::path& path);
  // The bytes of a file, empty when it cannot be read.
  static std::string bytes(const std::filesystem::path& path);

  TempDirectory directory;
  std::filesystem::path root;   // holds tree and lists
  std::filesystem::path tree;   // the current directory
  std::filesystem::path lists;  // for the list directory path
  std::filesystem::path previous;
};

#include "temp_tree.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

fs::path freshDirectory() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("tb-test-" + std::to_string(random() % 1000000000ULL));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate;
    if (error) throw fs::filesystem_error("cannot make a temporary directory", candidate, error);
  }
}

}  // namespace

TempDirectory::TempDirectory() : path(freshDirectory()) {}

TempDirectory::~TempDirectory() {
  std::error_code error;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(path, error);
}

TempTree::TempTree() : root(directory.path), tree(root / "tree"), lists(root / "lists") {
  fs::create_directory(tree);
  fs::create_directory(lists);
  previous = fs::current_path();
  fs::current_path(tree);
}

// The directory goes after the tree is left.
TempTree::~TempTree() {
  std::error_code error;
  fs::current_path(previous, error);
}

void TempTree::file(const fs::path& path, std::string_view contents, const TreeDate& written) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  setWritten(path, written);
}

void TempTree::dir(const fs::path& path) { fs::create_directories(path); }

void TempTree::setWritten(const fs::path& path, const TreeDate& written) {
  using namespace std::chrono;
  const sys_days day{year{written.year} / month{written.month} / std::chrono::day{written.day}};
  const sys_seconds moment = day + hours{written.hour} + minutes{written.minute};
  fs::last_write_time(path, file_clock::from_sys(moment));
}

void TempTree::touchNow(const fs::path& path) { fs::last_write_time(path, fs::file_time_type::clock::now()); }

bool TempTree::exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

std::string TempTree::bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

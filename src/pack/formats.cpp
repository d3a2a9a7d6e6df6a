#include "pack/formats.h"

#include "platform_pack.h"

namespace {

using Container = pack::Format::Container;

// POSIX writes through tar, its compressors and Info-ZIP; Windows through 7-Zip.
constexpr pack::Format kPosixFormats[] = {
    {"tar", Container::tar, nullptr},    {"tar.gz", Container::tar, "gzip"}, {"tar.xz", Container::tar, "xz"},
    {"tar.zst", Container::tar, "zstd"}, {"zip", Container::zip, nullptr},
};
constexpr pack::Format kWindowsFormats[] = {{"zip", Container::zip, nullptr}, {"7z", Container::sevenZip, nullptr}};
// Read wherever their tools are, never written: the other system's and the older recommended lines' archives.
constexpr pack::Format kReadOnly[] = {{"tar.bz2", Container::tar, "bzip2"}};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <size_t N>
const pack::Format* named(const pack::Format (&formats)[N], const std::string& name) {
  for (const pack::Format& format : formats) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

template <size_t N>
const pack::Format* ending(const pack::Format (&formats)[N], const std::string& fileName) {
  for (const pack::Format& format : formats) {
    if (endsWith(fileName, std::string(".") + format.name)) return &format;
  }
  return nullptr;
}

}  // namespace

const pack::Format* pack::formatNamed(const std::string& name) {
  return platformPackWindowsStyle() ? named(kWindowsFormats, name) : named(kPosixFormats, name);
}

const pack::Format* pack::formatOfArchive(const std::string& fileName) {
  if (const Format* format = ending(kPosixFormats, fileName)) return format;
  if (const Format* format = ending(kWindowsFormats, fileName)) return format;
  return ending(kReadOnly, fileName);
}

const char* pack::formatNames() { return platformPackWindowsStyle() ? "zip, 7z" : "tar, tar.gz, tar.xz, tar.zst, zip"; }

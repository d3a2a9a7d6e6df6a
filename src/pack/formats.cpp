#include "pack/formats.h"

namespace {

constexpr pack::Format kFormats[] = {
    {"tar", false, nullptr},    {"tar.gz", false, "gzip"}, {"tar.xz", false, "xz"},
    {"tar.zst", false, "zstd"}, {"zip", true, nullptr},
};
// Read, never written: the archives of the older recommended lines.
constexpr pack::Format kReadOnly[] = {{"tar.bz2", false, "bzip2"}};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const pack::Format* pack::formatNamed(const std::string& name) {
  for (const Format& format : kFormats) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

const pack::Format* pack::formatOfArchive(const std::string& fileName) {
  for (const Format& format : kFormats) {
    if (endsWith(fileName, std::string(".") + format.name)) return &format;
  }
  for (const Format& format : kReadOnly) {
    if (endsWith(fileName, std::string(".") + format.name)) return &format;
  }
  return nullptr;
}

const char* pack::formatNames() { return "tar, tar.gz, tar.xz, tar.zst, zip"; }

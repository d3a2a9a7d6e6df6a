// Writing a new archive: created exclusively at the first free name of its
// period, filled by the archivers through their standard output.
#pragma once

#include <string>
#include <vector>

#include "pack/formats.h"
#include "platform_pack.h"

namespace pack {

struct Archive {
  std::string path;
  PackHandle file = kNoPackHandle;
  PackStatus status;
};

// The archivers' programs, found before anything is begun.
struct Tools {
  std::string archiver;    // tar or zip
  std::string compressor;  // empty for none
};
bool findTools(const Format& format, Tools& tools);

// Creates `<base>.<n>.<format>` for the first n from 1 at which nothing stands.
bool createArchive(const std::string& base, const Format& format, Archive& archive);
// Runs the archivers over `names` into the archive; false (named) when one fails.
bool fillArchive(const Format& format, const Tools& tools, const std::vector<std::string>& names,
                 const Archive& archive);
// Removes an archive of this run again.
void removeArchive(Archive& archive);

}  // namespace pack

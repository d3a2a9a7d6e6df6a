// Writing a new archive: created exclusively at the first free name of its
// period, filled by the archivers through their standard output; or, where
// the archiver must write by name (7-Zip's 7z), written in a private directory
// beside it, proven there and moved in under the first free name, never over
// another file.
#pragma once

#include <string>
#include <vector>

#include "pack/formats.h"
#include "platform_pack.h"

namespace pack {

struct Archive {
  std::string path;  // while staged: in the private directory
  PackHandle file = kNoPackHandle;
  PackStatus status;
  // 7-Zip's: the private directory beside the archive's place, and the names it reads there.
  std::string staging;
  std::string namesFile;
  PackStatus namesStatus;
  bool staged = false;  // the archive lies in the private directory yet
};

// The archivers' programs, found before anything is begun.
struct Tools {
  std::string archiver;    // tar, zip or 7z
  std::string compressor;  // empty for none
};
bool findTools(const Format& format, Tools& tools);

// Begins the archive of `<base>.<n>.<format>`: creates it for the first n from
// 1 at which nothing stands, or makes the private directory 7-Zip writes in.
bool createArchive(const std::string& base, const Format& format, Archive& archive);
// Runs the archivers over `names` into the archive; false (named) when one fails.
bool fillArchive(const Format& format, const Tools& tools, const std::vector<std::string>& names, Archive& archive);
// Moves a staged archive in under the first free `<base>.<n>.<format>`, open for writing; else nothing.
bool placeArchive(const std::string& base, const Format& format, Archive& archive);
// Removes an archive of this run again, and what it began beside it.
void removeArchive(Archive& archive);
// Removes the private directory once the archive has left it.
void endStaging(Archive& archive);

}  // namespace pack

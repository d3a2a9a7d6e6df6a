// Reading an archive back as it lies on disk, whatever its format.
#pragma once

#include <string>

#include "pack/formats.h"
#include "pack/member.h"
#include "platform_pack.h"

namespace pack {

// Reads the archive open in `archive` (at `path`) from its start: a tar stream
// through its decompressor (a pipe to us), a zip by our reader, a 7z by 7-Zip
// from its path (while `archive` keeps others from writing it). A tool that
// does not end with 0 makes the outcome not whole.
ReadOutcome readArchive(PackHandle archive, const std::string& path, const Format& format, MemberVisitor& visitor);

}  // namespace pack

// Reading an archive back as it lies on disk, whatever its format.
#pragma once

#include "pack/formats.h"
#include "pack/member.h"
#include "platform_pack.h"

namespace pack {

// Reads the archive open in `archive` from its start: a tar stream through its
// decompressor (a pipe to us), a zip by our reader. A decompressor that does
// not end with 0 makes the outcome not whole.
ReadOutcome readArchive(PackHandle archive, const Format& format, MemberVisitor& visitor);

}  // namespace pack

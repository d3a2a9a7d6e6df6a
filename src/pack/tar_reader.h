// A tar stream as GNU tar writes it: ustar headers, GNU long names and links
// ('L', 'K'), pax records (path, linkpath, size, mtime).
#pragma once

#include "pack/member.h"

namespace pack {

ReadOutcome readTar(ByteSource& source, MemberVisitor& visitor);

}  // namespace pack

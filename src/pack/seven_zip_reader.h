// A 7z archive read by 7-Zip itself: its technical listing gives each member's
// name, kind, size and time in archive order, its extraction to standard output
// gives their bytes in that order, one after another, split here by the sizes.
// Our own decoder (LZMA, its filters, compressed headers) would be far larger.
#pragma once

#include <string>

#include "pack/member.h"

namespace pack {

// Reads the 7z archive at `path` (as it lies on disk); a missing 7-Zip, one
// that does not end with 0 or a stream other than its listing says makes the
// outcome not whole.
ReadOutcome readSevenZip(const std::string& path, MemberVisitor& visitor);

// One member as the listing shows it ("Path = …" lines up to a blank one); false for none.
bool sevenZipMember(const std::string& block, Member& member);

}  // namespace pack

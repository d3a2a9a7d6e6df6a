// Whether unlink would let us remove a directory's entries.
#pragma once

namespace posix {

// Which entries of a directory unlink would let us remove: any, none, or only
// our own (a sticky directory of someone else's).
enum class EntryRights : unsigned char { unknown, any, none, own };
EntryRights entryRightsIn(int directory);

}  // namespace posix

// Case folding and ordering of wide text as the platform's string helpers
// see it, without depending on the process's locale.
#pragma once

#include <cstddef>

#include "platform.h"

namespace posix {

// The simple lower-case form of c for the Latin, Greek, Cyrillic and
// Armenian scripts and the full-width Latin letters. Dotted capital I and
// dotless small i stay as they are, as the platform treats them.
WCHAR foldCase(WCHAR c);

// Orders two texts of given lengths the way the platform's word sort does
// for the common scripts: letters by their base letter first, then accents,
// then case (small before capital), with hyphen and apostrophe counted last.
// Gives -1, 0 or 1.
int collate(const WCHAR* a, size_t lengthA, const WCHAR* b, size_t lengthB, bool ignoreCase);

}  // namespace posix

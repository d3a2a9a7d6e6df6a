// What the listing lends to the rest of the layer while a search is open.
#pragma once

#include "platform_win32.h"

namespace posix {

// The open directory and the name, as the system holds it, of the file entry
// that `find` gave last into `entry`; both last until the search moves on.
// False for any other entry, a directory's, or what is no search.
bool foundFile(HANDLE find, const WIN32_FIND_DATAW& entry, int& directory, const char*& name);

}  // namespace posix

// What the Windows layer's files share.
#pragma once

#include "platform.h"

namespace windows {

// Opens a file as itself (a link is not followed); a relative path, as a listed file's is,
// only where no directory link or junction in the path leads to it.
HANDLE openUnfollowed(LPCWSTR path, DWORD access);
// The identity of an open file, as the listing gives it.
bool identityOf(HANDLE file, DWORD& attributes, PlatformFileFields& identity);

}  // namespace windows

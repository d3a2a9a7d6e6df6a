// Directories reached without following a link in a relative path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform.h"

namespace posix {

// The directory that holds the last part of `path`, opened without following
// a link in any directory part of a relative path; that part goes to `leaf`.
// -1 with errno set on failure. Absolute paths (the temporary directory) are
// taken as the system resolves them.
int openParentNoFollow(const std::string& path, std::string& leaf);

// The directory that holds the last part of a relative `path`, reached as
// openParentNoFollow reaches it, from the directories opened for the paths
// before it: those of the common part are not opened again. The last part
// begins at `leafStart`. The descriptor stays the chain's; -1 with errno set.
int chainedParent(std::string_view path, size_t& leafStart);
// While a list is read back, its files are checked and deleted one after
// another, mostly in the same directories: the chain stays open as long as
// one keeper asks for it. Without one, each call's own chain is closed by
// doneWithDirectoryChain.
void keepDirectoryChain(bool keep);
void doneWithDirectoryChain();

}  // namespace posix

// What the listing lends to the rest of the layer while a search is open.
#pragma once

#include <string_view>

namespace posix {

// The descriptor of a directory whose listing is still open, named as its
// search pattern named it ("sub/dir/", or empty for the current one); -1
// when none is. Owned by the search.
int searchedDirectory(std::string_view directory);

}  // namespace posix

// The list as tagesbund writes it on this system, and its lines' files now.
#pragma once

#include <string>
#include <vector>

#include "platform_pack.h"

namespace pack {

// Reads the list's lines: the system's line end (POSIX LF, Windows CR LF) and
// no other; false after a line that names the option to change.
bool readList(const std::string& path, std::vector<std::string>& lines);

// The lines still there to be packed (a file or a link, reached as deletion
// reaches it, or one that could not be looked at, which the archiver then
// fails on); false after a line naming the option to change when a line reads
// as written with other separators or in another code page.
bool survivors(const std::vector<std::string>& lines, std::vector<std::string>& kept);

}  // namespace pack

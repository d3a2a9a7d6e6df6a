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
// as written with other separators or in another code page. Where deletion
// follows our proof (`proofFollows`), a line that is not UTF-8 and names
// nothing is a file gone: a file of a wrong code page's list is not proven,
// so it stays, and a name of any bytes that went must not fail the night.
bool survivors(const std::vector<std::string>& lines, bool proofFollows, std::vector<std::string>& kept);

}  // namespace pack

// The archive formats: which archiver writes each and which reader reads it back.
#pragma once

#include <string>

namespace pack {

struct Format {
  enum class Container : unsigned char { tar, zip, sevenZip };
  const char* name;  // as given on the command line, and the archive's suffix
  Container container;
  const char* compressor;  // the tar stream's compressor, null for none
};

// The format of that name that this system writes, or null.
const Format* formatNamed(const std::string& name);
// The format of an archive by the end of its name (also the older .tar.bz2), or null.
const Format* formatOfArchive(const std::string& fileName);
// The names that may be given here, for messages.
const char* formatNames();

}  // namespace pack

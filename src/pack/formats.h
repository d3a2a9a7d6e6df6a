// The archive formats: which archiver writes each and which reader reads it back.
#pragma once

#include <string>

namespace pack {

struct Format {
  const char* name;        // as given on the command line, and the archive's suffix
  bool zip;                // written by zip, read by our zip reader; else a tar stream
  const char* compressor;  // the tar stream's compressor, null for none
};

// The format of that name, or null.
const Format* formatNamed(const std::string& name);
// The format of an archive by the end of its name (also the older .tar.bz2), or null.
const Format* formatOfArchive(const std::string& fileName);
// The names that may be given, for messages.
const char* formatNames();

}  // namespace pack

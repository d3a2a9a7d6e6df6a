// An archive's members as the readers hand them on, and where their bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform_pack.h"

namespace pack {

struct Member {
  std::string name;  // as stored: the name's bytes
  PackStatus::Kind kind = PackStatus::Kind::file;
  uint64_t size = 0;      // of its content; 0 for a link
  int64_t lastWrite = 0;  // nanoseconds since 1970 UTC
  std::string target;     // a link's target text
};

// What a reader tells about each member in archive order: begin, its content
// in pieces, end once the content is whole. A member cut off gets no end.
class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  virtual void begin(const Member& member) = 0;
  virtual void data(const char* bytes, size_t count) = 0;
  virtual void end() = 0;
};

// How far a reader got: whole when it read the archive to its proper end.
struct ReadOutcome {
  bool whole = false;
  std::string fault;  // why not, in German
};

// Bytes read in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // False on a read error; `got` 0 at the end.
  virtual bool read(char* bytes, size_t count, size_t& got) = 0;
};

// Reads exactly `count` bytes unless the end or an error comes first; the count read.
size_t readFully(ByteSource& source, char* bytes, size_t count, bool& failed);

// A name as list lines and members are compared: without leading "./".
std::string comparable(const std::string& name);
// A path of this system (a list line, a path asked for) as a member's name:
// archives separate with "/" (7-Zip too, for the Windows "\").
std::string memberNameOf(const std::string& path);

}  // namespace pack

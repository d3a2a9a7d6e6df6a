// The proof: every list line's file, read as deletion reaches it, against the
// archive's member of its name, read back from the disk.
#pragma once

#include <string>
#include <vector>

#include "pack/formats.h"
#include "platform_pack.h"

namespace pack {

struct ProofCount {
  size_t proven = 0;   // the same bytes (or link target) in the archive
  size_t changed = 0;  // changed since packing began: deletion keeps it
  size_t gone = 0;     // nothing reached, no member: nothing to delete
};

// What the proof found wrong with one line.
struct ProofFault {
  std::string line;
  std::string cause;  // German
};

// Proves `lines` against the archive open in `archive` at `path`; `packingBegan`
// is the moment (platformPackNow) before the first file was looked at. Empty faults: proven.
std::vector<ProofFault> prove(const std::vector<std::string>& lines, PackHandle archive, const std::string& path,
                              const Format& format, int64_t packingBegan, ProofCount& count);

}  // namespace pack

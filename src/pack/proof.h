// The proof: every list line's file, read as deletion reaches it, against the
// archive's member of its name, read back from the disk.
#pragma once

#include <string>
#include <vector>

#include "pack/formats.h"
#include "pack/identities.h"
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

// Proves `lines` against the archive open in `archive` at `path`. A file is
// the one that was packed while it has the identity `identities` records for
// its line; where no record is at hand, while it has not changed since
// `packingBegan` (platformPackNow before the first file was looked at).
// Empty faults: proven; `proven` then says which lines the archive holds byte
// for byte as their files are.
std::vector<ProofFault> prove(const std::vector<std::string>& lines, PackHandle archive, const std::string& path,
                              const Format& format, const ListIdentities& identities, int64_t packingBegan,
                              ProofCount& count, std::vector<bool>& proven);

}  // namespace pack

// The walk's identity records of a list, read as deletion reads them, and the
// proof this packer leaves beside the list so that deletion takes only what
// the archive was shown to hold.
#pragma once

#include <string>
#include <vector>

#include "platform_pack.h"

namespace pack {

struct ListIdentities {
  bool present = false;       // the list has an identity file: tagesbund deletes after us
  std::vector<char> records;  // per line from the first, as far as they are in step with the lines,
                              // each as the identity file holds it
};

// The lines, from the first, that have a record.
size_t recordCount(const ListIdentities& identities);

// Reads the identity records of the list `list` whose lines are `lines`.
void readIdentities(const std::string& list, const std::vector<std::string>& lines, ListIdentities& identities);

// Whether the file now reached for line `line` (< recordCount) is still the one
// the walk recorded, by deletion's rule.
bool sameAsRecorded(const PackIdentity& now, const ListIdentities& identities, size_t line);

// Writes the list's proof: for each record read, whether its line was proven
// (`proven`, one per line). False, named, when it cannot be written.
bool writeProof(const std::string& list, const ListIdentities& identities, const std::vector<bool>& proven);

}  // namespace pack

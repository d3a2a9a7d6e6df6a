// An archive's index: its members' names, kinds, sizes and times in a small
// file beside it, so that `versions` need not decompress every archive of a
// directory. Only a cache: an index that is missing, cut or does not fit its
// archive is passed over, and restore takes every byte from the archive.
#pragma once

#include <string>
#include <vector>

#include "pack/formats.h"
#include "pack/member.h"

namespace pack {

// `<archive>.idx.$$$`: covered by the exclusions of every recommended line
// (*.$$$), and no archive's name.
std::string indexPathOf(const std::string& archivePath);

// Reads the proven archive at `archivePath` once more and writes its index,
// created exclusively, 0640, flushed. A failure is named but fails nothing.
void writeIndex(const std::string& archivePath, const Format& format);

// The archive's members in archive order, from its index when one is there
// that fits the archive as it lies now (size, last write and file ID); false
// when the archive is to be read itself.
bool indexedMembers(const std::string& archivePath, std::vector<Member>& members);

}  // namespace pack

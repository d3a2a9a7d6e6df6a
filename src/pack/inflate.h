// Raw deflate (RFC 1951), as zip stores a member: decoded as it is read, with
// a window of 32 KiB, into the visitor's pieces.
#pragma once

#include <cstdint>

#include "pack/member.h"

namespace pack {

// Decodes the stream from `source` into `visitor.data`; false on a damaged or cut
// stream. `produced` counts the bytes given on, `crc` their CRC-32.
bool inflate(ByteSource& source, MemberVisitor& visitor, uint64_t& produced, uint32_t& crc);

// CRC-32 (ISO-HDLC, as zip and gzip use it), continued from `crc`.
uint32_t crc32(uint32_t crc, const char* bytes, size_t count);

}  // namespace pack

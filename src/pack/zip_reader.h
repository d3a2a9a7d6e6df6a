// A zip archive as Info-ZIP's zip writes it: the central directory read from
// the end (zip64 too), each member's stored or deflated bytes decoded here and
// checked against its CRC-32. An archive without its directory (cut) is read
// from the front as far as its members go.
#pragma once

#include "pack/member.h"
#include "platform_pack.h"

namespace pack {

ReadOutcome readZip(PackHandle archive, MemberVisitor& visitor);

}  // namespace pack

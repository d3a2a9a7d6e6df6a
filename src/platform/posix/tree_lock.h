// The lock on the tree that a pass works on, which every packer inherits.
#pragma once

namespace posix {

// The descriptor that holds the tree's lock, or -1 while none is held.
int treeLockDescriptor();

}  // namespace posix

#pragma once

// Takes the tree's lock for the coming pass, waiting while a pass of another
// start, or a packer of one, still works on the tree; another user's lock is
// named and not waited for.
void awaitTree();

// What the driver owns for the whole run and lends to the collection.
#pragma once

#include "platform.h"

extern HANDLE consoleHandle;
// The list directory of the running pass; empty when there is none to use.
extern WCHAR listDirectoryPath[MAX_PATH];
// Whether this pass has put the packers' archives on the disk, which is done
// once, before its first deletion.
extern bool archivesFlushed;

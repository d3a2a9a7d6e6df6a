// What the driver owns for the whole run and lends to the collection.
#pragma once

#include "platform_win32.h"

extern HANDLE consoleHandle;
// The list directory of the running pass; empty when there is none to use.
extern WCHAR listDirectoryPath[MAX_PATH];

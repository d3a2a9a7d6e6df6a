#include "driver_base/driver_state.h"

#include "platform_win32.h"

HANDLE consoleHandle = nullptr;
WCHAR listDirectoryPath[MAX_PATH] = {};

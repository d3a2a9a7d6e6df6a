#include "driver_base/driver_state.h"

HANDLE consoleHandle = nullptr;
WCHAR listDirectoryPath[MAX_PATH] = {};

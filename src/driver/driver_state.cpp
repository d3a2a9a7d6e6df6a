#include "driver/driver_state.h"

HANDLE consoleHandle = nullptr;
WCHAR listDirectoryPath[260] = {};
bool archivesFlushed = false;

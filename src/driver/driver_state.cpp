#include "driver/driver_state.h"

HANDLE consoleHandle = nullptr;
WCHAR listDirectoryPath[260] = {};
PeriodKey currentPeriod = {};
bool archivesFlushed = false;

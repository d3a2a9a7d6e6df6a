#pragma once

#include "platform.h"

// Every line of the program goes through here. The formatted text is cut at
// 1,023 characters.
void printConsole(LPCWSTR format, ...);

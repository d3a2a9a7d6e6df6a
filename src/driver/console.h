#pragma once

#include "platform.h"

// Every line of the program goes through here. The formatted text is cut at
// 1,023 characters.
void printConsole(LPCWSTR format, ...);

// Where the formatted text goes instead of the console, when set (tests).
using ConsoleSink = void (*)(LPCWSTR text, int length);
extern ConsoleSink consoleSink;

// The one header through which the program reaches the operating system:
// the Win32 subset it uses (platform_win32.h) and the project's own calls
// (platform_own.h).
#pragma once

#include "platform_own.h"  // includes platform_win32.h

// Both halves of the platform's header, for the layer's own files: the Win32
// subset (platform_win32.h) and the project's own calls (platform_own.h).
// Every other file includes the half it uses; the include check holds them to it.
#pragma once

#include "platform_own.h"  // includes platform_win32.h

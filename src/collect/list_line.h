#pragma once

#include "platform.h"

// Room for the longest encoded path (517 bytes) and a two-character line end.
inline constexpr int kListLineSize = 528;

// The bytes of `path`'s line in a list file, line end included, into `line`
// (kListLineSize bytes); path[pathLength] is its terminator. False when no line
// would name exactly this file: the path does not survive the code page
// unchanged, holds a byte that a reader takes for a line end or a name that
// readers take apart differently, or is too long for any stage it passes through.
// `asciiName`, when given, holds the bytes of the path's last `nameLength`
// characters, which are ASCII, a byte for each: the scan takes them sixteen at a time.
bool encodeListLine(LPCWSTR path, int pathLength, char* line, int& length, const char* asciiName = nullptr,
                    int nameLength = 0);

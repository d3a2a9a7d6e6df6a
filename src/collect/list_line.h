#pragma once

#include "platform_win32.h"

// Room for the longest encoded path (517 bytes) and a two-character line end.
inline constexpr int kListLineSize = 528;

// A path's line in a list file: its bytes, line end included, and how many
// of them the path takes.
struct ListLine {
  char bytes[kListLineSize];
  int length;
  int pathBytes;
};

// The bytes of `path`'s line in a list file into `line`; path[pathLength] is
// its terminator. False when no line would name exactly this file: the path
// does not survive the code page unchanged, holds a byte that a reader takes
// for a line end or a name that readers take apart differently, or is too long
// for any stage it passes through. `asciiName`, when given, holds the bytes of
// the path's last `nameLength` characters, which are ASCII, a byte for each:
// the scan takes them sixteen at a time.
bool encodeListLine(LPCWSTR path, int pathLength, ListLine& line, const char* asciiName = nullptr, int nameLength = 0);

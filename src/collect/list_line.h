#pragma once

#include "platform_win32.h"

// Deletion converts a line back into at most this many characters.
inline constexpr int kLongestListedPath = MAX_PATH - 1;

// The directory part of the path checked last, up to and with its last
// separator: the files of one directory come one after another and share it,
// so only their names need the rules (in the pass record).
struct CheckedPrefix {
  WCHAR text[kLongestListedPath + 1];
  char bytes[kLongestListedPath + 1];  // its characters as bytes, when all are printable ASCII
  int length = 0;
  bool ascii = true;
  WCHAR joiner = 0;  // the separator it was checked with
};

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

// One step of the byte form of wide text, shared by the code-page calls.
#pragma once

#include <string>

#include "platform.h"

namespace posix {

// Appends the UTF-8 bytes of c (an escaped byte as that byte); false, with
// nothing appended, when c has no byte form.
bool appendUtf8(std::string& out, WCHAR c);

// The same step into a buffer of 4 bytes: the number of bytes, or 0 when c
// has no byte form.
int encodeUtf8(WCHAR c, char (&out)[4]);

// One character from the bytes at s (left > 0): a well-formed sequence, or
// its first byte escaped. Gives the number of bytes taken.
size_t decodeUtf8(const char* s, size_t left, WCHAR& out);

}  // namespace posix

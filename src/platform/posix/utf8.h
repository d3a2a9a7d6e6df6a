// One step of the byte form of wide text, shared by the code-page calls.
#pragma once

#include <string>

#include "platform.h"

namespace posix {

// Appends the UTF-8 bytes of c (an escaped byte as that byte); false, with
// nothing appended, when c has no byte form.
bool appendUtf8(std::string& out, WCHAR c);

}  // namespace posix

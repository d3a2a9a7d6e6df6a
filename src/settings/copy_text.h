// Copying a text into a fixed-size array of wide characters.
#pragma once

#include <cstddef>

#include "platform_win32.h"

// Copies `value` into `field`, cut to the array's size and always terminated.
template <std::size_t N>
void copyText(WCHAR (&field)[N], LPCWSTR value) {
  static_assert(N > 0 && N <= 0x7FFFFFFF, "a field the platform's copy can take");
  lstrcpynW(field, value, static_cast<int>(N));
}

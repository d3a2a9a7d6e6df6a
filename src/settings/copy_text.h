// Texts of wide characters: copying one into a fixed-size array, and comparing two.
#pragma once

#include <cstddef>

#include "platform_win32.h"

// Copies `value` into `field`, cut to the array's size and always terminated.
template <std::size_t N>
void copyText(WCHAR (&field)[N], LPCWSTR value) {
  static_assert(N > 0 && N <= 0x7FFFFFFF, "a field the platform's copy can take");
  lstrcpynW(field, value, static_cast<int>(N));
}

// Whether two texts are the same, code unit by code unit: lstrcmpW compares
// by the user's locale on Windows.
inline bool sameText(const WCHAR* a, const WCHAR* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == 0) return true;
  }
  return false;
}

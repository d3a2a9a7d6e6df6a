#include "driver_base/console.h"

#include <cstdarg>
#include <initializer_list>

#include "platform_own.h"
#include "platform_win32.h"

Console console = {};

namespace {

// A character that would end, move or reorder what the admin reads: the C0
// controls and DEL, the C1 controls (U+009B opens a terminal sequence, U+0085
// ends a line), the line and paragraph separators and the bidirectional
// embeddings, overrides and isolates.
bool shapesTheText(WCHAR c) {
  return c < 32 || (c >= 127 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

ShownValue shownValue(LPCWSTR value, LPCWSTR tail) {
  ShownValue shown;
  constexpr int kRoom = static_cast<int>(sizeof shown.text / sizeof shown.text[0]);
  int length = 0;
  for (LPCWSTR part : {value, tail}) {
    for (LPCWSTR c = part; c != nullptr && *c != 0 && length < kRoom - 1; ++c) {
      WCHAR shownChar = *c;
      if (shownChar == PLATFORM_ARGUMENT_BOUNDARY) {
        shownChar = L' ';
      } else if (shapesTheText(shownChar)) {
        shownChar = L'?';
      }
      shown.text[length++] = shownChar;
    }
  }
  shown.text[length] = 0;
  return shown;
}

void printConsole(LPCWSTR format, ...) {
  WCHAR text[kConsoleTextSize];
  text[0] = 0;
  va_list arguments;
  va_start(arguments, format);
  wvnsprintfW(text, kConsoleTextSize, format, arguments);
  va_end(arguments);
  text[kConsoleTextSize - 1] = 0;
  const int length = lstrlenW(text);

  if (console.sink != nullptr) {
    console.sink(text, length);
    return;
  }
  DWORD written = 0;
  if (WriteConsoleW(console.handle, text, static_cast<DWORD>(length), &written, nullptr)) return;
  // Not a console (a file, a pipe, a service's log): the text must not be lost, so write it as UTF-8.
  char bytes[4 * kConsoleTextSize];
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
  if (count > 0) WriteFile(console.handle, bytes, static_cast<DWORD>(count), &written, nullptr);
}

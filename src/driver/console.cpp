#include "driver/console.h"

#include <cstdarg>
#include <initializer_list>

#include "driver/driver_state.h"

ConsoleSink consoleSink = nullptr;

ShownValue shownValue(LPCWSTR value, LPCWSTR tail) {
  ShownValue shown;
  constexpr int kRoom = static_cast<int>(sizeof shown.text / sizeof shown.text[0]);
  int length = 0;
  for (LPCWSTR part : {value, tail}) {
    for (LPCWSTR c = part; c != nullptr && *c != 0 && length < kRoom - 1; ++c) {
      WCHAR shownChar = *c;
      if (shownChar == PLATFORM_ARGUMENT_BOUNDARY) {
        shownChar = L' ';
      } else if (shownChar < 32 || shownChar == 127) {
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

  if (consoleSink != nullptr) {
    consoleSink(text, length);
    return;
  }
  DWORD written = 0;
  if (WriteConsoleW(consoleHandle, text, static_cast<DWORD>(length), &written, nullptr)) return;
  // Not a console (a file, a pipe, a service's log): the text must not be lost, so write it as UTF-8.
  char bytes[4 * kConsoleTextSize];
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
  if (count > 0) WriteFile(consoleHandle, bytes, static_cast<DWORD>(count), &written, nullptr);
}

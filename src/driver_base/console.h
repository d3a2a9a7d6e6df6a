#pragma once

#include "platform_win32.h"

// The room of a message, terminator included.
inline constexpr int kConsoleTextSize = 1024;

// Every line of the program goes through here. The formatted text is cut at
// 1,023 characters.
void printConsole(LPCWSTR format, ...);

// A value as a message shows it between » and «, cut to what a message can
// hold: a control character (below 32, DEL and the C1 controls), a line or
// paragraph separator and a bidirectional control become "?", so that no name
// or option can end the line, forge one of ours or reorder it; an argument boundary of
// the command line shows as a blank. `tail` is shown right after `value`.
struct ShownValue {
  WCHAR text[kConsoleTextSize];
};
ShownValue shownValue(LPCWSTR value, LPCWSTR tail = L"");

// Where the formatted text goes instead of the console, when set (tests).
using ConsoleSink = void (*)(LPCWSTR text, int length);

// The console, a program-wide record: the handle the program writes to,
// taken at the start, and the sink that replaces it when set.
struct Console {
  HANDLE handle;
  ConsoleSink sink;
};
extern Console console;

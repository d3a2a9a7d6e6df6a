// tagesbund-once's own texts: its usage, its dated first and last lines, and
// the exit code that the last line names.
#pragma once

#include "driver_base/console.h"
#include "driver_base/night_counts.h"
#include "platform_win32.h"

// The build's version, from the project's.
extern const WCHAR kOnceVersion[];

struct OnceText {
  WCHAR text[kConsoleTextSize];
};

// "am 28.12.2026 um 00:03:00", the local time now.
OnceText nowText();

// The exit codes: 0 a pass that did all it says; 1 usage (the strict check);
// 2 a failed pass; 3 a pass that succeeded but left files out or kept them
// for a cause the admin must mend.
inline constexpr int kOnceExitAdminMustAct = 3;
int onceExitCode(bool passSucceeded, const NightCounts& counts);

// "tagesbund-once: Ende am …, Durchgang erfolgreich: 12 Pack-Jobs, …, Exitkode 0"
// and its line end; `when` as nowText gives it.
OnceText onceLastLine(LPCWSTR when, bool passSucceeded, const NightCounts& counts, int exitCode);

// "tagesbund-once: Beginn am … in »…«, Aufruf: »…«", the values masked.
void printFirstLine(LPCWSTR arguments);

// Its own usage, then the program's.
void printOnceUsage();

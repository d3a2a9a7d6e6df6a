// The detail lines of the pack jobs: statistics, a job not started, results.
// Each is the format printConsole takes; the values shown between » and «
// go through shownValue.
#pragma once

#include "platform_win32.h"

inline constexpr WCHAR kJobStatistics[] = L"\tFür Datum %s: %d Dateien, Gesamtgröße %s\n";
inline constexpr WCHAR kJobNotStarted[] = L"\tKeine Listendatei, Packer nicht gestartet\n";
inline constexpr WCHAR kJobResult[] = L"\tFür Datum %s: Ergebniskode (0 = fehlerfrei): %d\n";

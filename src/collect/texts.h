// The detail lines of the walk: a file left out, a directory not walked.
// Each is the format printConsole takes; the values shown between » and «
// go through shownValue.
#pragma once

#include "platform_win32.h"

inline constexpr WCHAR kLeftOutUnrepresentable[] = L"\tAusgelassen (Pfad nicht darstellbar): »%s«\n";
inline constexpr WCHAR kLeftOutUncheckable[] = L"\tAusgelassen (nicht prüfbar, Fehlerkode %d): »%s«\n";
inline constexpr WCHAR kLeftOutUnreadable[] = L"\tAusgelassen (nicht lesbar, Fehlerkode %d): »%s«\n";
inline constexpr WCHAR kLeftOutFileLink[] = L"\tAusgelassen (Datei-Verknüpfung): »%s«\n";
inline constexpr WCHAR kLeftOutReadOnly[] = L"\tAusgelassen (schreibgeschützt, wird nicht gelöscht): »%s«\n";
inline constexpr WCHAR kLeftOutDirectoryUnchangeable[] =
    L"\tAusgelassen (Verzeichnis nicht änderbar, wird nicht gelöscht): »%s«\n";
inline constexpr WCHAR kNotWalkedLink[] = L"\tNicht durchsucht (Verzeichnis-Verknüpfung): »%s«\n";
inline constexpr WCHAR kNotWalkedUnreadable[] = L"\tNicht durchsucht (Verzeichnis nicht lesbar): »%s«\n";
inline constexpr WCHAR kNotWalkedError[] = L"\tNicht durchsucht (Fehlerkode %d): »%s«\n";

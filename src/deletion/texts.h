// The detail lines of the deletion: a listed file kept, and why.
// Each is the format printConsole takes; the values shown between » and «
// go through shownValue.
#pragma once

#include "platform_win32.h"

inline constexpr WCHAR kKeptListUnreadable[] =
    L"\tFür Datum %s: weitere Dateien behalten, Kennungen der Liste nicht lesbar\n";
inline constexpr WCHAR kKeptRefused[] = L"\tBehalten (Löschen versagt, Fehlerkode %d): »%s«\n";
inline constexpr WCHAR kKeptChanged[] = L"\tBehalten (seit der Suche verändert): »%s«\n";
inline constexpr WCHAR kKeptGone[] = L"\tBehalten (nicht mehr vorhanden): »%s«\n";
inline constexpr WCHAR kKeptUnproven[] = L"\tBehalten (vom Packer nicht im Archiv nachgewiesen): »%s«\n";
inline constexpr WCHAR kKeptUnchecked[] = L"\tBehalten (nicht prüfbar, Fehlerkode %d): »%s«\n";

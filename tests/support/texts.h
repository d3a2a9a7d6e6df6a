// The console lines the C++ tests expect, character for character (the e2e tests take theirs from
// tests/e2e/texts.py). Written from the documented texts, not taken from the code, so that a changed
// text shows.
#pragma once

#include <string>

namespace texts {

inline std::wstring detail(const wchar_t* opening, const std::wstring& path) {
  return opening + (L"\u00bb" + path + L"\u00ab\n");
}

inline std::wstring detail(const wchar_t* opening, int code, const wchar_t* closing, const std::wstring& path) {
  return opening + std::to_wstring(code) + closing + L"\u00bb" + path + L"\u00ab\n";
}

// The walk: an entry left out of the lists, a directory not entered.
inline std::wstring leftOut(const std::wstring& path) {
  return detail(L"\tAusgelassen (Pfad nicht darstellbar): ", path);
}
inline std::wstring notReadable(int code, const std::wstring& path) {
  return detail(L"\tAusgelassen (nicht lesbar, Fehlerkode ", code, L"): ", path);
}
inline std::wstring writeProtected(const std::wstring& path) {
  return detail(L"\tAusgelassen (schreibgeschützt, wird nicht gelöscht): ", path);
}
inline std::wstring notWalkedUnreadable(const std::wstring& path) {
  return detail(L"\tNicht durchsucht (Verzeichnis nicht lesbar): ", path);
}

// Deletion: a listed file that stays.
inline std::wstring keptChanged(const std::wstring& path) {
  return detail(L"\tBehalten (seit der Suche verändert): ", path);
}
inline std::wstring keptGone(const std::wstring& path) { return detail(L"\tBehalten (nicht mehr vorhanden): ", path); }
inline std::wstring keptUnproven(const std::wstring& path) {
  return detail(L"\tBehalten (vom Packer nicht im Archiv nachgewiesen): ", path);
}
inline std::wstring keptUnchecked(int code, const std::wstring& path) {
  return detail(L"\tBehalten (nicht prüfbar, Fehlerkode ", code, L"): ", path);
}
inline std::wstring keptNotDeleted(int code, const std::wstring& path) {
  return detail(L"\tBehalten (Löschen versagt, Fehlerkode ", code, L"): ", path);
}
inline std::wstring listUnreadable(const std::wstring& dateText) {
  return L"\tFür Datum " + dateText + L": weitere Dateien behalten, Kennungen der Liste nicht lesbar\n";
}

// The settings report, line by line in its order.
inline const std::wstring reportHead = L"Kommandozeile geparst, wirksame Schalter:\n";
inline std::wstring number(const wchar_t* opening, int value) { return opening + std::to_wstring(value) + L"\n"; }
inline std::wstring quoted(const wchar_t* opening, const std::wstring& value) {
  return opening + (L"\u00bb" + value + L"\u00ab\n");
}
inline std::wstring listMode(int mode) { return number(L"\tListendateien generieren: ", mode); }
inline std::wstring listDatePicture(const std::wstring& picture) {
  return quoted(L"\tDatumsformatfestlegung: ", picture);
}
inline std::wstring probeOpen(int probe) { return number(L"\tDateien probeweise öffnen: ", probe); }
inline std::wstring excluded(const std::wstring& patterns) {
  return quoted(L"\tDateien von Liste ausschließen: ", patterns);
}
inline std::wstring keepLists(int keep) { return number(L"\tListendatei behalten: ", keep); }
inline std::wstring pathSeparator(wchar_t separator) {
  return L"\tPfad-Separator: " + std::wstring(1, separator) + L"\n";
}
inline std::wstring lineSeparator(const std::wstring& name) { return L"\tZeilen-Separator: " + name + L"\n"; }
inline std::wstring codePage(int page) { return number(L"\tCodeseite der Listendatei (stets ohne BOM): ", page); }
inline std::wstring includeCurrent(int include) {
  return number(L"\tHeutigen Tag (Monat/Jahr) einschließen: ", include);
}
inline std::wstring maxDepth(int depth) { return number(L"\tRekursionstiefe (0 = unbegrenzt): ", depth); }
inline std::wstring useUtc(int utc) { return number(L"\tUTC statt Zonenzeit verwenden: ", utc); }
inline std::wstring packerDatePicture(const std::wstring& picture) {
  return quoted(L"\tDatumsformatfestlegung für ZIP-Packer: ", picture);
}
inline std::wstring currentDirectory(const std::wstring& path) { return quoted(L"\tAktuelles Verzeichnis: ", path); }

// A narrow test name (ASCII or bytes taken one for one) as the wide text a line shows.
inline std::wstring wide(const std::string& name) { return std::wstring(name.begin(), name.end()); }

}  // namespace texts

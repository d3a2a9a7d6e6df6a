#include "driver_base/console.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

void reportSettings() {
  const bool list = settings.listMode != 0;
  printConsole(L"Kommandozeile geparst, wirksame Schalter:\n");
  printConsole(L"\tListendateien generieren: %d\n", settings.listMode);
  printConsole(L"\tDatumsformatfestlegung: »%s«\n", shownValue(settings.listDatePicture).text);
  if (list) {
    printConsole(L"\tDateien probeweise öffnen: %d\n", settings.probeOpen);
    printConsole(L"\tDateien von Liste ausschließen: »%s«\n", shownValue(settings.excludeSpec).text);
    printConsole(L"\tListendatei behalten: %d\n", settings.keepListFiles);
    printConsole(L"\tPfad-Separator: %c\n", settings.pathSeparator);
    printConsole(L"\tZeilen-Separator: %s\n", lineSeparatorName(settings.lineSeparator));
    printConsole(L"\tCodeseite der Listendatei (stets ohne BOM): %d\n", settings.listCodePage);
  }
  printConsole(L"\tHeutigen Tag (Monat/Jahr) einschließen: %d\n", settings.includeCurrentPeriod);
  if (list) printConsole(L"\tRekursionstiefe (0 = unbegrenzt): %d\n", settings.maxDepth);
  printConsole(L"\tUTC statt Zonenzeit verwenden: %d\n", settings.useUtc);
  if (StrStrW(settings.commandTemplate, L"$3") != nullptr || StrStrW(settings.commandTemplate, L"$4") != nullptr) {
    printConsole(L"\tDatumsformatfestlegung für ZIP-Packer: »%s«\n", shownValue(settings.packerDatePicture).text);
  }
  WCHAR directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  // Unreadable, or too long for the buffer: say so rather than show a stale or partial path.
  if (length == 0 || length >= MAX_PATH) copyText(directory, L"(nicht lesbar)");
  printConsole(L"\tAktuelles Verzeichnis: »%s«\n", shownValue(directory).text);
}

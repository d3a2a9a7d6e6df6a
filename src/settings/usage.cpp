#include "driver_base/console.h"
#include "platform_win32.h"
#include "settings/settings.h"

LPCWSTR lineSeparatorName(const WCHAR* separator) {
  if (separator[0] == 13) return separator[1] != 0 ? L"CRLF" : L"CR\t";
  return L"LF\t";
}

void printUsage() {
  printConsole(
      L"Tagesbund kvp 100322: Aufruf Packer tages/wochen/monatsweise\n"
      L"Optionen (im AWK-Stil!) mit Vorgabe:\n"
      L"  c=%d\t\tÖffnet jede Datei probeweise vor Einfügung in Liste bei »1«\n"
      L"  d=%s\tDatumsformatfestlegung, google nach »GetDateFormat«\n"
      L"\t\tWeglassen von »dd« führt zu monatlichen Archiven\n"
      L"\t\tWeglassen von »MM« und »dd« führt zu jährlichen Archiven\n"
      L"  e=%s\tDiese Dateien von Listendatei(en) ausschließen\n"
      L"  j=%d\t\tHeutigen Tag (Monat/Jahr) einschließen bei »1«\n"
      L"  k=%d\t\tListendateien behalten wenn »1«\n"
      L"  n=%d\t\tRekursionstiefe der Listendateierstellung, »0« = unbegrenzt\n"
      L"  p=%c\t\tPfad-Trenner in Listendatei\n"
      L"  u=%d\t\tZonenzeit verwenden bei »0«, UTC bei »1«\n"
      L"  w=%s\tZeilentrenner in Listendatei\n"
      L"  x=%d\t\tDateien der Dateiliste bei Erfolg löschen wenn »1«\n"
      L"  y=%d\t\tCodeseite der Listendatei, 437=DOS, 1250=Win, 65001=UTF-8\n"
      L"  z=%s\tDatumsformatfestlegung für (ZIP-)Packer\n"
      L"\t\t(PKZIP kann selbst nach Datum ohne Dateiliste packen)\n",
      settings.probeOpen, settings.listDatePicture, settings.excludeSpec, settings.includeCurrentPeriod,
      settings.keepListFiles, settings.maxDepth, settings.pathSeparator, settings.useUtc,
      lineSeparatorName(settings.lineSeparator), settings.deleteOnSuccess, settings.listCodePage,
      settings.packerDatePicture);
  printConsole(
      L"Danach folgt die Kommandozeile für den Packer mit folgenden Ersetzungszeichen:\n"
      L"\t$1\tListen-Dateiname (mit Pfad, im Temp-Verzeichnis)\n"
      L"\t$2\tDatums-String entsprechend Festlegung bei »d=«\n"
      L"\t$3\tDatums-String entsprechend Festlegung bei »z=«\n"
      L"\t$4\tDatums-String des nächsten Tages (Monats/Jahres) von »z=«\n"
      L"\t$5\tAusgeschlossene Dateien entsprechend »e=«\n"
      L"\t$$\tLiterales »$«\n");
  printConsole(
      L"Die Pack-Prozesse werden in separaten Fenstern mit Idle-Priorität gestartet.\n"
      L"Ausgangspunkt ist das aktuelle Verzeichnis.\n"
      L"Bei erfolgreichem Abschluss aller Packprozesse wartet das Programm\n"
      L"auf den Beginn des nächsten Tages und startet dann 0:03 Uhr erneut.\n"
      L"Beispiel:\t»pkzip -u -o -m -r -p -t$3 -T$4 $2.zip« (ohne Listendateien)\n"
      L"»c=1 e=*.bz2 tar -cvjf $2.tar.bz2 --remove-files -T $1« (ohne Update+Verify)\n"
      L"»c=1 p=/ w=LF x=1 y=65001 7za u $2.zip -i@$1« (7-zip kann nicht selbst löschen)\n");
}

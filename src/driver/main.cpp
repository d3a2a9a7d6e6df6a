#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/pass.h"
#include "driver/sleep.h"
#include "settings/settings.h"

void tagesbundMain() {
  consoleHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  LPWSTR commandLine = GetCommandLineW();
  if (!parseCommandLine(commandLine)) {
    printUsage();
    ExitProcess(1);
  }
  reportSettings();

  printConsole(L"\tKommandozeile für Packer: »%s«\n", shownValue(settings.commandTemplate).text);
  for (;;) {
    WCHAR elapsedText[32];
    if (!runPass(elapsedText, 32)) {
      printConsole(L"Packprozess mit Fehler nach %s, Programmende! Admin, hilf!\n", elapsedText);
      ExitProcess(2);
    }
    printConsole(L"Alle Packprozesse OK, hat %s benötigt, schlafe bis morgen 0:03 ...\n", elapsedText);
    sleepUntilNextStart();

    WCHAR wakeUpText[32];
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, wakeUpText, 32) == 0) {
      lstrcpynW(wakeUpText, L"?", 32);
    }
    printConsole(L"... wieder aufgeweckt, Uhrzeit (Zonenzeit): %s\n", wakeUpText);
  }
}

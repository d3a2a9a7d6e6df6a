#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/pass.h"
#include "driver/sleep.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

// The elapsed and the wake-up time texts, terminator included.
constexpr int kTimeTextSize = 32;
// How often a second start asks again whether the tree is free.
constexpr DWORD kTreeAskMilliseconds = 500;

// One pass per tree: a pass, or a packer of one, of an earlier start that
// still works on this tree is waited for; the lock then lasts as long as this
// program and its packers.
void awaitTree() {
  if (platformLockTree()) return;
  printConsole(L"Warte auf einen laufenden Durchgang in diesem Verzeichnis ...\n");
  do {
    Sleep(kTreeAskMilliseconds);
  } while (!platformLockTree());
  printConsole(L"... Verzeichnis frei\n");
}

}  // namespace

void tagesbundMain() {
  consoleHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  LPWSTR commandLine = GetCommandLineW();
  if (!parseCommandLine(commandLine)) {
    printUsage();
    ExitProcess(1);
  }
  reportSettings();

  printConsole(L"\tKommandozeile für Packer: »%s«\n", shownValue(settings.commandTemplate).text);
  awaitTree();
  for (;;) {
    WCHAR elapsedText[kTimeTextSize];
    if (!runPass(elapsedText, kTimeTextSize)) {
      printConsole(L"Packprozess mit Fehler nach %s, Programmende! Admin, hilf!\n", elapsedText);
      ExitProcess(2);
    }
    printConsole(L"Alle Packprozesse OK, hat %s benötigt, schlafe bis morgen 0:03 ...\n", elapsedText);
    sleepUntilNextStart();

    WCHAR wakeUpText[kTimeTextSize];
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, wakeUpText, kTimeTextSize) == 0) {
      copyText(wakeUpText, L"?");
    }
    printConsole(L"... wieder aufgeweckt, Uhrzeit (Zonenzeit): %s\n", wakeUpText);
  }
}

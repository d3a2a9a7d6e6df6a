#include "driver/sleep.h"
#include "driver_base/console.h"
#include "pass/pass.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

// The elapsed and the wake-up time texts, terminator included.
constexpr int kTimeTextSize = 32;

}  // namespace

void tagesbundMain() {
  console.handle = GetStdHandle(STD_OUTPUT_HANDLE);
  LPWSTR commandLine = GetCommandLineW();
  if (!parseCommandLine(commandLine)) {
    printUsage();
    ExitProcess(1);
  }
  reportSettings();

  printConsole(L"\tKommandozeile für Packer: »%s«\n", shownValue(settings.commandTemplate).text);
  for (;;) {
    WCHAR elapsedText[kTimeTextSize];
    if (!runPass(elapsedText, kTimeTextSize)) {
      printConsole(L"Packprozess mit Fehler nach %s, Programmende! Admin, hilf!\n", elapsedText);
      ExitProcess(2);
    }
    // Every packer of the pass has ended: another start may work on the tree while this one sleeps.
    platformUnlockTree();
    printConsole(L"Alle Packprozesse OK, hat %s benötigt, schlafe bis morgen 0:03 ...\n", elapsedText);
    sleepUntilNextStart();

    WCHAR wakeUpText[kTimeTextSize];
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, wakeUpText, kTimeTextSize) == 0) {
      copyText(wakeUpText, L"?");
    }
    printConsole(L"... wieder aufgeweckt, Uhrzeit (Zonenzeit): %s\n", wakeUpText);
  }
}

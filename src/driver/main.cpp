#include "driver/pass.h"
#include "driver/sleep.h"
#include "driver_base/console.h"
#include "driver_base/driver_state.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

// The elapsed and the wake-up time texts, terminator included.
constexpr int kTimeTextSize = 32;
// How often a second start asks again whether the tree is free.
constexpr DWORD kTreeAskMilliseconds = 500;
// A refused lock whose holder cannot be found is asked for again after this
// pause: a holder that let go between the refusal and the search leaves it to
// be taken; one still not found is waited for as a held lock.
constexpr DWORD kTreeRecheckMilliseconds = 100;

bool treeIsBusy(PlatformTreeLock lock) { return lock == PlatformTreeLock::held || lock == PlatformTreeLock::unseen; }

// One pass per tree: a pass, or a packer of one, of another start that still
// works on this tree is waited for; the lock then lasts as long as this pass
// and its packers. Another user's lock is named and not waited for.
void awaitTree() {
  PlatformTreeLock lock = platformLockTree();
  if (lock == PlatformTreeLock::unseen) {
    Sleep(kTreeRecheckMilliseconds);
    lock = platformLockTree();
  }
  if (treeIsBusy(lock)) {
    printConsole(L"Warte auf einen laufenden Durchgang in diesem Verzeichnis ...\n");
    do {
      Sleep(kTreeAskMilliseconds);
      lock = platformLockTree();
    } while (treeIsBusy(lock));
    if (lock == PlatformTreeLock::taken) printConsole(L"... Verzeichnis frei\n");
  }
  if (lock == PlatformTreeLock::anotherUser) {
    printConsole(L"\tVerzeichnis von anderem Benutzer gesperrt, Durchgang ohne Sperre\n");
  }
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
  for (;;) {
    awaitTree();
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

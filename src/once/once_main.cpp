// tagesbund-once: the command line checked strictly, one pass as the resident
// program runs it, and its outcome as the exit code, counted from the pass's
// own records. Nothing of the pass's output is read back.
#include "collect/pass_record.h"
#include "driver_base/console.h"
#include "driver_base/night_counts.h"
#include "jobs/launch.h"
#include "once/once_texts.h"
#include "pass/pass.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/settings.h"
#include "settings/strict_check.h"

namespace {

constexpr int kTimeTextSize = 32;

[[noreturn]] void endWith(bool passSucceeded) {
  const int code = onceExitCode(passSucceeded, pass.counts);
  const OnceText last = onceLastLine(nowText().text, passSucceeded, pass.counts, code);
  printConsole(L"%s", last.text);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace

void tagesbundOnceMain() {
  console.handle = GetStdHandle(STD_OUTPUT_HANDLE);
  LPWSTR commandLine = GetCommandLineW();
  const StrictVerdict verdict = strictCheck(commandLine, platformFindPacker);
  switch (verdict.outcome) {
    case StrictOutcome::usage:
      printUsage();
      ExitProcess(1);
    case StrictOutcome::help:
      printOnceUsage();
      ExitProcess(0);
    case StrictOutcome::version:
      printConsole(L"tagesbund-once %s\n", kOnceVersion);
      ExitProcess(0);
    case StrictOutcome::refused:
      printConsole(L"%s", verdict.line);
      printConsole(L"tagesbund-once --help zeigt den Aufruf.\n");
      ExitProcess(1);
    case StrictOutcome::run:
      break;
  }

  // A packer that cannot be started ends the pass at once; the counts so far still close it.
  setLastWordsOnFailedStart([] { endWith(false); });
  // The first line names the arguments before the parse cuts the option words apart.
  printFirstLine(PathGetArgsW(commandLine));
  parseCommandLine(commandLine);
  reportSettings();
  printConsole(L"\tKommandozeile für Packer: »%s«\n", shownValue(settings.commandTemplate).text);

  WCHAR elapsedText[kTimeTextSize];
  if (!runPass(elapsedText, kTimeTextSize)) {
    printConsole(L"Packprozess mit Fehler nach %s, Programmende! Admin, hilf!\n", elapsedText);
    endWith(false);
  }
  platformUnlockTree();
  // No sleep follows: the line says what the pass took, not what the resident program does next.
  printConsole(L"Alle Packprozesse OK, hat %s benötigt\n", elapsedText);
  endWith(true);
}

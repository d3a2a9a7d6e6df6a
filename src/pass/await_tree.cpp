#include "driver_base/console.h"
#include "pass/pass.h"
#include "platform_own.h"
#include "platform_win32.h"

namespace {

// How often a second start asks again whether the tree is free.
constexpr DWORD kTreeAskMilliseconds = 500;

}  // namespace

// One pass per tree: a pass, or a packer of one, of another start that still
// works on this tree is waited for; the lock then lasts as long as this pass
// and its packers.
void awaitTree() {
  if (platformLockTree()) return;
  printConsole(L"Warte auf einen laufenden Durchgang in diesem Verzeichnis ...\n");
  do {
    Sleep(kTreeAskMilliseconds);
  } while (!platformLockTree());
  printConsole(L"... Verzeichnis frei\n");
}

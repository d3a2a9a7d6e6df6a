#include "driver_base/console.h"
#include "pass/pass.h"
#include "platform_own.h"
#include "platform_win32.h"

namespace {

// How often a second start asks again whether the tree is free.
constexpr DWORD kTreeAskMilliseconds = 500;
// A refused lock whose holder cannot be found is asked for again after this
// pause: a holder that let go between the refusal and the search leaves it to
// be taken; one still not found is waited for as a held lock.
constexpr DWORD kTreeRecheckMilliseconds = 100;

bool treeIsBusy(PlatformTreeLock lock) { return lock == PlatformTreeLock::held || lock == PlatformTreeLock::unseen; }

}  // namespace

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

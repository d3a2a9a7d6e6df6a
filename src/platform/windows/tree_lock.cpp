// One pass per tree: a handle on the tree directory itself, opened to add
// files and sharing everything but that, so that a second such open fails
// while it lasts. It is held for the pass; every packer inherits it (beside
// our standard output and error where they are no console), so it lasts while
// any packer of the pass runs, also after the program was stopped.
#include <initializer_list>

#include "platform.h"

namespace {

HANDLE heldLock = nullptr;

HANDLE openTree(DWORD access, DWORD share, BOOL inherit) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, inherit};
  return CreateFileW(L".", access, share, &attributes, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether the tree is open to add files, as a lock holds it: only a user who
// may write the tree can open it so. False also when the cause of a refusal
// cannot be shown: the holder let go meanwhile, or an open that does not share
// reading or adding files keeps us out.
bool heldToAddFiles() {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE look = openTree(FILE_LIST_DIRECTORY, share, FALSE);
  if (look == INVALID_HANDLE_VALUE) return false;
  CloseHandle(look);
  look = openTree(FILE_LIST_DIRECTORY, share & ~FILE_SHARE_WRITE, FALSE);
  if (look == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(look);
  return false;
}

}  // namespace

PlatformTreeLock platformLockTree() {
  if (heldLock != nullptr) return PlatformTreeLock::taken;
  // Beside the lock a packer inherits only our standard output and error
  // where they are no console: the launch hands those on to it, telling a
  // console as here, by whether it takes console output.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE standard = GetStdHandle(which);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) continue;
    DWORD written = 0;
    const bool handedOn = which != STD_INPUT_HANDLE && !WriteConsoleW(standard, L"", 0, &written, nullptr);
    SetHandleInformation(standard, HANDLE_FLAG_INHERIT, handedOn ? HANDLE_FLAG_INHERIT : 0);
  }
  const HANDLE tree = openTree(FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, TRUE);
  if (tree != INVALID_HANDLE_VALUE) {
    heldLock = tree;
    return PlatformTreeLock::taken;
  }
  // Not to be had (no right to add files, say): the pass goes on without it.
  if (GetLastError() != ERROR_SHARING_VIOLATION) return PlatformTreeLock::taken;
  return heldToAddFiles() ? PlatformTreeLock::held : PlatformTreeLock::unseen;
}

void platformUnlockTree() {
  if (heldLock == nullptr) return;
  CloseHandle(heldLock);
  heldLock = nullptr;
}

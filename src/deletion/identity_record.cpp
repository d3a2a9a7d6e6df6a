#include "deletion/identity_record.h"

#include "platform_own.h"
#include "platform_win32.h"

bool sameFile(const PlatformFileFields& now, const PlatformFileFields& recorded) {
  return now.size == recorded.size && now.lastWrite == recorded.lastWrite && now.device == recorded.device &&
         now.inode == recorded.inode && now.changeTime == recorded.changeTime;
}

namespace {

int pathBeside(LPCWSTR listPath, LPCWSTR suffix, LPWSTR out, int room) {
  if (room < 1) return 0;
  const int length = lstrlenW(listPath);
  const int suffixLength = lstrlenW(suffix);
  if (length == 0 || length + suffixLength + 1 > room) {
    out[0] = 0;
    return 0;
  }
  wnsprintfW(out, room, L"%s%s", listPath, suffix);
  return length + suffixLength;
}

}  // namespace

int identityPathOf(LPCWSTR listPath, LPWSTR out, int room) { return pathBeside(listPath, kIdentitySuffix, out, room); }

int proofPathOf(LPCWSTR listPath, LPWSTR out, int room) { return pathBeside(listPath, kProofSuffix, out, room); }

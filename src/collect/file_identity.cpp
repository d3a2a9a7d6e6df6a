#include "collect/file_identity.h"

#include "collect/list_file.h"
#include "platform_win32.h"

namespace {

constexpr WCHAR kIdentitySuffix[] = L".ident";

}  // namespace

int identityFilePath(const PeriodJob* job, LPWSTR out, int room) {
  if (room < 1) return 0;
  WCHAR list[MAX_PATH];
  const int length = listFilePath(job, list, MAX_PATH);
  const int suffixLength = static_cast<int>(sizeof kIdentitySuffix / sizeof kIdentitySuffix[0]) - 1;
  if (length == 0 || length + suffixLength + 1 > room) {
    out[0] = 0;
    return 0;
  }
  wnsprintfW(out, room, L"%s%s", list, kIdentitySuffix);
  return length + suffixLength;
}

// System message texts: the C library's text for an errno value.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "internal.h"

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                     va_list*) {
  // A system text without insertions, in a buffer of its own; the C library's
  // text is in the environment's language.
  if (dwFlags != (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) ||
      dwLanguageId != LANG_USER_DEFAULT) {
    return posix::refuse("FormatMessageW", 0u);
  }
  if (lpBuffer == nullptr) return posix::fail(ERROR_INVALID_PARAMETER, 0u);
  const std::wstring text = posix::wideFromBytes(std::string(std::strerror(static_cast<int>(dwMessageId)))) + L"\n";
  const size_t length = text.size();
  // The caller passed the place for the address in place of a buffer.
  const size_t room = length + 1 > nSize ? length + 1 : nSize;
  auto* copy = static_cast<WCHAR*>(std::malloc(room * sizeof(WCHAR)));
  if (copy == nullptr) return posix::fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
  std::wmemcpy(copy, text.c_str(), length + 1);
  *reinterpret_cast<LPWSTR*>(lpBuffer) = copy;
  return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

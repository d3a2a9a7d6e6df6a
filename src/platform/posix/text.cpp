// The string helpers of the platform: splitting, trimming, reading numbers,
// copying, comparing and searching, with the platform's edge behaviour.
#include <cstdint>
#include <cwchar>

#include "casefold.h"
#include "internal.h"

namespace {

size_t lengthWithin(LPCWSTR s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

bool isIn(WCHAR c, LPCWSTR set) {
  for (; *set != 0; ++set) {
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

// The process's command line ends an argument at a mark alone (platform_own.h);
// any other text at a blank outside quotes, as the system does.
LPWSTR PathGetArgsW(LPCWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  if (posix::inCommandLine(pszPath)) {
    const WCHAR* mark = std::wcschr(pszPath, PLATFORM_ARGUMENT_BOUNDARY);
    return const_cast<LPWSTR>(mark != nullptr ? mark + 1 : pszPath + wcslen(pszPath));
  }
  bool quoted = false;
  for (; *pszPath != 0; ++pszPath) {
    if (*pszPath == L'"') {
      quoted = !quoted;
    } else if (*pszPath == L' ' && !quoted) {
      return const_cast<LPWSTR>(pszPath + 1);
    }
  }
  return const_cast<LPWSTR>(pszPath);
}

BOOL StrTrimW(LPWSTR psz, LPCWSTR pszTrimChars) {
  if (psz == nullptr || pszTrimChars == nullptr || *pszTrimChars == 0) return FALSE;
  size_t begin = 0;
  while (psz[begin] != 0 && isIn(psz[begin], pszTrimChars)) ++begin;
  size_t end = begin + wcslen(psz + begin);
  while (end > begin && isIn(psz[end - 1], pszTrimChars)) --end;
  const bool trimmed = begin > 0 || psz[end] != 0;
  if (!trimmed) return FALSE;
  for (size_t i = begin; i < end; ++i) psz[i - begin] = psz[i];
  psz[end - begin] = 0;
  return TRUE;
}

int StrToIntW(LPCWSTR pszSrc) {
  if (pszSrc == nullptr) return 0;
  // Only a minus sign counts, no blank may lead, and the value wraps at
  // 32 bits as the platform's does.
  const bool negative = *pszSrc == L'-';
  if (negative) ++pszSrc;
  uint32_t value = 0;
  for (; *pszSrc >= L'0' && *pszSrc <= L'9'; ++pszSrc) {
    value = value * 10u + static_cast<uint32_t>(*pszSrc - L'0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
  // A negative size counts as unbounded, as the platform takes it unsigned.
  size_t room = static_cast<unsigned int>(iMaxLength);
  if (room == 0) return lpString1;
  size_t i = 0;
  for (; i + 1 < room && lpString2[i] != 0; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  if (lpString1 == nullptr || lpString2 == nullptr) {
    return (lpString1 == nullptr ? 0 : 1) - (lpString2 == nullptr ? 0 : 1);
  }
  return posix::collate(lpString1, wcslen(lpString1), lpString2, wcslen(lpString2), false);
}

int lstrlenW(LPCWSTR lpString) {
  if (lpString == nullptr) return 0;
  return static_cast<int>(wcslen(lpString));
}

LPWSTR StrStrW(LPCWSTR pszFirst, LPCWSTR pszSrch) {
  if (pszFirst == nullptr || pszSrch == nullptr || *pszSrch == 0) return nullptr;
  for (; *pszFirst != 0; ++pszFirst) {
    size_t i = 0;
    while (pszSrch[i] != 0 && pszFirst[i] == pszSrch[i]) ++i;
    if (pszSrch[i] == 0) return const_cast<LPWSTR>(pszFirst);
  }
  return nullptr;
}

LPWSTR StrChrW(LPCWSTR pszStart, WCHAR wMatch) {
  if (pszStart == nullptr) return nullptr;
  for (;; ++pszStart) {
    if (*pszStart == wMatch) return const_cast<LPWSTR>(pszStart);
    if (*pszStart == 0) return nullptr;
  }
}

int StrCmpNIW(LPCWSTR psz1, LPCWSTR psz2, int nChar) {
  // The platform reports a comparison it cannot make as -2.
  if (psz1 == nullptr || psz2 == nullptr) return -2;
  if (nChar == 0) return 0;
  const size_t limit = nChar < 0 ? SIZE_MAX : static_cast<size_t>(nChar);
  return posix::collate(psz1, lengthWithin(psz1, limit), psz2, lengthWithin(psz2, limit), true);
}

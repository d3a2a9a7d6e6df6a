// Wildcard matching of a whole path against a ';'-separated list of
// patterns: '*' matches any run of characters (separators included), '?'
// exactly one, letters without regard to case.
#include "casefold.h"
#include "internal.h"

namespace {

bool endsPattern(WCHAR c) { return c == 0 || c == L';'; }

// Greedy matching that returns to the last '*' only: linear in the text per
// star, never exponential.
bool matchOne(LPCWSTR text, LPCWSTR pattern) {
  LPCWSTR star = nullptr;
  LPCWSTR resume = nullptr;
  while (*text != 0) {
    if (*pattern == L'*') {
      star = ++pattern;
      resume = text;
    } else if (!endsPattern(*pattern) && (*pattern == L'?' || posix::foldCase(*pattern) == posix::foldCase(*text))) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      pattern = star;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return endsPattern(*pattern);
}

bool isExactlyStarDotStar(LPCWSTR spec) {
  return spec[0] == L'*' && spec[1] == L'.' && spec[2] == L'*' && spec[3] == 0;
}

}  // namespace

BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec) {
  if (pszFile == nullptr || pszSpec == nullptr) return FALSE;
  // "*.*" alone stands for every name, also one without a dot.
  if (isExactlyStarDotStar(pszSpec)) return TRUE;
  LPCWSTR p = pszSpec;
  while (*p != 0) {
    // Blanks before a pattern are dropped; those after it belong to it.
    while (*p == L' ') ++p;
    if (!endsPattern(*p) && matchOne(pszFile, p)) return TRUE;
    while (!endsPattern(*p)) ++p;
    if (*p == L';') ++p;
  }
  return FALSE;
}

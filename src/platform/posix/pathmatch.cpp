// Wildcard matching of a whole path against a ';'-separated list of
// patterns: '*' matches any run of characters (separators included), '?'
// exactly one, letters without regard to case.
#include "casefold.h"
#include "internal.h"

namespace {

bool endsPattern(WCHAR c) { return c == 0 || c == L';'; }

// Every path of a pass meets every pattern: ASCII is folded here, in line.
WCHAR fold(WCHAR c) {
  if (c < 0x80) return c >= L'A' && c <= L'Z' ? static_cast<WCHAR>(c + 32) : c;
  return posix::foldCase(c);
}

bool sameLetter(WCHAR a, WCHAR b) { return a == b || fold(a) == fold(b); }

// A pattern of one '*' and plain text after it ("*.zip") matches exactly the
// texts that end with that text: a comparison of the tail, not a search.
bool isStarSuffix(LPCWSTR pattern, size_t& suffixLength) {
  if (*pattern != L'*') return false;
  size_t n = 0;
  for (LPCWSTR p = pattern + 1; !endsPattern(*p); ++p, ++n) {
    if (*p == L'*' || *p == L'?') return false;
  }
  suffixLength = n;
  return true;
}

bool endsWith(LPCWSTR text, size_t textLength, LPCWSTR suffix, size_t suffixLength) {
  if (suffixLength > textLength) return false;
  LPCWSTR tail = text + (textLength - suffixLength);
  for (size_t i = 0; i < suffixLength; ++i) {
    if (!sameLetter(suffix[i], tail[i])) return false;
  }
  return true;
}

// Greedy matching that returns to the last '*' only: linear in the text per
// star, never exponential.
bool matchOne(LPCWSTR text, LPCWSTR pattern) {
  LPCWSTR star = nullptr;
  LPCWSTR resume = nullptr;
  while (*text != 0) {
    if (*pattern == L'*') {
      star = ++pattern;
      resume = text;
    } else if (!endsPattern(*pattern) && (*pattern == L'?' || sameLetter(*pattern, *text))) {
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

bool isExactlyStarDotStar(LPCWSTR patterns) {
  return patterns[0] == L'*' && patterns[1] == L'.' && patterns[2] == L'*' && patterns[3] == 0;
}

}  // namespace

BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec) {
  if (pszFile == nullptr || pszSpec == nullptr) return FALSE;
  // "*.*" alone stands for every name, also one without a dot.
  if (isExactlyStarDotStar(pszSpec)) return TRUE;
  const size_t fileLength = static_cast<size_t>(lstrlenW(pszFile));
  LPCWSTR p = pszSpec;
  while (*p != 0) {
    // Blanks before a pattern are dropped; those after it belong to it.
    while (*p == L' ') ++p;
    size_t suffixLength = 0;
    if (isStarSuffix(p, suffixLength)) {
      if (endsWith(pszFile, fileLength, p + 1, suffixLength)) return TRUE;
      p += 1 + suffixLength;  // the suffix ends the pattern
    } else if (!endsPattern(*p) && matchOne(pszFile, p)) {
      return TRUE;
    }
    while (!endsPattern(*p)) ++p;
    if (*p == L';') ++p;
  }
  return FALSE;
}

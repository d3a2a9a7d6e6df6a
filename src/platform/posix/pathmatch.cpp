// Wildcard matching of a whole path against a ';'-separated list of
// patterns: '*' matches any run of characters (separators included), '?'
// exactly one, letters without regard to case.
#include <cwchar>
#include <string>
#include <vector>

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

// One pattern of a list, as read once: a "*"-and-suffix pattern keeps its
// suffix folded, any other its text.
struct Pattern {
  size_t start;   // in the list's copy
  size_t length;  // of a suffix; 0 for a pattern matched as it stands
  bool suffix;
};

}  // namespace

// A list read once: every path of a pass meets the same list.
struct PathSpecList {
  std::wstring text;  // a copy, to tell the list again
  std::wstring folded;
  std::vector<Pattern> patterns;
  bool everything = false;
  // When every pattern is "*" and a suffix of one character or more: the
  // suffixes' last characters, folded, at which most paths fail them all.
  bool onlySuffixes = false;
  std::wstring suffixEnds;
};

namespace {

// Reads `patterns` into `list` unless it holds them already.
const PathSpecList& readList(PathSpecList& list, LPCWSTR patterns) {
  const size_t length = std::wcslen(patterns);
  if (list.text.size() == length && std::wmemcmp(list.text.data(), patterns, length) == 0) {
    return list;
  }
  list.text.assign(patterns, length);
  list.folded.resize(length);
  for (size_t i = 0; i < length; ++i) list.folded[i] = fold(patterns[i]);
  list.patterns.clear();
  list.everything = isExactlyStarDotStar(patterns);
  LPCWSTR p = list.text.c_str();
  while (*p != 0) {
    // Blanks before a pattern are dropped; those after it belong to it.
    while (*p == L' ') ++p;
    size_t suffixLength = 0;
    const size_t at = static_cast<size_t>(p - list.text.c_str());
    if (isStarSuffix(p, suffixLength)) {
      list.patterns.push_back({at + 1, suffixLength, true});
      p += 1 + suffixLength;  // the suffix ends the pattern
    } else if (!endsPattern(*p)) {
      list.patterns.push_back({at, 0, false});
    }
    while (!endsPattern(*p)) ++p;
    if (*p == L';') ++p;
  }
  list.suffixEnds.clear();
  list.onlySuffixes = true;
  for (const Pattern& pattern : list.patterns) {
    if (!pattern.suffix || pattern.length == 0) {
      list.onlySuffixes = false;
      break;
    }
    list.suffixEnds.push_back(list.folded[pattern.start + pattern.length - 1]);
  }
  return list;
}

// Whether the path's last character could end one of the suffixes, as
// endsWithFolded compares it.
bool mayEndASuffix(const PathSpecList& list, WCHAR last) {
  for (WCHAR end : list.suffixEnds) {
    if (last == end) return true;
  }
  const WCHAR lastFolded = fold(last);
  for (WCHAR end : list.suffixEnds) {
    if (lastFolded == end) return true;
  }
  return false;
}

// From the last character on: a suffix ("zip" or "dat") differs soonest there.
bool endsWithFolded(LPCWSTR text, size_t textLength, const WCHAR* folded, size_t suffixLength) {
  if (suffixLength > textLength) return false;
  LPCWSTR tail = text + (textLength - suffixLength);
  for (size_t i = suffixLength; i-- > 0;) {
    if (tail[i] != folded[i] && fold(tail[i]) != folded[i]) return false;
  }
  return true;
}

bool matchesList(const PathSpecList& list, LPCWSTR file, size_t fileLength) {
  if (list.text.empty()) return false;
  // "*.*" alone stands for every name, also one without a dot.
  if (list.everything) return true;
  if (list.onlySuffixes && fileLength > 0 && !mayEndASuffix(list, file[fileLength - 1])) return false;
  for (const Pattern& pattern : list.patterns) {
    if (pattern.suffix ? endsWithFolded(file, fileLength, list.folded.data() + pattern.start, pattern.length)
                       : matchOne(file, list.text.c_str() + pattern.start)) {
      return true;
    }
  }
  return false;
}

}  // namespace

BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec) {
  if (pszFile == nullptr || pszSpec == nullptr || *pszSpec == 0) return FALSE;
  static PathSpecList metLast;
  return matchesList(readList(metLast, pszSpec), pszFile, std::wcslen(pszFile)) ? TRUE : FALSE;
}

PlatformPathSpec platformReadPathSpec(LPCWSTR spec) {
  static PathSpecList prepared;
  return PlatformPathSpec{&readList(prepared, spec)};
}

bool platformPathMatchesSpec(const PlatformPathSpec& spec, LPCWSTR path, int pathLength) {
  return matchesList(*spec.list, path, static_cast<size_t>(pathLength));
}

// Bounded formatting in the platform's wsprintf dialect, as far as the
// program uses it: %s (a wide text), %d (an int) and %c (a wide character),
// with no flags, width, precision or size. Any other directive, "%%"
// included, fails the call with ERROR_INVALID_PARAMETER and an empty text.
#include <string>

#include "internal.h"

namespace {

// Where the text goes: at most room characters; the rest is dropped.
struct Sink {
  LPWSTR dest;
  size_t room;
  size_t used;
};

bool full(const Sink& s) { return s.used >= s.room; }

void put(Sink& s, WCHAR c) {
  if (!full(s)) s.dest[s.used++] = c;
}

bool takenDirective(WCHAR c) { return c == L's' || c == L'd' || c == L'c'; }

bool withinUse(LPCWSTR format) {
  for (; *format != 0; ++format) {
    if (*format == L'%' && !takenDirective(*++format)) return false;
  }
  return true;
}

void putText(Sink& s, const WCHAR* text) {
  for (; *text != 0 && !full(s); ++text) put(s, *text);
}

}  // namespace

int wvnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, va_list arglist) {
  if (pszDest == nullptr || cchDest <= 0) return -1;
  LPCWSTR f = pszFmt != nullptr ? pszFmt : L"";
  if (!withinUse(f)) {
    pszDest[0] = 0;
    return posix::fail(ERROR_INVALID_PARAMETER, -1);
  }
  Sink s{pszDest, static_cast<size_t>(cchDest) - 1, 0};
  while (*f != 0 && !full(s)) {
    if (*f != L'%') {
      put(s, *f++);
      continue;
    }
    switch (f[1]) {
      case L's': {
        const WCHAR* text = va_arg(arglist, const WCHAR*);
        putText(s, text != nullptr ? text : L"(null)");
        break;
      }
      case L'd':
        putText(s, std::to_wstring(va_arg(arglist, int)).c_str());
        break;
      default:  // %c
        put(s, static_cast<WCHAR>(va_arg(arglist, int)));
        break;
    }
    f += 2;
  }
  s.dest[s.used] = 0;
  // The platform reports a text that filled the buffer as cut, even when it
  // fit exactly.
  return full(s) ? -1 : static_cast<int>(s.used);
}

int wnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, ...) {
  va_list args;
  va_start(args, pszFmt);
  const int result = wvnsprintfW(pszDest, cchDest, pszFmt, args);
  va_end(args);
  return result;
}
